#pragma once

// A plain LADSPA host of our own, as SoX, ffmpeg or GStreamer is one: the built library loaded
// with dlopen, an instance's ports connected to buffers the host owns, runs of any length.

#include "ParameterIds.h"

#include <Parameters.h>
#include <dlfcn.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <ladspa.h>

#include <cmath>
#include <string>
#include <vector>

/** The built library, loaded for as long as this lives. */
class LadspaLibrary
{
public:
    explicit LadspaLibrary (const char* path = FERROX_LADSPA_PATH) : handle (dlopen (path, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle == nullptr)
            error = dlerror();
        else
            entry = reinterpret_cast<LADSPA_Descriptor_Function> (dlsym (handle, "ladspa_descriptor"));
    }

    ~LadspaLibrary()
    {
        if (handle != nullptr)
            dlclose (handle);
    }

    bool isLoaded() const { return entry != nullptr; }

    /** Every descriptor, in the library's order. */
    std::vector<const LADSPA_Descriptor*> descriptors() const
    {
        std::vector<const LADSPA_Descriptor*> list;
        for (unsigned long i = 0; entry != nullptr && entry (i) != nullptr; ++i)
            list.push_back (entry (i));
        return list;
    }

    /** The plug-in of that many channels (1 or 2). */
    const LADSPA_Descriptor* forChannels (int channels) const
    {
        const auto label = std::string (channels == 1 ? "ferrox_mono" : "ferrox_stereo");
        for (const auto* d : descriptors())
            if (label == d->Label)
                return d;
        return nullptr;
    }

    std::string error;

private:
    void* handle = nullptr;
    LADSPA_Descriptor_Function entry = nullptr;

    JUCE_DECLARE_NON_COPYABLE (LadspaLibrary)
};

/** The default a host gives a port, worked out from its hints as ladspa.h defines them; NaN
    for a port without one. */
inline float hostDefault (const LADSPA_PortRangeHint& hint)
{
    const auto lower = hint.LowerBound, upper = hint.UpperBound;
    const auto log = LADSPA_IS_HINT_LOGARITHMIC (hint.HintDescriptor);
    const auto mix = [&] (float lowerShare) {
        return log ? std::exp (std::log (lower) * lowerShare + std::log (upper) * (1.0f - lowerShare))
                   : lower * lowerShare + upper * (1.0f - lowerShare);
    };
    switch (hint.HintDescriptor & LADSPA_HINT_DEFAULT_MASK)
    {
        case LADSPA_HINT_DEFAULT_MINIMUM: return lower;
        case LADSPA_HINT_DEFAULT_LOW:     return mix (0.75f);
        case LADSPA_HINT_DEFAULT_MIDDLE:  return mix (0.5f);
        case LADSPA_HINT_DEFAULT_HIGH:    return mix (0.25f);
        case LADSPA_HINT_DEFAULT_MAXIMUM: return upper;
        case LADSPA_HINT_DEFAULT_0:       return 0.0f;
        case LADSPA_HINT_DEFAULT_1:       return 1.0f;
        case LADSPA_HINT_DEFAULT_100:     return 100.0f;
        case LADSPA_HINT_DEFAULT_440:     return 440.0f;
        default:                          return std::nanf ("");
    }
}

/** How a host gives the audio ports their memory. */
enum class Wiring
{
    separate, // an input and an output buffer a channel
    inPlace,  // one buffer a channel for its input and its output
    crossed,  // each channel's output on the other channel's input
};

/** One instance, every control connected to a value of ours (its hint's default to start
    with) and its audio to buffers of ours, wired as given. */
class LadspaPlugin
{
public:
    LadspaPlugin (const LADSPA_Descriptor& d, unsigned long sampleRate, Wiring wiringIn = Wiring::separate)
        : descriptor (d), handle (d.instantiate (&d, sampleRate)), wiring (wiringIn)
    {
        if (handle == nullptr)
            return;

        controls.reserve (d.PortCount); // connected by address: never moved
        for (unsigned long port = 0; port < d.PortCount; ++port)
        {
            const auto kind = d.PortDescriptors[port];
            if (LADSPA_IS_PORT_CONTROL (kind))
            {
                controls.push_back (hostDefault (d.PortRangeHints[port]));
                d.connect_port (handle, port, &controls.back());
            }
            else if (LADSPA_IS_PORT_INPUT (kind))
            {
                inputPorts.push_back (port);
            }
            else
            {
                outputPorts.push_back (port);
            }
        }
        numChannels = (int) inputPorts.size();
        inputs.setSize (numChannels, maxFrames);
        outputs.setSize (numChannels, maxFrames);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            d.connect_port (handle, inputPorts[(size_t) ch], inputs.getWritePointer (ch));
            d.connect_port (handle, outputPorts[(size_t) ch], outputBuffer (ch));
        }
    }

    ~LadspaPlugin()
    {
        if (handle != nullptr)
            descriptor.cleanup (handle);
    }

    bool isValid() const { return handle != nullptr; }

    /** The control of the parameter with this ID, in plain units. */
    float& control (const juce::String& id)
    {
        const auto& ids = parameterIdsInOrder();
        return controls[(size_t) (std::find (ids.begin(), ids.end(), id) - ids.begin())];
    }

    /** Every control at its parameter's own default, where the hints give only a near one. */
    void useParameterDefaults()
    {
        const TessaryParameters::Params params;
        for (const auto& p : params.sliderParams)
            control (p.paramID) = p.initial;
        for (const auto& p : params.buttonParams)
            control (p.paramID) = p.initial ? 1.0f : 0.0f;
    }

    void activate() { descriptor.activate (handle); }

    /** Runs the frames from..to of the signal through in place, in runs of the given lengths
        (cycled), each at most maxFrames. */
    void process (juce::AudioBuffer<float>& signal, int from, int to, const std::vector<int>& runLengths)
    {
        for (size_t next = 0; from < to; ++next)
        {
            const auto n = std::min (runLengths[next % runLengths.size()], to - from);
            for (int ch = 0; ch < numChannels; ++ch)
                inputs.copyFrom (ch, 0, signal, ch, from, n);
            descriptor.run (handle, (unsigned long) n);
            for (int ch = 0; ch < numChannels; ++ch)
                signal.copyFrom (ch, from, outputBuffer (ch), n);
            from += n;
        }
    }

    /** Runs n frames of whatever the input buffers hold, as a benchmark does. */
    void runOnly (int n) { descriptor.run (handle, (unsigned long) n); }

    /** The buffers the input ports read, maxFrames a channel. */
    juce::AudioBuffer<float>& inputBuffers() { return inputs; }

    static constexpr int maxFrames = 8192;

private:
    float* outputBuffer (int ch)
    {
        switch (wiring)
        {
            case Wiring::inPlace:  return inputs.getWritePointer (ch);
            case Wiring::crossed:  return inputs.getWritePointer (numChannels - 1 - ch);
            case Wiring::separate: break;
        }
        return outputs.getWritePointer (ch);
    }

    const LADSPA_Descriptor& descriptor;
    LADSPA_Handle handle = nullptr;
    std::vector<float> controls;
    std::vector<unsigned long> inputPorts, outputPorts;
    int numChannels = 0;
    Wiring wiring;
    juce::AudioBuffer<float> inputs, outputs;

    JUCE_DECLARE_NON_COPYABLE (LadspaPlugin)
};
