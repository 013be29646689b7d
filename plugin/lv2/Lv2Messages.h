#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <string>

/** What the window and the plug-in tell each other through the plug-in's atom ports, and what
    its saved state holds beside the control ports' values: the window's size, as a
    patch:Set of the property `windowSizeUri()` to an atom:Vector of two atom:Ints (width and
    height in pixels). The window asks for it with a patch:Get when it opens. */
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

    bool isKnown() const noexcept { return width > 0 && height > 0; }
};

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

/** The size a patch:Set of the window size carries; 0 by 0 for any other atom. */
inline WindowSize readWindowSize (const Urids& urids, const LV2_Atom& atom) noexcept
{
    if (atom.type != urids.atomObject)
        return {};
    const auto& object = reinterpret_cast<const LV2_Atom_Object&> (atom);
    if (object.body.otype != urids.patchSet)
        return {};

    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get (&object, urids.patchProperty, &property, urids.patchValue, &value, 0);
    if (property == nullptr || value == nullptr || property->type != urids.atomUrid)
        return {};
    if (reinterpret_cast<const LV2_Atom_URID*> (property)->body != urids.windowSize || value->type != urids.atomVector)
        return {};
    return WindowSizeVector::read (urids, LV2_ATOM_BODY_CONST (value), value->size);
}

/** True for a patch:Get, which asks for the window size. */
inline bool isRequest (const Urids& urids, const LV2_Atom& atom) noexcept
{
    return atom.type == urids.atomObject && reinterpret_cast<const LV2_Atom_Object&> (atom).body.otype == urids.patchGet;
}
} // namespace TessaryLv2
