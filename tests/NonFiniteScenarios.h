#pragma once

// What a host or an upstream plug-in sends that is not a finite number: one bad sample or value
// may cost the block it arrives in, never the rest of the take. One set of scenarios, run on the
// processor in this process (NonFiniteTests.cpp) and on the built bundles through JUCE's
// hosting (HostingTests.cpp), each through a driver that makes and reaches the equaliser as
// that host would.

#include "ParameterIds.h"
#include "TestSignals.h"

#include <Parameters.h>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>

namespace nonfinite
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** How the scenarios reach one kind of equaliser instance. */
struct Driver
{
    /** A new instance with `channels` in and out, not yet prepared; null when it cannot be made. */
    std::function<std::unique_ptr<juce::AudioProcessor> (int channels)> make;
    /** The parameter with one of our IDs. */
    std::function<juce::AudioProcessorParameter*(juce::AudioProcessor&, const juce::String& id)> parameter;
    /** The meter's level, where the driver sees it. */
    std::function<std::optional<double> (juce::AudioProcessor&)> meterLevel;
    /** JUCE's LV2 hosting turns an infinite parameter value into the end of the range before
        it writes the port, where it cannot be told from a legal end value; NaN comes through. */
    bool clampsInfiniteValues = false;
};

struct Setting
{
    const char* id;
    float value;
};

// Every section active, a shelf on, ordinary values.
inline const std::vector<Setting> everySectionActive = {
    { "filter1GainID", 6.0f },
    { "filter2GainID", -4.0f },
    { "filter3GainID", 6.0f },
    { "filter4GainID", 3.0f },
    { "filter1QID", 0.7f },
    { "filter3QID", 0.9f },
    { "hpCutoffID", 40.0f },
    { "lpCutoffID", 15000.0f },
    { "lowShelfToggleID", 1.0f },
    { "volumeID", 2.0f },
};

/** Sets a parameter in plain units, normalised through our own ranges, as a host would. */
inline void setPlain (const Driver& driver, juce::AudioProcessor& p, const char* id, float plain)
{
    auto* parameter = driver.parameter (p, id);
    ASSERT_NE (parameter, nullptr) << id;

    static const TessaryParameters::Params params;
    auto normalised = plain; // a switch's plain value is its normalised one
    for (const auto& description : params.sliderParams)
        if (description.paramID == id)
            normalised = TessaryParameters::rangeOf (description).convertTo0to1 (plain);
    parameter->setValueNotifyingHost (normalised);
}

/** A new instance with the settings, prepared. */
inline std::unique_ptr<juce::AudioProcessor> makePrepared (const Driver& driver, const std::vector<Setting>& settings = everySectionActive,
                                                           int channels = 2)
{
    auto p = driver.make (channels);
    if (p == nullptr)
        return nullptr;
    for (const auto& s : settings)
        setPlain (driver, *p, s.id, s.value);
    p->prepareToPlay (rate, blockSize);
    return p;
}

/** Frames from..to of the signal through the instance, in whole blocks of blockSize as hosts
    give them. */
inline void run (juce::AudioProcessor& p, juce::AudioBuffer<float>& signal, int from, int to)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (signal.getNumChannels(), blockSize);
    for (int start = from; start < to; start += blockSize)
    {
        for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, signal, ch, start, blockSize);
        p.processBlock (block, midi);
        for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            signal.copyFrom (ch, start, block, ch, 0, blockSize);
    }
}

inline ::testing::AssertionResult finiteAndEqual (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = from; i < to; ++i)
        {
            if (! std::isfinite (a.getSample (ch, i)))
                return ::testing::AssertionFailure() << "not finite at channel " << ch << " frame " << i;
            if (std::memcmp (a.getReadPointer (ch) + i, b.getReadPointer (ch) + i, sizeof (float)) != 0)
                return ::testing::AssertionFailure() << "channel " << ch << " frame " << i << ": " << a.getSample (ch, i) << " vs "
                                                     << b.getSample (ch, i);
        }
    return ::testing::AssertionSuccess();
}

/** The bad sample counts as silence: both channels and the meter carry on as if it had been
    0, bit for bit. */
inline void badSampleCountsAsSilence (const Driver& driver)
{
    for (const auto channels : { 2, 1 })
    {
        for (const auto& bad : nonFiniteValues)
            for (const auto frame : { 0, 4000, 4095 })
            {
                SCOPED_TRACE (juce::String (bad.name) + " at " + juce::String (frame) + ", channels " + juce::String (channels));
                auto withBad = makePrepared (driver, everySectionActive, channels), withZero = makePrepared (driver, everySectionActive, channels);
                ASSERT_NE (withBad, nullptr);
                ASSERT_NE (withZero, nullptr);

                const auto length = 40 * blockSize;
                auto a = whiteNoise (channels, length, 7);
                auto b = a;
                a.setSample (0, frame, bad.value);
                b.setSample (0, frame, 0.0f);
                run (*withBad, a, 0, length);
                run (*withZero, b, 0, length);

                EXPECT_TRUE (finiteAndEqual (a, b, 0, length));
                if (driver.meterLevel)
                {
                    EXPECT_TRUE (std::isfinite (*driver.meterLevel (*withBad)));
                    EXPECT_EQ (*driver.meterLevel (*withBad), *driver.meterLevel (*withZero));
                }
            }
    }
}

