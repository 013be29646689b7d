#pragma once

#include "ControlPorts.h"

#include <PluginProcessor.h>

#include <vector>

namespace TessaryPorts
{
/** The processor played from a host's ports, as LADSPA and LV2 hosts drive a plug-in: each
    control a float the host writes between calls, each channel a buffer of its own.

    It plays what it is given from the first sample, as ferrox-render does: activate() runs
    the processor's fade-in on silence, so the output is bit for bit the renderer's for the
    same settings and input, whatever block sizes the host runs. A control that changes
    between two run() calls reaches the processor as automation reaches the plug-in, so the
    volume ramps and a NaN or infinite value keeps the last good one.

    run() allocates nothing, takes no lock and calls nothing of the system: the controls reach
    the processor without its parameters' listeners, whose lists are locked (nothing listens
    here anyway). Construction and destruction are the host's instantiate and cleanup, on any
    thread; several instances on several threads share nothing. */
class PortInstance
{
public:
    /** The largest number of frames the processor is handed at once; run() splits longer
        calls, which changes nothing in the sound. */
    static constexpr int maxBlockFrames = 2048;

    /** An instance with numChannels (1 or 2) in and out, at sampleRate in Hz (positive). */
    PortInstance (int numChannels, double sampleRate);

    /** The channels in and out, as made. */
    int getNumChannels() const noexcept { return numChannels; }

    /** Where the host keeps control `index` (controlPorts()' order); any time before run(). */
    void connectControl (size_t index, const float* location) noexcept;
    /** Where the host keeps a channel's input samples; any time before run(). */
    void connectInput (int channel, const float* location) noexcept;
    /** Where the host wants a channel's output samples (it may be the input's, or another
        channel's); any time before run(). */
    void connectOutput (int channel, float* location) noexcept;
    /** Connects the audio port `port` of a format that numbers its audio ports from
        `firstAudioPort`, every channel's input first, then every channel's output; a port
        outside them is left alone. */
    void connectAudio (unsigned long port, unsigned long firstAudioPort, float* location) noexcept;

    /** Where the host keeps its bypass switch, above 0 for playing (LV2's lv2:enabled): when
        it turns off, the output fades to the input over the volume's ramp time, and back when
        it turns on. Without one the instance always plays. */
    void connectEnabled (const float* location) noexcept;

    /** Where the host wants the meter's level after each run(): the linear peak (1 is full
        scale) as the window's meter shows it. */
    void connectLevel (float* location) noexcept { level = location; }

    /** Takes the connected controls' values, prepares the processor and plays its fade-in
        on silence (LADSPA's and LV2's activate; also after a deactivate, which starts afresh).
        The bypass switch starts where it stands, without a fade. */
    void activate();

    /** Processes numFrames from the inputs to the outputs, which may be the same buffers;
        controls that changed since the last call are handed over first. Controls and the
        bypass set between activate() and the first run() take effect at once, as if set
        before activate(), rather than ramping there. Does nothing while an audio buffer is not
        connected. */
    void run (unsigned long numFrames) noexcept;

private:
    void applyControl (size_t index, float value) noexcept;
    // True when no output shares memory with another channel's input or output, so the
    // processor can work in the outputs.
    bool outputsStandApart (unsigned long numFrames) const noexcept;
    bool enabledByHost() const noexcept;
    void processInOutputs (unsigned long numFrames) noexcept;
    // Through the scratch buffers: for outputs that overlap, and while the bypass fades or
    // holds, which needs the input beside the processed sound.
    void processThroughScratch (unsigned long numFrames) noexcept;

    const int numChannels;
    const double sampleRate;
    TessaryFerroxAudioProcessor processor;
    std::vector<const float*> controls;
    std::vector<float> applied; // each control's value as last handed over, compared bit for bit
    const float* enabled = nullptr;
    float* level = nullptr;
    const float* inputs[2] {};
    float* outputs[2] {};
    juce::AudioBuffer<float> scratch, dry;
    // How much of the processed sound the output carries: 1 playing, 0 bypassed.
    juce::LinearSmoothedValue<float> wetness { 1.0f };
    juce::MidiBuffer midi;
    bool hasRun = false; // since the last activate()

    JUCE_DECLARE_NON_COPYABLE (PortInstance)
};
} // namespace TessaryPorts
