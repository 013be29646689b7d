// The LV2 bundle's plug-ins: lv2_descriptor describes the stereo and the mono plug-in
// (Lv2Ports.h), each the processor played from control ports as the LADSPA plays it. It asks
// the host for no feature and no option, so the simplest clients (lv2file, ffmpeg, GStreamer)
// can load it, and takes any block length. Given a URID map, it also keeps the window's size in
// the host's project (LV2's state) and answers the window's messages about it.
#include "Lv2Messages.h"
#include "Lv2Ports.h"

#include <ports/JuceLifetime.h>
#include <ports/PortInstance.h>

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace TessaryLv2
{
namespace
{
using TessaryPorts::PortInstance;

/** One plug-in instance: the processor on its ports, and the window's size for the project. */
class Lv2Instance
{
public:
    Lv2Instance (int numChannels, double sampleRate, const LV2_URID_Map* map)
        : ports (numChannels, sampleRate)
    {
        if (map != nullptr)
        {
            urids.emplace (*map);
            lv2_atom_forge_init (&forge, const_cast<LV2_URID_Map*> (map));
        }
    }

    void connect (uint32_t port, void* location) noexcept
    {
        auto* samples = static_cast<float*> (location);
        if (port < numControlPorts())
            return ports.connectControl (port, samples);
        if (port == enabledPort())
            return ports.connectEnabled (samples);
        if (port == levelPort())
            return ports.connectLevel (samples);
        if (port == messagesInPort())
            messagesIn = static_cast<const LV2_Atom_Sequence*> (location);
        else if (port == messagesOutPort())
            messagesOut = static_cast<LV2_Atom_Sequence*> (location);
        else
            ports.connectAudio (port, audioInputPort (0), samples);
    }

    void activate() { ports.activate(); }

    void run (uint32_t numFrames) noexcept
    {
        ports.run (numFrames);
        if (urids.has_value())
            answerWindow();
    }

    /** LV2's state: the window's size, when the window has told one. Host's thread. */
    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle)
    {
        const auto size = windowSize();
        if (! urids.has_value() || ! size.isKnown())
            return LV2_STATE_SUCCESS;
        const auto vector = WindowSizeVector::of (*urids, size);
        return store (handle, urids->windowSize, &vector, sizeof (vector), urids->atomVector, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }

    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
    {
        if (! urids.has_value())
            return LV2_STATE_SUCCESS;
        size_t bytes = 0;
        uint32_t type = 0, flags = 0;
        const auto* value = retrieve (handle, urids->windowSize, &bytes, &type, &flags);
        // A project without a size, or with one we cannot read, opens the window at its default.
        const auto size = type == urids->atomVector ? WindowSizeVector::read (*urids, value, (uint32_t) bytes) : WindowSize {};
        rememberWindowSize (size.isKnown() ? size : WindowSize {});
        tellWindow = true;
        return LV2_STATE_SUCCESS;
    }

private:
    // Width and height in one atomic, so that a save never takes one from before a change and
    // the other from after it.
    void rememberWindowSize (WindowSize size) noexcept
    {
        packedWindowSize = ((uint64_t) (uint32_t) size.width << 32) | (uint32_t) size.height;
    }

    WindowSize windowSize() const noexcept
    {
        const auto packed = packedWindowSize.load();
        return { (int32_t) (uint32_t) (packed >> 32), (int32_t) (uint32_t) packed };
    }

    // Takes the window's new size or its question, and answers with the size it should have.
    void answerWindow() noexcept
    {
        if (messagesIn != nullptr && messagesIn->atom.type == urids->atomSequence)
        {
            forEachEvent (*messagesIn, [this] (const LV2_Atom& message) {
                if (const auto size = readWindowSize (*urids, message); size.isKnown())
                    rememberWindowSize (size);
                else if (isRequest (*urids, message))
                    tellWindow = true;
            });
        }
        if (messagesOut != nullptr)
            writeAnswer (*messagesOut);
    }

    // The output sequence: the window's size when it is to be told, whole, or no event at all
    // when the host's buffer cannot hold it (the window is told at a later run instead).
    void writeAnswer (LV2_Atom_Sequence& out) noexcept
    {
        // The host gives the buffer's capacity as the sequence's size.
        const auto capacity = out.atom.size + (uint32_t) sizeof (LV2_Atom);
        if (capacity < sizeof (LV2_Atom_Sequence))
            return;
        const auto size = windowSize();
        // Asked first: the forge reports a write that fits without its padding as done.
        if (capacity >= answerBytes && tellWindow.exchange (false) && size.isKnown())
        {
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (&out), capacity);
            LV2_Atom_Forge_Frame sequence;
            const auto whole = lv2_atom_forge_sequence_head (&forge, &sequence, 0) != 0
                && lv2_atom_forge_frame_time (&forge, 0) != 0
                && forgeWindowSize (forge, *urids, size);
            if (whole)
            {
                lv2_atom_forge_pop (&forge, &sequence);
                return;
            }
            tellWindow = true;
        }
        out.atom = { (uint32_t) sizeof (LV2_Atom_Sequence_Body), urids->atomSequence };
        out.body = { 0, 0 };
    }

    PortInstance ports;
    std::optional<Urids> urids;
    LV2_Atom_Forge forge {};
    const LV2_Atom_Sequence* messagesIn = nullptr;
    LV2_Atom_Sequence* messagesOut = nullptr;
    // Saved and restored on the host's threads, told and asked on the audio thread.
    std::atomic<uint64_t> packedWindowSize { 0 };
    static_assert (std::atomic<uint64_t>::is_always_lock_free, "the audio thread must not lock");
    std::atomic<bool> tellWindow { false };
};

/** A descriptor and the URI it points into. */
struct Descriptor
{
    explicit Descriptor (const Variant& variant);

    std::string uri;
    LV2_Descriptor descriptor {};

    // The descriptor points into the URI: it stays where it was made.
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;
};

const Variant& variantOf (const LV2_Descriptor* descriptor);

const void* featureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

LV2_Handle instantiate (const LV2_Descriptor* descriptor, double sampleRate, const char*, const LV2_Feature* const* features)
{
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0))
    {
        std::fprintf (stderr, "Ferrox: a sample rate of %g Hz; not instantiated\n", sampleRate);
        return nullptr;
    }

    const auto numChannels = variantOf (descriptor).numChannels;
    const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
    return TessaryPorts::JuceLifetime::createForHost ("not instantiated", [&] { return new Lv2Instance (numChannels, sampleRate, map); });
}

