// The LADSPA library: what SoX, ffmpeg, GStreamer and Audacity load. Its one exported symbol,
// ladspa_descriptor, describes the mono and the stereo plug-in; everything else stays inside.
#include "LadspaPorts.h"

#include <ports/JuceLifetime.h>
#include <ports/PortInstance.h>

#include <array>
#include <cstdio>

namespace TessaryLadspa
{
namespace
{
/** A descriptor and the port lists it points into. */
struct Descriptor
{
    // Lays the ports out as all control ports in controlPorts() order, then every audio input,
    // then every audio output; connectPort relies on that order to tell a port's kind from its
    // index.
    explicit Descriptor (const Variant& variant);

    LADSPA_Descriptor descriptor {};
    // Parallel to names and hints: entry i of each describes port i.
    std::vector<LADSPA_PortDescriptor> kinds;
    std::vector<std::string> names;
    // Filled only after names stops growing, because push_back can reallocate and move the
    // strings, leaving earlier c_str() pointers dangling.
    std::vector<const char*> namePointers;
    std::vector<LADSPA_PortRangeHint> hints;

    // The descriptor points into the lists (short names live inside their strings): it stays
    // where it was made.
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;
};

LADSPA_Handle instantiate (const LADSPA_Descriptor* descriptor, unsigned long sampleRate)
{
    // A rate of 0 gets no instance, and the host receives null.
    if (sampleRate == 0)
    {
        // stdio, not iostreams: its calls are the ones the fortified libc checks.
        std::fprintf (stderr, "Ferrox: a sample rate of 0 Hz; not instantiated\n");
        return nullptr;
    }

    // The constructor stores the Variant here, so the cast gives back its channel count.
    const auto& variant = *static_cast<const Variant*> (descriptor->ImplementationData);
    return TessaryPorts::JuceLifetime::createForHost ("not instantiated", [&] {
        return new TessaryPorts::PortInstance (variant.numChannels, (double) sampleRate);
    });
}

void connectPort (LADSPA_Handle handle, unsigned long port, LADSPA_Data* location)
{
    auto& instance = *static_cast<TessaryPorts::PortInstance*> (handle);
    // Control ports come first, so an index below their count is a control and any other is audio.
    if (port < TessaryPorts::controlPorts().size())
        return instance.connectControl (port, location);

    // Passed with the first audio input's index, where the audio ports begin.
    instance.connectAudio (port, audioInputPort (0), location);
}

void cleanup (LADSPA_Handle instance)
{
    // Deleted inside JuceLifetime::destroy, the counterpart of the createForHost call that made
    // it.
    TessaryPorts::JuceLifetime::destroy ([instance] { delete static_cast<TessaryPorts::PortInstance*> (instance); });
}

Descriptor::Descriptor (const Variant& variant)
{
    for (const auto& control : TessaryPorts::controlPorts())
    {
        kinds.push_back (LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL);
        names.push_back (control.labelWithUnit());
        hints.push_back (hintOf (control));
    }

    const bool mono = variant.numChannels == 1;
    // Direction is the outer loop, so stereo ports run Input L, Input R, Output L, Output R, and
    // mono ports are plain "Input" and "Output".
    for (const auto* direction : { "Input", "Output" })
        for (int ch = 0; ch < variant.numChannels; ++ch)
        {
            const auto isInput = std::string (direction) == "Input";
            kinds.push_back ((isInput ? LADSPA_PORT_INPUT : LADSPA_PORT_OUTPUT) | LADSPA_PORT_AUDIO);
            names.push_back (std::string (direction) + (mono ? "" : ch == 0 ? " L"
                                                                            : " R"));
            // Audio ports carry no range hint: zero flags and bounds.
            hints.push_back ({ 0, 0.0f, 0.0f });
        }

    for (const auto& name : names)
        namePointers.push_back (name.c_str());

    descriptor.UniqueID = variant.uniqueId;
    descriptor.Label = variant.label;
    descriptor.Properties = LADSPA_PROPERTY_HARD_RT_CAPABLE;
    descriptor.Name = variant.name;
    descriptor.Maker = "Tessary";
    descriptor.Copyright = "GPL-3.0-or-later";
    descriptor.PortCount = kinds.size();
    descriptor.PortDescriptors = kinds.data();
    descriptor.PortNames = namePointers.data();
    descriptor.PortRangeHints = hints.data();
    // The LADSPA field is a non-const pointer; instantiate reads it back only through a const
    // Variant.
    descriptor.ImplementationData = const_cast<Variant*> (&variant);
    descriptor.instantiate = instantiate;
    descriptor.connect_port = connectPort;
    // Captureless lambdas convert to the plain function pointers the descriptor's fields hold.
    descriptor.activate = [] (LADSPA_Handle instance) { static_cast<TessaryPorts::PortInstance*> (instance)->activate(); };
    descriptor.run = [] (LADSPA_Handle instance, unsigned long numFrames) { static_cast<TessaryPorts::PortInstance*> (instance)->run (numFrames); };
    descriptor.deactivate = nullptr; // activate() starts afresh by itself
    descriptor.cleanup = cleanup;
}
} // namespace
} // namespace TessaryLadspa

extern "C" __attribute__ ((visibility ("default"))) const LADSPA_Descriptor* ladspa_descriptor (unsigned long index)
{
    using namespace TessaryLadspa;
    // A function-local static is built once, on the first call, and lives as long as the library,
    // so the returned pointers stay valid; Descriptor cannot be copied, so each one is built in
    // place.
    static const std::array<Descriptor, std::size (variants)> descriptors { Descriptor (variants[0]), Descriptor (variants[1]) };
    // Past the last variant it returns null, which tells the host there are no more plug-ins.
    return index < descriptors.size() ? &descriptors[index].descriptor : nullptr;
}
