/*
 * Gives each chain test one processor and an empty MIDI buffer: prepare sets the same input and
 * output channel count and the rate before prepareToPlay, process runs one block in place, and the
 * static helpers build constant or seeded-noise input.
 */
#pragma once

#include "ProcessorFixture.h"
#include "TestSignals.h"

struct ChainFixture : ::testing::Test
{
    TessaryFerroxAudioProcessor p;
    juce::MidiBuffer midi;

    void prepare (double rate, int block, int channels = 2)
    {
        p.setPlayConfigDetails (channels, channels, rate, block);
        p.prepareToPlay (rate, block);
    }

    void process (juce::AudioBuffer<float>& b) { p.processBlock (b, midi); }

    static juce::AudioBuffer<float> constant (int channels, int samples, float value)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, samples);
        return b;
    }

    static juce::AudioBuffer<float> noise (int channels, int samples, int seed) { return whiteNoise (channels, samples, seed); }
};
