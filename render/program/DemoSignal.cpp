/*
 * Builds a six-second stereo buffer in memory, with a logarithmic sine sweep on the left and
 * seeded noise on the right, and passes it to writeFloatWav. With -n, a file already there ends
 * the call early with status 0.
 */
#include "DemoSignal.h"
#include "Names.h"
#include "Console.h"
#include "FloatWav.h"

#include <iostream>

namespace ferrox_render::cli
{
int writeDemo (const Settings& s)
{
    const auto file = ferrox_render::fileAt (s.demoFile);
    if (s.skipExisting && ferrox_render::PendingFiles::isThere (s.demoFile))
    {
        std::cout << "skipped: " << file.getFullPathName() << " is already there (-n)\n";
        return 0;
    }
    const auto rate = 48000.0;
    const int length = 6 * 48000;
    juce::AudioBuffer<float> demo (2, length);
    // Seed 1 makes the noise the same on every run.
    juce::Random random (1);
    auto phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        // Exponential sweep from 20 Hz to 20 kHz, then white noise on the other side.
        const auto hz = 20.0 * std::pow (1000.0, (double) i / length);
        // Phase is accumulated, so the changing frequency causes no jumps. hz runs from 20 at i =
        // 0 toward 20 × 1000 = 20000 at the end.
        phase += juce::MathConstants<double>::twoPi * hz / rate;
        demo.setSample (0, i, 0.25f * (float) std::sin (phase));
        demo.setSample (1, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f));
    }
    if (const auto error = ferrox_render::writeFloatWav (file, demo, rate, s.existing()); error.failed())
        return fail (error.message);
    std::cout << "demo signal " << file.getFullPathName() << "\n";
    return 0;
}
} // namespace ferrox_render::cli
