/*
 * Tests tessary_dsp's state-variable filter by running prepared filters in place over whole
 * AudioBuffers. Buffers are compared bit for bit, and magnitude responses are measured from
 * impulse responses, so results do not depend on the filter's own formulas. The response test sets
 * those measurements against a closed-form model of the trapezoidal SVF. Other tests cover
 * transparent settings, gain rounding, per-channel state, stability past the coefficient pole at
 * low rates, exact coefficients from 44.1 kHz up, and independence from earlier setter calls. The
 * last test checks the single-term mix kernels against the full mix at the level of bits.
 */
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <tessary_dsp/tessary_dsp.h>

#include <complex>

namespace
{
using Filter = tessary_dsp::SVFilter<float>;

juce::dsp::ProcessSpec specFor (double rate, juce::uint32 channels)
{
    // The ProcessSpec fields are sample rate, maximum block size (4096 here) and channel count.
    return { rate, 4096, channels };
}

void run (Filter& f, juce::AudioBuffer<float>& buffer)
{
    // The block refers to the buffer's own channel data, so the filter overwrites the buffer in
    // place.
    juce::dsp::AudioBlock<float> block (buffer);
    f.process (juce::dsp::ProcessContextReplacing<float> (block));
}

juce::AudioBuffer<float> noise (int channels, int samples, int seed = 1)
{
    return whiteNoise (channels, samples, seed);
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    // memcmp compares bits, so +0.0 and -0.0 count as different, while two NaNs with the same bits
    // count as equal.
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

/** The trapezoidal SVF's transfer function at digital frequency w (rad/sample), from its
    analogue prototype through the bilinear transform with the pre-warped gain g. */
std::complex<double> closedForm (Filter::FilterType type, double g, double twoR, double k, double w)
{
    // This is the pre-warped bilinear map. At the cutoff's own warped frequency, tan(w/2) equals
    // g, so s = j. For example, 1000 Hz at 48 kHz gives g = tan(0.06542) ≈ 0.0655, and at w =
    // 0.1308 the value of s is exactly j.
    const std::complex<double> s (0.0, std::tan (w * 0.5) / g);
    const auto d = s * s + twoR * s + 1.0;
    const auto lp = 1.0 / d, bp = s / d, hp = s * s / d;
    switch (type)
    {
        case Filter::kLowShelf:  return 1.0 + k * lp;
        case Filter::kHighPass:  return hp;
        // At s = j the denominator is 2R·j, so bp = 1/(2R) and the bell reaches 1 + K = A at its
        // centre.
        case Filter::kBell:      return 1.0 + k * twoR * bp;
        case Filter::kLowPass:   return lp;
        case Filter::kHighShelf: return 1.0 + k * hp;
    }
    return {};
}

/** Gain measured from the impulse response (its DTFT at w), independent of the filter's code. */
double measuredGain (Filter& f, double rate, double w)
{
    // The cast binds before the product, so this is two seconds of samples, e.g. 88200 at 44.1
    // kHz.
    const int n = (int) rate * 2;
    juce::AudioBuffer<float> b (1, n);
    b.clear();
    b.setSample (0, 0, 1.0f);
    run (f, b);

    std::complex<double> sum;
    for (int i = 0; i < n; ++i)
        sum += (double) b.getSample (0, i) * std::polar (1.0, -w * i);
    return std::abs (sum);
}
} // namespace

TEST (SVFilter, TransparentSettingsLeaveBlockAndStatesAlone)
{
    struct Case
    {
        Filter::FilterType type;
        float cutoff, gainDb;
        bool transparent;
    };
    // The first five cases are settings expected to have no effect: bell and shelves at 0 dB, the
    // high-pass at 20 Hz and the low-pass at 20 kHz whatever their gain. The last five move the
    // gain or the cutoff by the least step.
    const Case cases[] = {
        { Filter::kBell, 1000.0f, 0.0f, true },
        { Filter::kLowShelf, 1000.0f, 0.0f, true },
        { Filter::kHighShelf, 1000.0f, 0.0f, true },
        { Filter::kHighPass, 20.0f, 6.0f, true },
        { Filter::kLowPass, 20000.0f, -6.0f, true },
        { Filter::kBell, 1000.0f, std::nextafter (0.0f, 1.0f), false },
        { Filter::kLowShelf, 1000.0f, -1.0e-3f, false },
        { Filter::kHighShelf, 1000.0f, 1.0e-3f, false },
        { Filter::kHighPass, std::nextafter (20.0f, 100.0f), 0.0f, false },
        { Filter::kLowPass, std::nextafter (20000.0f, 0.0f), 0.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.type << " " << c.cutoff << " Hz " << c.gainDb << " dB");
        Filter f;
        // The warm-up uses a 12 dB bell on noise, which leaves nonzero states. A later pass that
        // actually ran would then visibly move them.
        f.prepare (specFor (48000.0, 2));
        f.setFilterType (Filter::kBell);
        f.setGain (12.0f);
        f.setCutoff (1000.0f);
        auto warmUp = noise (2, 64, 3);
        run (f, warmUp);
        // One state per channel is recorded: z1 of channel 0 and z2 of channel 1.
        const auto z1 = f.getZ1()[0], z2 = f.getZ2()[1];

        f.setFilterType (c.type);
        f.setGain (c.gainDb);
        f.setCutoff (c.cutoff);
        const auto input = noise (2, 256);
        auto output = input;
        run (f, output);

        // The smallest gains round to a factor of 0 and leave the signal as it was, yet run.
        if (c.transparent)
        {
            EXPECT_TRUE (identical (input, output));
        }
        // Transparent settings must leave both states exactly where the warm-up put them. Every
        // other case must move at least one.
        EXPECT_EQ (f.getZ1()[0] == z1 && f.getZ2()[1] == z2, c.transparent);
    }
}

TEST (SVFilter, ResponsesMatchTheClosedForm)
{
    struct Case
    {
        Filter::FilterType type;
        float cutoff, gainDb, q;
        bool setQ;
    };
    const Case cases[] = {
        { Filter::kBell, 1000.0f, 6.0f, 0.3f, true },
        { Filter::kBell, 1000.0f, -6.0f, 0.3f, true },
        { Filter::kBell, 3000.0f, 15.0f, 0.9f, true },
        { Filter::kLowShelf, 200.0f, 6.0f, 0.3f, true },
        { Filter::kHighShelf, 8000.0f, -9.0f, 0.3f, true },
        { Filter::kLowPass, 2000.0f, 0.0f, 0.0f, false },
        { Filter::kHighPass, 300.0f, 0.0f, 0.0f, false },
    };

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (::testing::Message() << rate << " Hz, type " << c.type << " at " << c.cutoff);
            // A fresh filter for every measurement: each starts from silence.
            const auto configured = [&] {
                auto f = std::make_unique<Filter>();
                f->prepare (specFor (rate, 1));
                f->setFilterType (c.type);
                f->setGain (c.gainDb);
                if (c.setQ)
                    f->setQ (c.q);
                f->setCutoff (c.cutoff);
                return f;
            };

            // 2R is 2(1 − q), so q 0.3 gives 1.4 and q 0.9 gives 0.2. Cases that never call setQ
            // use 1.8, which is 2(1 − 0.1); 0.1 is the Q the settings test treats as a new
            // filter's starting value.
            const auto twoR = c.setQ ? 2.0 * (1.0 - (double) c.q) : 1.8;
            // The cutoff is multiplied by 6.28 in float before widening, as the filter is
            // modelled. For example, 2000 Hz at 48 kHz gives tan(0.13083) ≈ 0.1316.
            const auto g = std::tan ((double) (c.cutoff * 6.28f) * 0.5 / rate);
            // K is A − 1. For example, +6 dB gives A ≈ 1.995 and K ≈ 0.995, while −6 dB gives K ≈
            // −0.499.
            const auto k = std::pow (10.0, c.gainDb / 20.0) - 1.0;
            const auto a = std::pow (10.0, c.gainDb / 20.0);
            const auto centre = (double) (c.cutoff * 6.28f) / rate; // rad/sample: 6.28 fc, not 2 pi fc

            // The check points are the centre, an octave either side, one point near DC, and 2.5
            // rad/sample near Nyquist (π).
            for (const auto w : { centre, centre * 0.5, centre * 2.0, 0.01, 2.5 })
            {
                const auto expected = std::abs (closedForm (c.type, g, twoR, k, w));
                // The tolerance is 2e-4 absolute up to a gain of 1 and relative above it.
                EXPECT_NEAR (measuredGain (*configured(), rate, w), expected, 2.0e-4 * std::max (1.0, expected)) << "w " << w;
            }

            // The documented landmarks of each response.
            switch (c.type)
            {
                case Filter::kBell:      EXPECT_NEAR (measuredGain (*configured(), rate, centre), a, 2.0e-4 * a); break;
                // The shelves' landmarks are checked on the model only. At w = 0 the low-pass term
                // is 1, so the gain is 1 + K. The high shelf is evaluated just under π because
                // tan(π/2) has no finite value.
                case Filter::kLowShelf:  EXPECT_NEAR (std::abs (closedForm (c.type, g, twoR, k, 0.0)), a, 1.0e-9); break;
                case Filter::kHighShelf: EXPECT_NEAR (std::abs (closedForm (c.type, g, twoR, k, juce::MathConstants<double>::pi - 1.0e-9)), a, 1.0e-6); break;
                case Filter::kLowPass:
                // With Q unset, s = j gives |lp| = |hp| = 1/1.8 ≈ 0.556 at the centre.
                case Filter::kHighPass:  EXPECT_NEAR (measuredGain (*configured(), rate, centre), 1.0 / 1.8, 2.0e-4); break;
            }
        }
    }
}

