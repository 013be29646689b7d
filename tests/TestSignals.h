#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Seeded white noise in [-1, 1): the same seed gives the same block in every test. */
inline juce::AudioBuffer<float> whiteNoise (int channels, int samples, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    return b;
}
