#include "PortInstance.h"

#include <PreRoll.h>

#include <cstring>

namespace TessaryPorts
{
namespace
{
bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

PortInstance::PortInstance (int channels, double rate)
    : numChannels (channels),
      sampleRate (rate),
      controls (controlPorts().size(), nullptr),
      applied (controlPorts().size()),
      scratch (channels, maxBlockFrames),
      dry (channels, maxBlockFrames)
{
    jassert (numChannels == 1 || numChannels == 2);
    jassert (sampleRate > 0.0);

    // Hosts make and delete instances on threads of their own; the window's message loop must
    // never run an instance's code.
    processor.stopMessageThreadWork();

    const auto& ports = controlPorts();
    jassert ((size_t) processor.getParameters().size() == ports.size());
    for (size_t i = 0; i < ports.size(); ++i)
        applied[i] = ports[i].defaultValue;
}

void PortInstance::connectControl (size_t index, const float* location) noexcept
{
    jassert (index < controls.size());
    controls[index] = location;
}

void PortInstance::connectInput (int channel, const float* location) noexcept
{
    jassert (channel >= 0 && channel < numChannels);
    inputs[channel] = location;
}

void PortInstance::connectOutput (int channel, float* location) noexcept
{
    jassert (channel >= 0 && channel < numChannels);
    outputs[channel] = location;
}

void PortInstance::connectAudio (unsigned long port, unsigned long firstAudioPort, float* location) noexcept
{
    if (port < firstAudioPort)
        return;
    const auto channel = port - firstAudioPort;
    if (channel < (unsigned long) numChannels)
        connectInput ((int) channel, location);
    else if (channel < 2 * (unsigned long) numChannels)
        connectOutput ((int) (channel - (unsigned long) numChannels), location);
}

void PortInstance::connectEnabled (const float* location) noexcept
{
    enabled = location;
}

bool PortInstance::enabledByHost() const noexcept
{
    // A NaN plays: a host that sends nonsense should not silence the equaliser.
    return enabled == nullptr || ! (*enabled <= 0.0f);
}

void PortInstance::activate()
{
    // Before the fade-in, so that the first sample already has them, as in the renderer.
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i] != nullptr)
            applyControl (i, *controls[i]);

    TessaryOffline::prepareAndPreRoll (processor, numChannels, sampleRate, maxBlockFrames);
    wetness.reset (sampleRate, TessaryFerroxAudioProcessor::volumeRampSeconds);
    wetness.setCurrentAndTargetValue (enabledByHost() ? 1.0f : 0.0f);
    hasRun = false;
}

void PortInstance::applyControl (size_t index, float value) noexcept
{
    const auto& port = controlPorts()[index];
    applied[index] = value;

    // A NaN or an infinity goes in as the plug-in gets one from a host: its guard then keeps
    // the last good value. Made finite here, an infinity would become an end of the range.
    const auto normalised = ! std::isfinite (value) ? value
        : port.isSwitch                             ? (value > 0.0f ? 1.0f : 0.0f)
                                                    : static_cast<juce::RangedAudioParameter*> (processor.getParameters()[(int) index])
                              ->convertTo0to1 (value);
    // Past the parameters: telling their listeners takes locks, and in a plug-in host nothing
    // but this instance reads them.
    processor.setParameterFromAudioThread ((int) index, normalised);
}

bool PortInstance::outputsStandApart (unsigned long numFrames) const noexcept
{
    const auto overlap = [numFrames] (const float* a, const float* b) { return a < b + numFrames && b < a + numFrames; };
    for (int ch = 0; ch < numChannels; ++ch)
        for (int other = 0; other < numChannels; ++other)
            if (other != ch && (overlap (outputs[ch], inputs[other]) || overlap (outputs[ch], outputs[other])))
                return false;
    return true;
}

void PortInstance::run (unsigned long numFrames) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        if (inputs[ch] == nullptr || outputs[ch] == nullptr)
            return;

    auto moved = false;
    for (size_t i = 0; i < controls.size(); ++i)
    {
        if (controls[i] != nullptr && ! sameBits (*controls[i], applied[i]))
        {
            applyControl (i, *controls[i]);
            moved = true;
        }
    }

    // Some hosts set the controls after activate() (lv2file; a DAW restoring a project):
    // what they set before the first block is where the sound starts, not where it ramps to.
    if (! hasRun)
    {
        if (moved)
            TessaryOffline::preRoll (processor, scratch);
        wetness.setCurrentAndTargetValue (enabledByHost() ? 1.0f : 0.0f);
        hasRun = true;
    }
    if (enabled != nullptr)
        wetness.setTargetValue (enabledByHost() ? 1.0f : 0.0f);
    const auto playingOnly = ! wetness.isSmoothing() && wetness.getTargetValue() == 1.0f;

    // The usual case, each output its own buffer or its input's: the processor works in the
    // outputs themselves, one copy (none in place) instead of two through the scratch buffer.
    if (playingOnly && outputsStandApart (numFrames))
        processInOutputs (numFrames);
    else
        processThroughScratch (numFrames);

    if (level != nullptr)
        *level = (float) processor.getMeterLevel();
}

void PortInstance::processInOutputs (unsigned long numFrames) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        if (outputs[ch] != inputs[ch])
            std::memmove (outputs[ch], inputs[ch], (size_t) numFrames * sizeof (float));

    for (unsigned long done = 0; done < numFrames;)
    {
        const auto n = (int) std::min<unsigned long> ((unsigned long) maxBlockFrames, numFrames - done);
        float* channels[2] = { outputs[0] + done, numChannels > 1 ? outputs[1] + done : nullptr };
        juce::AudioBuffer<float> block (channels, numChannels, n);
        processor.processBlock (block, midi);
        done += (unsigned long) n;
    }
}

void PortInstance::processThroughScratch (unsigned long numFrames) noexcept
{
    for (unsigned long done = 0; done < numFrames;)
    {
        const auto n = (int) std::min<unsigned long> ((unsigned long) maxBlockFrames, numFrames - done);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            scratch.copyFrom (ch, 0, inputs[ch] + done, n);
            dry.copyFrom (ch, 0, inputs[ch] + done, n);
        }

        // The processor runs while bypassed too, so that its filters hold the music's state
        // when the host turns it back on.
        juce::AudioBuffer<float> block (scratch.getArrayOfWritePointers(), numChannels, n);
        processor.processBlock (block, midi);

        if (! wetness.isSmoothing() && wetness.getTargetValue() == 1.0f)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                std::memcpy (outputs[ch] + done, scratch.getReadPointer (ch), (size_t) n * sizeof (float));
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const auto wet = wetness.getNextValue();
                for (int ch = 0; ch < numChannels; ++ch)
                {
                    const auto input = dry.getSample (ch, i);
                    outputs[ch][done + (unsigned long) i] = input + wet * (scratch.getSample (ch, i) - input);
                }
            }
        }
        done += (unsigned long) n;
    }
}
} // namespace TessaryPorts