TEST (SVFilter, GainFactorIsRoundedToFloat)
{
    for (const auto db : { 15.0f, -15.0f, 0.5f })
    {
        Filter f;
        f.setGain (db);
        // The comparison is exact: the factor must be 10^(dB/20) − 1 computed in double and
        // rounded once to float, not merely close to it.
        EXPECT_EQ (f.getGainFactor(), (float) (std::pow (10.0, (double) db * 0.05) - 1.0)) << db;
    }
}

TEST (SVFilter, ChannelsHaveTheirOwnStates)
{
    // Every filter this makes has identical settings, so any difference in output comes from state
    // alone.
    const auto make = [] (juce::uint32 channels) {
        auto f = std::make_unique<Filter>();
        f->prepare (specFor (44100.0, channels));
        f->setFilterType (Filter::kBell);
        f->setGain (9.0f);
        f->setQ (0.8f);
        f->setCutoff (700.0f);
        return f;
    };

    // Stereo equals two mono filters, one per channel.
    auto stereo = noise (2, 300, 5);
    auto left = juce::AudioBuffer<float> (1, 300), right = juce::AudioBuffer<float> (1, 300);
    left.copyFrom (0, 0, stereo, 0, 0, 300);
    right.copyFrom (0, 0, stereo, 1, 0, 300);
    auto fs = make (2), fl = make (1), fr = make (1);
    run (*fs, stereo);
    run (*fl, left);
    run (*fr, right);
    // Stereo output must match each mono filter's output bit for bit.
    EXPECT_EQ (std::memcmp (stereo.getReadPointer (0), left.getReadPointer (0), 300 * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (stereo.getReadPointer (1), right.getReadPointer (0), 300 * sizeof (float)), 0);

    // Identical channels stay identical.
    auto same = noise (2, 300, 6);
    same.copyFrom (1, 0, same, 0, 0, 300);
    auto f2 = make (2);
    run (*f2, same);
    EXPECT_EQ (std::memcmp (same.getReadPointer (0), same.getReadPointer (1), 300 * sizeof (float)), 0);

    // A mono block on a stereo-prepared filter touches only the first state pair.
    auto mono = noise (1, 300, 7);
    auto f3 = make (2);
    run (*f3, mono);
    // Channel 1's states staying at zero also shows that prepare starts states at zero.
    EXPECT_NE (f3->getZ1()[0], 0.0);
    EXPECT_EQ (f3->getZ1()[1], 0.0);
    EXPECT_EQ (f3->getZ2()[1], 0.0);

    // prepare forgets the past: the next output is as if the input had been silent before.
    auto again = noise (1, 300, 8), fresh = again;
    // f3 is prepared again after running and keeps its earlier settings. Matching the new f4
    // therefore requires prepare to clear the states without resetting those settings.
    f3->prepare (specFor (44100.0, 2));
    run (*f3, again);
    auto f4 = make (2);
    run (*f4, fresh);
    EXPECT_TRUE (identical (again, fresh));
}

// At these rates 19999 Hz lies above Nyquist. At 32 kHz the tangent's argument is 1.962 rad, past
// π/2, where tan turns negative. At 40 kHz it is 1.5699, just under π/2, where tan is about 1100.
// The filter must still produce a positive g, a finite h and bounded output.
TEST (SVFilter, CutoffsPastThePoleStayStableAtLowRates)
{
    for (const auto rate : { 8000.0, 22050.0, 32000.0, 40000.0 })
    {
        for (const auto type : { Filter::kLowPass, Filter::kHighPass, Filter::kBell, Filter::kHighShelf })
        {
            Filter f;
            f.prepare (specFor (rate, 1));
            f.setFilterType (type);
            f.setGain (15.0f);
            f.setQ (0.95f);
            f.setCutoff (19999.0f);
            EXPECT_GT (f.getG(), 0.0);
            EXPECT_TRUE (std::isfinite (f.getH()));

            auto b = noise (1, (int) rate, 9);
            run (f, b);
            const auto peak = b.getMagnitude (0, 0, b.getNumSamples());
            EXPECT_TRUE (std::isfinite (peak)) << rate << " type " << type;
            // The bound of 200 only rules out blow-up. It does not check the response itself.
            EXPECT_LT (peak, 200.0f) << rate << " type " << type;
        }
    }
}

TEST (SVFilter, NothingIsLimitedFromCdRateUp)
{
    // At 44.1 kHz and above the coefficients are exactly the unlimited ones.
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        Filter f;
        f.prepare (specFor (rate, 1));
        f.setCutoff (19999.0f);
        // The expected value repeats the rate's trip through float and the same order of
        // operations: the warped analogue cutoff wa, then times T/2. This lets EXPECT_EQ demand
        // exact bits. At 44.1 kHz the tangent's argument is 1.424 rad, below π/2.
        const auto fs = (double) (float) rate;
        const auto wa = std::tan ((double) (19999.0f * 6.28f) * ((1.0 / fs) * 0.5)) * (2.0 * fs);
        EXPECT_EQ (f.getG(), wa * ((1.0 / fs) * 0.5)) << rate;
    }
}

