#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <tessary_utils/window/PluginWindow.h>

#include <cstddef>
#include <cstdint>
#include <string>

/** What the window and the plug-in tell each other through the plug-in's atom ports, and what
    its saved state holds beside the control ports' values: the window's size, as a
    patch:Set of the property `windowSizeUri()` to an atom:Vector of two atom:Ints (width and
    height in pixels). The window asks for it with a patch:Get when it opens.

    Nothing from a host is trusted: every atom is read only where its container holds it whole
    (a sequence's events within the sequence, an object's properties within the object), so a
    damaged message is ignored, never read past its end. */
namespace TessaryLv2
{
/** The window-size property, under the product's URI. */
inline std::string windowSizeUri()
{
    return std::string (FERROX_LV2_URI) + "#windowSize";
}

/** A width and a height in pixels; 0 by 0 when none is known. */
struct WindowSize
{
    int32_t width = 0, height = 0;

    /** True for a size a window can have had; a damaged project's is not known. */
    bool isKnown() const noexcept { return tessary_utils::PluginWindow::isPlausible ((float) width, (float) height); }
};

/** Bytes rounded up to the 8 atoms are aligned to, in 64 bits: a size near 4 GiB from a
    damaged message does not wrap round to 0. */
inline constexpr uint64_t padded (uint64_t bytes) noexcept
{
    return (bytes + 7) & ~uint64_t { 7 };
}

/** The atom that starts at `data` when its header and its whole body lie within `bytes`;
    nullptr when not, or when there is no data. */
inline const LV2_Atom* atomWithin (const void* data, uint64_t bytes) noexcept
{
    if (data == nullptr || bytes < sizeof (LV2_Atom))
        return nullptr;
    const auto* atom = static_cast<const LV2_Atom*> (data);
    return atom->size <= bytes - sizeof (LV2_Atom) ? atom : nullptr;
}

/** Calls onEvent with the body of each event of the sequence (whose size the host sets no
    larger than its buffer), in order, up to the first event that does not lie whole within
    it. */
template <typename OnEvent>
void forEachEvent (const LV2_Atom_Sequence& sequence, OnEvent&& onEvent)
{
    const auto* body = reinterpret_cast<const uint8_t*> (&sequence.body);
    const uint64_t size = sequence.atom.size;
    for (uint64_t offset = sizeof (LV2_Atom_Sequence_Body); offset + sizeof (LV2_Atom_Event) <= size;)
    {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*> (body + offset);
        const auto* atom = atomWithin (&event->body, size - offset - sizeof (event->time));
        if (atom == nullptr)
            return;
        onEvent (*atom);
        offset += sizeof (LV2_Atom_Event) + padded (atom->size);
    }
}

/** The value of the object's property `key`, when the property and its value lie whole within
    the object; nullptr when not. */
inline const LV2_Atom* propertyOf (const LV2_Atom_Object& object, LV2_URID key) noexcept
{
    const auto* body = reinterpret_cast<const uint8_t*> (&object.body);
    const uint64_t size = object.atom.size;
    for (uint64_t offset = sizeof (LV2_Atom_Object_Body); offset + sizeof (LV2_Atom_Property_Body) <= size;)
    {
        const auto* property = reinterpret_cast<const LV2_Atom_Property_Body*> (body + offset);
        const auto* value = atomWithin (&property->value, size - offset - offsetof (LV2_Atom_Property_Body, value));
        if (value == nullptr)
            return nullptr;
        if (property->key == key)
            return value;
        offset += sizeof (LV2_Atom_Property_Body) + padded (value->size);
    }
    return nullptr;
}

/** The URIDs the messages and the state use, mapped once by the host's urid:map. */
struct Urids
{
    explicit Urids (const LV2_URID_Map& map)
    {
        const auto id = [&map] (const char* uri) { return map.map (map.handle, uri); };
        atomEventTransfer = id (LV2_ATOM__eventTransfer);
        atomInt = id (LV2_ATOM__Int);
        atomObject = id (LV2_ATOM__Object);
        atomSequence = id (LV2_ATOM__Sequence);
        atomUrid = id (LV2_ATOM__URID);
        atomVector = id (LV2_ATOM__Vector);
        patchGet = id (LV2_PATCH__Get);
        patchProperty = id (LV2_PATCH__property);
        patchSet = id (LV2_PATCH__Set);
        patchValue = id (LV2_PATCH__value);
        windowSize = id (windowSizeUri().c_str());
    }

