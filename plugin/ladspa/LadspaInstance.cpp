#include "LadspaInstance.h"

#include <PreRoll.h>

#include <cstring>

namespace TessaryLadspa
{
namespace
{
bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

LadspaInstance::LadspaInstance (int channels, double rate)
    : numChannels (channels),
      sampleRate (rate),
      controls (controlPorts().size(), nullptr),
      applied (controlPorts().size()),
      scratch (channels, maxBlockFrames)
{
    jassert (numChannels == 1 || numChannels == 2);
    jassert (sampleRate > 0.0);

    for (auto* parameter : processor.getParameters())
        parameters.push_back (dynamic_cast<juce::RangedAudioParameter*> (parameter));

    const auto& ports = controlPorts();
    jassert (parameters.size() == ports.size());
    for (size_t i = 0; i < ports.size(); ++i)
    {
        jassert (parameters[i] != nullptr && parameters[i]->getParameterID() == ports[i].parameterID);
        applied[i] = ports[i].defaultValue;
    }
}

void LadspaInstance::connect (unsigned long port, LADSPA_Data* location) noexcept
{
    if (port < controls.size())
    {
        controls[port] = location;
        return;
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (port == audioInputPort (ch))
            inputs[ch] = location;
        else if (port == audioOutputPort (numChannels, ch))
            outputs[ch] = location;
    }
}

void LadspaInstance::activate()
{
    // Before the fade-in, so that the first sample already has them, as in the renderer.
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i] != nullptr)
            applyControl (i, *controls[i]);

    TessaryOffline::prepareAndPreRoll (processor, numChannels, sampleRate, maxBlockFrames);
}

void LadspaInstance::applyControl (size_t index, float value) noexcept
{
    auto* parameter = parameters[index];
    applied[index] = value;

    // A NaN or an infinity goes in as the plug-in gets one from a host: its guard then keeps
    // the last good value. Made finite here, an infinity would become an end of the range.
    const auto normalised = ! std::isfinite (value) ? value
        : controlPorts()[index].isSwitch            ? (value > 0.0f ? 1.0f : 0.0f)
                                                    : parameter->convertTo0to1 (value);
    // Past the parameters: telling their listeners takes locks, and in a LADSPA host nothing
    // but this instance reads them.
    processor.setParameterFromAudioThread ((int) index, normalised);
}

bool LadspaInstance::outputsStandApart (unsigned long numFrames) const noexcept
{
    const auto overlap = [numFrames] (const float* a, const float* b) { return a < b + numFrames && b < a + numFrames; };
    for (int ch = 0; ch < numChannels; ++ch)
        for (int other = 0; other < numChannels; ++other)
            if (other != ch && (overlap (outputs[ch], inputs[other]) || overlap (outputs[ch], outputs[other])))
                return false;
    return true;
}

void LadspaInstance::run (unsigned long numFrames) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        if (inputs[ch] == nullptr || outputs[ch] == nullptr)
            return;

    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i] != nullptr && ! sameBits (*controls[i], applied[i]))
            applyControl (i, *controls[i]);

    // The usual case, each output its own buffer or its input's: the processor works in the
    // outputs themselves, one copy (none in place) instead of two through the scratch buffer.
    if (outputsStandApart (numFrames))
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
        return;
    }

    for (unsigned long done = 0; done < numFrames;)
    {
        const auto n = (int) std::min<unsigned long> ((unsigned long) maxBlockFrames, numFrames - done);
        for (int ch = 0; ch < numChannels; ++ch)
            scratch.copyFrom (ch, 0, inputs[ch] + done, n);

        juce::AudioBuffer<float> block (scratch.getArrayOfWritePointers(), numChannels, n);
        processor.processBlock (block, midi);

        for (int ch = 0; ch < numChannels; ++ch)
            std::memcpy (outputs[ch] + done, scratch.getReadPointer (ch), (size_t) n * sizeof (float));
        done += (unsigned long) n;
    }
}
} // namespace TessaryLadspa
