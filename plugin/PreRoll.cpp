#include "PreRoll.h"

namespace TessaryOffline
{
void prepareAndPreRoll (TessaryFerroxAudioProcessor& processor, int numChannels, double sampleRate, int blockSize)
{
    jassert (numChannels == 1 || numChannels == 2);
    jassert (sampleRate > 0.0 && blockSize > 0);

    processor.setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;

    // The fade-in lasts floor(ramp time) samples; whole blocks of silence cover it.
    const auto rampSamples = (int) (TessaryFerroxAudioProcessor::volumeRampSeconds * sampleRate);
    juce::AudioBuffer<float> silence (numChannels, blockSize);
    for (int done = 0; done <= rampSamples; done += blockSize)
    {
        silence.clear();
        processor.processBlock (silence, midi);
    }
}
} // namespace TessaryOffline
