#pragma once

#include "LadspaPorts.h"

#include <PluginProcessor.h>

#include <vector>

namespace TessaryLadspa
{
/** One LADSPA instance: the processor, fed from the host's ports.

    It plays what it is given from the first sample, as ferrox-render does: activate() runs
    the processor's fade-in on silence, so the output is bit for bit the renderer's for the
    same settings and input, whatever block sizes the host runs. A control that changes
    between two run() calls reaches the processor as automation reaches the plug-in, so the
    volume ramps and a NaN or infinite value keeps the last good one.

    run() allocates nothing, takes no lock and calls nothing of the system: the controls reach
    the processor without its parameters' listeners, whose lists are locked (nothing listens
    here anyway). Construction and destruction are the host's instantiate and cleanup, on any
    thread; several instances on several threads share nothing. */
class LadspaInstance
{
public:
    /** The largest number of frames the processor is handed at once; run() splits longer
        calls, which changes nothing in the sound. */
    static constexpr int maxBlockFrames = 2048;

    /** An instance with numChannels (1 or 2) in and out, at sampleRate in Hz (positive). */
    LadspaInstance (int numChannels, double sampleRate);

    /** Where the host keeps a port's value or samples (LADSPA's connect_port); any port, any
        time before run(). */
    void connect (unsigned long port, LADSPA_Data* location) noexcept;

    /** Takes the connected controls' values, prepares the processor and plays its fade-in
        on silence (LADSPA's activate; also after a deactivate, which starts afresh). */
    void activate();

    /** Processes numFrames from the input ports to the output ports, which may be the same
        buffers; controls that changed since the last call are handed over first. */
    void run (unsigned long numFrames) noexcept;

private:
    void applyControl (size_t index, float value) noexcept;
    // True when no output shares memory with another channel's input or output, so the
    // processor can work in the outputs.
    bool outputsStandApart (unsigned long numFrames) const noexcept;

    const int numChannels;
    const double sampleRate;
    TessaryFerroxAudioProcessor processor;
    std::vector<juce::RangedAudioParameter*> parameters; // in port order
    std::vector<LADSPA_Data*> controls;
    std::vector<float> applied; // each control's value as last handed over, compared bit for bit
    LADSPA_Data* inputs[2] {};
    LADSPA_Data* outputs[2] {};
    // Hosts may give an output the same memory as another channel's input; processing a copy
    // keeps that safe.
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer midi;

    JUCE_DECLARE_NON_COPYABLE (LadspaInstance)
};
} // namespace TessaryLadspa
