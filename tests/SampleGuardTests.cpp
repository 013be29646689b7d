// The guard's scans run vectorised, eight samples at a time on most x86-64 processors: one
// bad or loud sample must count wherever it falls, in a full vector or in the tail after them.
#include <gtest/gtest.h>

#include <tessary_dsp/tessary_dsp.h>

#include <cmath>
#include <limits>
#include <vector>

using tessary_dsp::SampleGuard;

TEST (SampleGuard, OneSampleCountsWhereverItFalls)
{
    // Each case pairs a value with whether the guard should call it finite; the two finite ones
    // exceed every filler sample in magnitude, so each must be the reported peak.
    struct Case
    {
        const char* name;
        float value;
        bool finite;
    };
    const Case cases[] = {
        { "NaN", std::numeric_limits<float>::quiet_NaN(), false },
        { "-NaN", -std::numeric_limits<float>::quiet_NaN(), false },
        { "+Inf", std::numeric_limits<float>::infinity(), false },
        { "-Inf", -std::numeric_limits<float>::infinity(), false },
        { "largest finite", std::numeric_limits<float>::max(), true },
        { "-2 (a negative peak)", -2.0f, true },
    };

    // Lengths such as 7, 8, 9 and 15, 16, 17 straddle multiples of eight, and the value is planted
    // at every position of every length.
    for (const auto& c : cases)
        for (const size_t length : { 1, 2, 7, 8, 9, 15, 16, 17, 31, 33, 64, 255, 1024 })
            for (size_t at = 0; at < length; ++at)
            {
                SCOPED_TRACE (juce::String (c.name) + " at " + juce::String ((int) at) + " of " + juce::String ((int) length));
                std::vector<float> samples (length);
                for (size_t i = 0; i < length; ++i)
                    samples[i] = ((float) (i % 13) - 6.0f) * 0.1f; // within +-0.6
                samples[at] = c.value;

                EXPECT_EQ (SampleGuard::allFinite (samples.data(), length), c.finite);

                auto magnitude = 0.0f;
                EXPECT_EQ (SampleGuard::findMagnitude (samples.data(), length, magnitude), c.finite);
                if (c.finite)
                {
                    // Compared exactly: with -2 planted, the peak must be exactly 2.
                    EXPECT_EQ (magnitude, std::abs (c.value));
                }

                auto silenced = samples;
                if (! c.finite)
                    silenced[at] = 0.0f;
                // The count is the number of samples zeroed, one for a bad value; every other
                // sample must stay as it was, which the comparison with the hand-zeroed copy
                // checks.
                EXPECT_EQ (SampleGuard::silenceNonFinite (samples.data(), length), c.finite ? 0u : 1u);
                EXPECT_EQ (samples, silenced);
            }
}

TEST (SampleGuard, NothingToScanIsFiniteAndSilent)
{
    // Starting at -1 shows that findMagnitude writes 0 for an empty input rather than leaving the
    // value alone.
    auto magnitude = -1.0f;
    EXPECT_TRUE (SampleGuard::allFinite (nullptr, 0));
    EXPECT_TRUE (SampleGuard::findMagnitude (nullptr, 0, magnitude));
    EXPECT_EQ (magnitude, 0.0f);
}
