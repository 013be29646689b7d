#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <limits>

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

/** A sine of `frequency` Hz at `amplitude`, the same on every channel. */
inline juce::AudioBuffer<float> sine (int channels, int samples, double frequency, double sampleRate, float amplitude)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));
    return b;
}

/** The values that are not finite, each with a name for the test's trace. */
struct NonFiniteValue
{
    const char* name;
    float value;
};

inline const NonFiniteValue nonFiniteValues[] = { { "NaN", std::numeric_limits<float>::quiet_NaN() },
                                                  { "+Inf", std::numeric_limits<float>::infinity() },
                                                  { "-Inf", -std::numeric_limits<float>::infinity() } };