// A setting sounds the same whatever came before it: the setters skip work for a value they
// already hold, and the value a fresh filter starts with must never count as one of those.
TEST (SVFilter, SettingsDoNotDependOnWhatCameBefore)
{
    enum Setter
    {
        q,
        gain,
        cutoff,
        type
    };
    struct Step
    {
        Setter setter;
        float first, then; // first: the value a fresh filter starts with
    };
    // Each step takes one setter away to `then` and back to `first`, on one filter only.
    const Step steps[] = { { q, 0.1f, 0.7f },
                           { gain, 0.0f, 6.0f },
                           { cutoff, 1000.0f, 80.0f },
                           { type, (float) Filter::kLowPass, (float) Filter::kBell } };

    for (const auto& step : steps)
    {
        const auto apply = [&step] (Filter& f, float value) {
            if (step.setter == q)
                f.setQ (value);
            else if (step.setter == gain)
                f.setGain (value);
            else if (step.setter == cutoff)
                f.setCutoff (value);
            else
                f.setFilterType ((Filter::FilterType) (int) value);
        };

        Filter fresh, moved;
        for (auto* f : { &fresh, &moved })
        {
            f->prepare (specFor (48000.0, 1));
            // The other three settings get values a new filter lacks, so the setting under test
            // shapes audible output.
            if (step.setter != type)
                f->setFilterType (Filter::kBell);
            if (step.setter != gain)
                f->setGain (4.0f);
            if (step.setter != cutoff)
                f->setCutoff (2000.0f);
        }
        // The moved filter goes then → first, while the new filter is set to first once. The new
        // filter's setter sees its own starting value, which is the case that must still take
        // effect.
        apply (moved, step.then);
        apply (fresh, step.first);
        apply (moved, step.first);
        if (step.setter == gain) // 0 dB leaves the block alone: give both a gain to hear the rest
            for (auto* f : { &fresh, &moved })
                f->setGain (4.0f);

        auto a = noise (1, 512), b = a;
        run (fresh, a);
        run (moved, b);
        EXPECT_TRUE (identical (a, b)) << "setter " << (int) step.setter;
    }
}

