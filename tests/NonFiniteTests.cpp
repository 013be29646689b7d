// What a host or an upstream plug-in sends that is not a finite number: one bad sample or
// value may cost the block it arrives in, never the rest of the take.
#include "ChainFixture.h"
#include "TestSignals.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct Setting
{
    const char* id;
    float value;
};

// Every section active, shelves on, ordinary values.
const Setting sixActive[] = {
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

void apply (TessaryFerroxAudioProcessor& p, std::initializer_list<Setting> settings)
{
    for (const auto& s : settings)
        setPlain (p, s.id, s.value);
}

void prepareWithSixActive (TessaryFerroxAudioProcessor& p, int channels)
{
    p.setPlayConfigDetails (channels, channels, rate, blockSize);
    for (const auto& s : sixActive)
        setPlain (p, s.id, s.value);
    p.prepareToPlay (rate, blockSize);
}

/** Runs the whole signal through in blocks; the block boundaries are the host's. */
void run (TessaryFerroxAudioProcessor& p, juce::AudioBuffer<float>& signal, int from = 0, int to = -1)
{
    juce::MidiBuffer midi;
    to = to < 0 ? signal.getNumSamples() : to;
    for (int start = from; start < to; start += blockSize)
    {
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), signal.getNumChannels(), start,
                                       juce::jmin (blockSize, to - start));
        p.processBlock (view, midi);
    }
}

bool allFinite (const juce::AudioBuffer<float>& b, int from = 0)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = from; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), (size_t) a.getNumSamples() * sizeof (float)) != 0)
            return false;
    return true;
}

} // namespace

// The bad sample counts as silence there; both channels and the meter carry on as if it had
// been 0, bit for bit.
TEST (NonFiniteInput, SampleIsTakenAsSilence)
{
    for (const auto channels : { 1, 2 })
        for (const auto& bad : nonFiniteValues)
            for (const auto frame : { 0, 4000, 4095 })
            {
                SCOPED_TRACE (juce::String (bad.name) + " at " + juce::String (frame) + ", channels " + juce::String (channels));
                TessaryFerroxAudioProcessor withBad, withZero;
                prepareWithSixActive (withBad, channels);
                prepareWithSixActive (withZero, channels);

                auto a = ChainFixture::noise (channels, 24000, 7);
                auto b = a;
                a.setSample (0, frame, bad.value);
                b.setSample (0, frame, 0.0f);
                run (withBad, a);
                run (withZero, b);

                EXPECT_TRUE (allFinite (a));
                EXPECT_TRUE (sameBits (a, b));
                EXPECT_TRUE (std::isfinite (withBad.getMeterLevel()));
                EXPECT_EQ (withBad.getMeterLevel(), withZero.getMeterLevel());
            }
}

// Enormous finite input and infinities at every gain's end: the block they arrive in is the
// only one they touch. Afterwards the instance behaves as a fresh one fed the same input.
TEST (NonFiniteInput, OverflowRecoversByTheNextBlock)
{
    struct Case
    {
        const char* name;
        float first, second;
        float q;
    };
    const Case cases[] = {
        { "+-3.4e38, Q 0.95", 3.4e38f, -3.4e38f, 0.95f },
        { "+-3.4e38, Q 0.05", 3.4e38f, -3.4e38f, 0.05f },
        { "+-Inf, Q 0.95", inf, -inf, 0.95f },
        { "+-Inf, Q 0.05", inf, -inf, 0.05f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto extreme = [&] (TessaryFerroxAudioProcessor& p) {
            p.setPlayConfigDetails (2, 2, rate, blockSize);
            for (const auto* id : { "filter1GainID", "filter2GainID", "filter3GainID", "filter4GainID" })
                setPlain (p, id, 15.0f);
            for (const auto* id : { "filter1QID", "filter2QID", "filter3QID", "filter4QID" })
                setPlain (p, id, c.q);
            // clang-format off
            apply (p, { { "volumeID", 30.0f }, { "hpCutoffID", 300.0f }, { "lpCutoffID", 5000.0f },
                        { "filter1CutoffID", 20.0f }, { "filter4CutoffID", 20000.0f }, { "highShelfToggleID", 1.0f } });
            // clang-format on
            p.prepareToPlay (rate, blockSize);
        };

        TessaryFerroxAudioProcessor hit, fresh;
        extreme (hit);
        extreme (fresh);

        auto warm = ChainFixture::noise (2, 4 * blockSize, 1);
        run (hit, warm);

        juce::AudioBuffer<float> bad (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                bad.setSample (ch, i, (i + ch) % 2 == 0 ? c.first : c.second);
        run (hit, bad);
        EXPECT_TRUE (allFinite (bad));
        EXPECT_TRUE (std::isfinite (hit.getMeterLevel()));

        // Three seconds later the resonant tail of the warm-up is gone too.
        auto later = ChainFixture::noise (2, (int) rate * 3, 2);
        auto laterFresh = later;
        run (hit, later);
        run (fresh, laterFresh);
        ASSERT_TRUE (allFinite (later));
        EXPECT_TRUE (std::isfinite (hit.getMeterLevel()));

        const auto settledFrom = (int) rate * 2;
        auto worst = 0.0f, peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = settledFrom; i < later.getNumSamples(); ++i)
            {
                worst = juce::jmax (worst, std::abs (later.getSample (ch, i) - laterFresh.getSample (ch, i)));
                peak = juce::jmax (peak, std::abs (laterFresh.getSample (ch, i)));
            }
        EXPECT_LE (worst, peak * 1.0e-4f) << "peak " << peak;
    }
}

// A parameter handed NaN or an infinity keeps its last good value in the sound, until a
// finite value arrives; the saved state keeps that value too.
TEST (NonFiniteParameters, SoundKeepsTheLastGoodValue)
{
    for (const auto& bad : nonFiniteValues)
    {
        for (int index = 0; index < 17; ++index)
        {
            TessaryFerroxAudioProcessor guarded, reference;
            prepareWithSixActive (guarded, 2);
            prepareWithSixActive (reference, 2);
            auto* parameter = guarded.getParameters()[index];
            SCOPED_TRACE (juce::String (bad.name) + " on " + parameter->getName (100) + " #" + juce::String (index));

            auto a = ChainFixture::noise (2, 8 * blockSize, 3);
            auto b = a;
            run (guarded, a, 0, 2 * blockSize);
            run (reference, b, 0, 2 * blockSize);

            parameter->setValueNotifyingHost (bad.value);
            run (guarded, a, 2 * blockSize, 5 * blockSize);
            run (reference, b, 2 * blockSize, 5 * blockSize);
            EXPECT_TRUE (allFinite (a));
            EXPECT_TRUE (sameBits (a, b));
            EXPECT_EQ (guarded.getMeterLevel(), reference.getMeterLevel());

            // What a host saves now is what it hears.
            juce::MemoryBlock saved;
            guarded.getStateInformation (saved);
            TessaryFerroxAudioProcessor restored;
            restored.setStateInformation (saved.getData(), (int) saved.getSize());
            EXPECT_NEAR (restored.getParameters()[index]->getValue(), reference.getParameters()[index]->getValue(), 1.0e-6f);

            // A finite value takes effect again.
            const auto good = index % 2 == 0 ? 0.25f : 0.75f;
            parameter->setValueNotifyingHost (good);
            reference.getParameters()[index]->setValueNotifyingHost (good);
            run (guarded, a, 5 * blockSize, 8 * blockSize);
            run (reference, b, 5 * blockSize, 8 * blockSize);
            EXPECT_TRUE (sameBits (a, b));
        }
    }
}
