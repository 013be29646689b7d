// The LV2 bundle's library: its one exported symbol, lv2_descriptor, describes the stereo and
// the mono plug-in (Lv2Ports.h), each the processor played from control ports as the LADSPA
// plays it. It asks the host for no feature and no option, so the simplest clients (lv2file,
// ffmpeg, GStreamer) can load it, and takes any block length.
#include "Lv2Ports.h"

#include <ports/JuceLifetime.h>
#include <ports/PortInstance.h>

#include <lv2/core/lv2.h>

#include <array>
#include <cmath>
#include <cstdio>

namespace TessaryLv2
{
namespace
{
using TessaryPorts::PortInstance;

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

LV2_Handle instantiate (const LV2_Descriptor* descriptor, double sampleRate, const char*, const LV2_Feature* const*)
{
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0))
    {
        std::fprintf (stderr, "Ferrox: a sample rate of %g Hz; not instantiated\n", sampleRate);
        return nullptr;
    }

    const auto numChannels = variantOf (descriptor).numChannels;
    try
    {
        return TessaryPorts::JuceLifetime::create ([&] { return new PortInstance (numChannels, sampleRate); });
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "Ferrox: not instantiated: %s\n", e.what());
        return nullptr;
    }
}

void connectPort (LV2_Handle handle, uint32_t port, void* location)
{
    auto& instance = *static_cast<PortInstance*> (handle);
    auto* samples = static_cast<float*> (location);
    if (port < numControlPorts())
        return instance.connectControl (port, samples);
    if (port == enabledPort())
        return instance.connectEnabled (samples);

    const auto numChannels = instance.getNumChannels();
    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (port == audioInputPort (ch))
            instance.connectInput (ch, samples);
        else if (port == audioOutputPort (numChannels, ch))
            instance.connectOutput (ch, samples);
    }
}

void cleanup (LV2_Handle instance)
{
    TessaryPorts::JuceLifetime::destroy ([instance] { delete static_cast<PortInstance*> (instance); });
}

Descriptor::Descriptor (const Variant& variant)
    : uri (uriOf (variant))
{
    descriptor.URI = uri.c_str();
    descriptor.instantiate = instantiate;
    descriptor.connect_port = connectPort;
    descriptor.activate = [] (LV2_Handle instance) { static_cast<PortInstance*> (instance)->activate(); };
    descriptor.run = [] (LV2_Handle instance, uint32_t numFrames) { static_cast<PortInstance*> (instance)->run (numFrames); };
    descriptor.deactivate = nullptr; // activate() starts afresh by itself
    descriptor.cleanup = cleanup;
    descriptor.extension_data = [] (const char*) -> const void* { return nullptr; };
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
