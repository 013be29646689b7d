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
    if (! std::isfinite (value))
        parameter->setValueNotifyingHost (value);
    else if (controlPorts()[index].isSwitch)
        parameter->setValueNotifyingHost (value > 0.0f ? 1.0f : 0.0f);
    else
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void LadspaInstance::run (unsigned long numFrames) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        if (inputs[ch] == nullptr || outputs[ch] == nullptr)
            return;

    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i] != nullptr && ! sameBits (*controls[i], applied[i]))
            applyControl (i, *controls[i]);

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
