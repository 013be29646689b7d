/*
 * Prepares a processor and feeds it cleared blocks until its output-volume fade-in is over, so a
 * client playing from the start of a file hears full level from the first sample;
 * prepareAndPreRoll sets layout and rate, prepares, then hands preRoll a block-sized buffer.
 */
#include "PreRoll.h"

namespace TessaryOffline
{
void prepareAndPreRoll (TessaryFerroxAudioProcessor& processor, int numChannels, double sampleRate, int blockSize)
{
    jassert (numChannels == 1 || numChannels == 2);
    jassert (sampleRate > 0.0 && blockSize > 0);

    processor.setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> silence (numChannels, blockSize);
    preRoll (processor, silence);
}

void preRoll (TessaryFerroxAudioProcessor& processor, juce::AudioBuffer<float>& silence) noexcept
{
    // The fade-in lasts floor(ramp time) samples; whole blocks of silence cover it.
    const auto rampSamples = (int) (TessaryFerroxAudioProcessor::volumeRampSeconds * processor.getSampleRate());
    juce::MidiBuffer noMidi;
    // At 48000 Hz the ramp is 960 samples; with 512-frame blocks done goes 0, 512, 1024, so two
    // blocks run, and with a ramp of 0 one block still runs.
    for (int done = 0; done <= rampSamples; done += silence.getNumSamples())
    {
        // Cleared on every pass because processBlock writes its output into the same buffer.
        silence.clear();
        processor.processBlock (silence, noMidi);
    }
}
} // namespace TessaryOffline