void cleanup (LV2_Handle instance)
{
    TessaryPorts::JuceLifetime::destroy ([instance] { delete static_cast<Lv2Instance*> (instance); });
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface state {
        [] (LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*) {
            return static_cast<Lv2Instance*> (instance)->save (store, handle);
        },
        [] (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*) {
            return static_cast<Lv2Instance*> (instance)->restore (retrieve, handle);
        },
    };
    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

Descriptor::Descriptor (const Variant& variant)
    : uri (uriOf (variant))
{
    descriptor.URI = uri.c_str();
    descriptor.instantiate = instantiate;
    descriptor.connect_port = [] (LV2_Handle instance, uint32_t port, void* location) { static_cast<Lv2Instance*> (instance)->connect (port, location); };
    descriptor.activate = [] (LV2_Handle instance) { static_cast<Lv2Instance*> (instance)->activate(); };
    descriptor.run = [] (LV2_Handle instance, uint32_t numFrames) { static_cast<Lv2Instance*> (instance)->run (numFrames); };
    descriptor.deactivate = nullptr; // activate() starts afresh by itself
    descriptor.cleanup = cleanup;
    descriptor.extension_data = extensionData;
}

const std::array<Descriptor, std::size (variants)>& descriptors()
{
    static const std::array<Descriptor, std::size (variants)> all { Descriptor (variants[0]), Descriptor (variants[1]) };
    return all;
}

const Variant& variantOf (const LV2_Descriptor* descriptor)
{
    for (size_t i = 0; i < descriptors().size(); ++i)
        if (&descriptors()[i].descriptor == descriptor)
            return variants[i];
    jassertfalse;
    return variants[0];
}
} // namespace
} // namespace TessaryLv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    const auto& all = TessaryLv2::descriptors();
    return index < all.size() ? &all[index].descriptor : nullptr;
}