    LV2_URID atomEventTransfer, atomInt, atomObject, atomSequence, atomUrid, atomVector;
    LV2_URID patchGet, patchProperty, patchSet, patchValue;
    LV2_URID windowSize;
};

/** The window size as the state stores it and a message's value carries it: an
    atom:Vector's body and its two elements. */
struct WindowSizeVector
{
    LV2_Atom_Vector_Body body;
    int32_t elements[2];

    static WindowSizeVector of (const Urids& urids, WindowSize size) noexcept
    {
        return { { sizeof (int32_t), urids.atomInt }, { size.width, size.height } };
    }

    /** The size a vector body of `bytes` bytes holds, if it is such a vector (0 by 0 if not). */
    static WindowSize read (const Urids& urids, const void* vectorBody, uint32_t bytes) noexcept
    {
        if (vectorBody == nullptr || bytes != sizeof (WindowSizeVector))
            return {};
        const auto& vector = *static_cast<const WindowSizeVector*> (vectorBody);
        if (vector.body.child_type != urids.atomInt || vector.body.child_size != sizeof (int32_t))
            return {};
        return { vector.elements[0], vector.elements[1] };
    }
};

/** The bytes the plug-in's output sequence needs to hold its answer: the sequence, one event,
    and the patch:Set object with its URID property and its vector value. The output port
    declares it as its minimum size. */
inline constexpr uint32_t answerBytes = sizeof (LV2_Atom_Sequence) + sizeof (LV2_Atom_Event) + sizeof (LV2_Atom_Object)
    + sizeof (LV2_Atom_Property_Body) + padded (sizeof (LV2_URID))
    + sizeof (LV2_Atom_Property_Body) + sizeof (WindowSizeVector);

/** Writes a patch:Set of the window size into the forge; false when it does not fit. */
inline bool forgeWindowSize (LV2_Atom_Forge& forge, const Urids& urids, WindowSize size) noexcept
{
    LV2_Atom_Forge_Frame frame;
    const auto vector = WindowSizeVector::of (urids, size);
    return lv2_atom_forge_object (&forge, &frame, 0, urids.patchSet) != 0
        && lv2_atom_forge_key (&forge, urids.patchProperty) != 0
        && lv2_atom_forge_urid (&forge, urids.windowSize) != 0
        && lv2_atom_forge_key (&forge, urids.patchValue) != 0
        && lv2_atom_forge_vector (&forge, vector.body.child_size, vector.body.child_type, 2, vector.elements) != 0
        && (lv2_atom_forge_pop (&forge, &frame), true);
}

/** The object's body type, when the atom (lying whole within its container) is an object
    with a whole body; 0 when not. */
inline LV2_URID objectType (const Urids& urids, const LV2_Atom& atom) noexcept
{
    if (atom.type != urids.atomObject || atom.size < sizeof (LV2_Atom_Object_Body))
        return 0;
    return reinterpret_cast<const LV2_Atom_Object&> (atom).body.otype;
}

/** The size a patch:Set of the window size carries; 0 by 0 for any other atom. The atom must
    lie whole within its container (atomWithin, forEachEvent). */
inline WindowSize readWindowSize (const Urids& urids, const LV2_Atom& atom) noexcept
{
    if (objectType (urids, atom) != urids.patchSet)
        return {};
    const auto& object = reinterpret_cast<const LV2_Atom_Object&> (atom);
    const auto* property = propertyOf (object, urids.patchProperty);
    const auto* value = propertyOf (object, urids.patchValue);
    if (property == nullptr || value == nullptr || property->type != urids.atomUrid || property->size < sizeof (LV2_URID))
        return {};
    if (reinterpret_cast<const LV2_Atom_URID*> (property)->body != urids.windowSize || value->type != urids.atomVector)
        return {};
    return WindowSizeVector::read (urids, LV2_ATOM_BODY_CONST (value), value->size);
}

/** True for a patch:Get, which asks for the window size. */
inline bool isRequest (const Urids& urids, const LV2_Atom& atom) noexcept
{
    return objectType (urids, atom) == urids.patchGet;
}
} // namespace TessaryLv2