/** Enormous finite input and infinities at every gain's end overflow inside the chain: the
    block they arrive in is the only one they touch. Afterwards the instance sounds as a fresh
    one fed the same input. */
inline void overflowCostsOnlyItsBlock (const Driver& driver)
{
    struct Case
    {
        const char* name;
        float first, second, q;
    };
    const auto inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { "+-3.4e38, Q 0.95", 3.4e38f, -3.4e38f, 0.95f },
        { "+-3.4e38, Q 0.05", 3.4e38f, -3.4e38f, 0.05f },
        { "+-Inf, Q 0.95", inf, -inf, 0.95f },
        { "+-Inf, Q 0.05", inf, -inf, 0.05f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // clang-format off
        const std::vector<Setting> extreme = {
            { "filter1GainID", 15.0f }, { "filter2GainID", 15.0f }, { "filter3GainID", 15.0f }, { "filter4GainID", 15.0f },
            { "filter1QID", c.q }, { "filter2QID", c.q }, { "filter3QID", c.q }, { "filter4QID", c.q },
            { "volumeID", 30.0f }, { "hpCutoffID", 300.0f }, { "lpCutoffID", 5000.0f },
            { "filter1CutoffID", 20.0f }, { "filter4CutoffID", 20000.0f }, { "highShelfToggleID", 1.0f } };
        // clang-format on
        auto hit = makePrepared (driver, extreme), fresh = makePrepared (driver, extreme);
        ASSERT_NE (hit, nullptr);
        ASSERT_NE (fresh, nullptr);

        auto warm = whiteNoise (2, 4 * blockSize, 1);
        run (*hit, warm, 0, warm.getNumSamples());

        juce::AudioBuffer<float> bad (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                bad.setSample (ch, i, (i + ch) % 2 == 0 ? c.first : c.second);
        run (*hit, bad, 0, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (bad.getSample (ch, i))) << "bad block, channel " << ch << " frame " << i;
        if (driver.meterLevel)
        {
            EXPECT_TRUE (std::isfinite (*driver.meterLevel (*hit)));
        }

        // Three seconds later the resonant tail of the warm-up is gone too.
        const auto length = 282 * blockSize;
        auto later = whiteNoise (2, length, 2);
        auto laterFresh = later;
        run (*hit, later, 0, length);
        run (*fresh, laterFresh, 0, length);

        const auto settledFrom = 2 * length / 3;
        auto worst = 0.0f, peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                ASSERT_TRUE (std::isfinite (later.getSample (ch, i))) << "channel " << ch << " frame " << i;
                if (i >= settledFrom)
                {
                    worst = juce::jmax (worst, std::abs (later.getSample (ch, i) - laterFresh.getSample (ch, i)));
                    peak = juce::jmax (peak, std::abs (laterFresh.getSample (ch, i)));
                }
            }
        EXPECT_LE (worst, peak * 1.0e-4f) << "peak " << peak;
    }
}

/** NaN or an infinity on any parameter mid-stream: the sound stays what the last good values
    give, a saved state keeps them, and a finite value afterwards takes effect as usual. */
inline void badParameterValueKeepsTheLastGoodSound (const Driver& driver)
{
    for (const auto& id : parameterIdsInOrder())
    {
        SCOPED_TRACE (id);
        auto guarded = makePrepared (driver), reference = makePrepared (driver);
        ASSERT_NE (guarded, nullptr);
        ASSERT_NE (reference, nullptr);

        const auto length = 16 * blockSize;
        auto a = whiteNoise (2, length, 9);
        auto b = a;
        run (*guarded, a, 0, 2 * blockSize);
        run (*reference, b, 0, 2 * blockSize);

        int at = 2 * blockSize;
        for (const auto& bad : nonFiniteValues)
        {
            SCOPED_TRACE (bad.name);
            driver.parameter (*guarded, id)->setValueNotifyingHost (bad.value);
            if (driver.clampsInfiniteValues && std::isinf (bad.value))
                driver.parameter (*reference, id)->setValueNotifyingHost (bad.value > 0.0f ? 1.0f : 0.0f);
            run (*guarded, a, at, at + 3 * blockSize);
            run (*reference, b, at, at + 3 * blockSize);
            EXPECT_TRUE (finiteAndEqual (a, b, at, at + 3 * blockSize));
            if (driver.meterLevel)
            {
                EXPECT_EQ (*driver.meterLevel (*guarded), *driver.meterLevel (*reference));
            }
            at += 3 * blockSize;

            // What a host saves now is what it hears.
            juce::MemoryBlock saved;
            guarded->getStateInformation (saved);
            auto restored = driver.make (2);
            ASSERT_NE (restored, nullptr);
            restored->setStateInformation (saved.getData(), (int) saved.getSize());
            juce::AudioBuffer<float> silence (2, blockSize);
            silence.clear();
            restored->prepareToPlay (rate, blockSize);
            run (*restored, silence, 0, blockSize); // a VST3 takes parameter changes with the audio
            EXPECT_NEAR (driver.parameter (*restored, id)->getValue(), driver.parameter (*reference, id)->getValue(), 1.0e-6f);
        }

        for (auto* p : { guarded.get(), reference.get() })
            driver.parameter (*p, id)->setValueNotifyingHost (0.625f);
        run (*guarded, a, at, length);
        run (*reference, b, at, length);
        EXPECT_TRUE (finiteAndEqual (a, b, at, length));
    }
}
} // namespace nonfinite