// The kernels output a single term (one shelf, the bell, one pass filter) without the other
// four terms' work, signing zeros as the full mix would. Every sign and zero of the input, the
// three terms, K and 2R, with products that underflow too: the shortcut must give the full
// mix's bits wherever the cascade chooses it.
TEST (SVFilterFormula, SingleTermShortcutsGiveTheFullMixBitForBit)
{
    using Ops = tessary_dsp::ScalarOps;
    using tessary_dsp::MixTerm;
    namespace svf = tessary_dsp::svf;

    // The values cover signed zeros and ±1e-300, whose products underflow to signed zeros, next to
    // ordinary ±0.75. Each term, K and 2R combination runs 6⁴ = 1296 inputs.
    const double values[] = { 0.0, -0.0, 1.0e-300, -1.0e-300, 0.75, -0.75 };
    // Zero and negative 2R values produce every sign of K·2R, including −0.
    const double twoRs[] = { 1.8, 0.1, 0.0, -0.4 };
    // A flag is carried as the sign of a zero: -0.0 for true and +0.0 for false.
    const auto signBit = [] (bool set) { return set ? -0.0 : 0.0; };

    for (const auto term : { MixTerm::lowShelf, MixTerm::bell, MixTerm::highShelf, MixTerm::lowPass, MixTerm::highPass })
        for (const auto k : values)
            for (const auto twoR : twoRs)
            {
                const auto kTwoR = k * twoR;
                const auto isPass = term == MixTerm::lowPass || term == MixTerm::highPass;
                // The cascade takes a pass filter's shortcut only for K and K 2R both +0.
                if (isPass && (std::signbit (k) || k != 0.0 || std::signbit (kTwoR)))
                    continue;

                // Exactly one level is 1 and all others stay zero, so the full mix outputs only
                // the chosen term.
                double levels[tessary_dsp::numMixTerms] {};
                levels[(size_t) term] = 1.0;
                // notNegativeK is -0.0 when K's sign bit is clear, which inverts the flag.
                // negativeKTwoR is -0.0 when K·2R is negative.
                const auto notNegativeK = signBit (! std::signbit (k)), negativeKTwoR = signBit (std::signbit (kTwoR));

                for (const auto x : values)
                    for (const auto hp : values)
                        for (const auto bp : values)
                            for (const auto lp : values)
                            {
                                const svf::Terms<Ops> t { hp, bp, lp };
                                const auto full = svf::mix<Ops> (levels, k, kTwoR, x, t);
                                const auto isBell = term == MixTerm::bell;
                                const auto takesHp = term == MixTerm::highShelf || term == MixTerm::highPass;

                                double shortcut = 0.0, steered = 0.0;
                                if (isPass)
                                {
                                    // The pass kernel takes the wanted term and the other of hp
                                    // and lp. It has no steered form, so both results come from
                                    // it.
                                    shortcut = steered = svf::onePassTerm<Ops> (x, takesHp ? hp : lp, takesHp ? lp : hp, t);
                                }
                                else
                                {
                                    // The bell applies K·2R to bp, as in the model's 1 + K·2R·BP.
                                    // Shelves apply K to hp or lp.
                                    const auto gain = isBell ? kTwoR : k, chosen = isBell ? bp : takesHp ? hp
                                                                                                         : lp;
                                    shortcut = isBell ? svf::oneGainTerm<svf::GainTerm::bell, Ops> (x, gain, chosen, t, notNegativeK, negativeKTwoR)
                                                      : svf::oneGainTerm<svf::GainTerm::shelf, Ops> (x, gain, chosen, t, notNegativeK, negativeKTwoR);
                                    // The steered kernel receives the kind as a signed zero (-0.0
                                    // for bell, +0.0 for shelf) and must match both specialised
                                    // kernels.
                                    steered = svf::oneGainTerm<svf::GainTerm::steered, Ops> (x, gain, chosen, t, notNegativeK, negativeKTwoR,
                                                                                             signBit (isBell));
                                }

                                juce::uint64 wanted, got, gotSteered;
                                // Copying the doubles into integers makes the comparison see sign
                                // bits, since == would treat −0 and +0 as equal.
                                std::memcpy (&wanted, &full, sizeof (wanted));
                                std::memcpy (&got, &shortcut, sizeof (got));
                                std::memcpy (&gotSteered, &steered, sizeof (gotSteered));
                                // ASSERT stops the whole test at the first mismatch, rather than
                                // reporting every following input.
                                ASSERT_EQ (got, wanted) << "term " << (int) term << " x " << x << " hp " << hp << " bp " << bp << " lp " << lp
                                                        << " K " << k << " 2R " << twoR;
                                ASSERT_EQ (gotSteered, wanted) << "steered, term " << (int) term;
                            }
            }
}
