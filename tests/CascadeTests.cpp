#include "ReferenceChain.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <tessary_dsp/tessary_dsp.h>

#include <optional>

namespace
{
using Filter = tessary_dsp::SVFilter<float>;

struct Setting
{
    ReferenceSection::Type type;
    float gainDb, q, cutoff;
    bool setQ;
};

/** Random settings that hit the transparent values often. */
Setting randomSetting (juce::Random& random, bool passFilter)
{
    Setting s {};
    s.setQ = ! passFilter;
    if (passFilter)
    {
        const auto highPass = random.nextBool();
        s.type = highPass ? ReferenceSection::highPass : ReferenceSection::lowPass;
        const auto edge = highPass ? 20.0f : 20000.0f;
        const auto pick = random.nextInt (4);
        s.cutoff = pick == 0 ? edge : pick == 1 ? std::nextafter (edge, 1000.0f)
                                                : 20.0f + random.nextFloat() * 19980.0f;
        // The equaliser never gives a pass filter a gain, but the module allows it, and then
        // the section's output is the full mix rather than one term.
        if (random.nextInt (4) == 0)
            s.gainDb = random.nextFloat() * 30.0f - 15.0f;
    }
    else
    {
        const ReferenceSection::Type types[] = { ReferenceSection::bell, ReferenceSection::lowShelf, ReferenceSection::highShelf };
        s.type = types[random.nextInt (3)];
        const auto pick = random.nextInt (4);
        s.gainDb = pick == 0 ? 0.0f : pick == 1 ? std::nextafter (0.0f, random.nextBool() ? 1.0f : -1.0f)
                                                : random.nextFloat() * 30.0f - 15.0f;
        s.q = 0.05f + random.nextFloat() * 0.9f;
        s.cutoff = 30.0f + random.nextFloat() * 19000.0f;
    }
    return s;
}

juce::AudioBuffer<float> randomSignal (juce::Random& random, int channels, int samples)
{
    juce::AudioBuffer<float> b (channels, samples);
    const auto kind = random.nextInt (5);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
        {
            auto v = random.nextFloat() * 2.0f - 1.0f;
            if (kind == 1)
                v = 0.0f;                            // digital silence
            if (kind == 2 && random.nextInt (8) == 0)
                v = -0.0f; // negative zeros
            if (kind == 3)
                v *= 1.0e-30f;                        // near-subnormal tails
            if (kind == 4)
                v *= 1.0e-39f;                        // subnormal: zeros of either sign
            b.setSample (ch, i, v);
        }
    return b;
}
} // namespace

namespace
{
using Kernel = tessary_dsp::SVFilterCascade::Kernel;

/** Runs a test with one kernel forced, and the processor's own choice restored afterwards. */
struct CascadeKernel : ::testing::TestWithParam<Kernel>
{
    void SetUp() override
    {
        if (! tessary_dsp::SVFilterCascade::isAvailable (GetParam()))
            GTEST_SKIP() << "this processor cannot run the kernel";
        tessary_dsp::SVFilterCascade::setKernel (GetParam());
    }

    void TearDown() override { tessary_dsp::SVFilterCascade::setKernel (Kernel::kAutomatic); }
};
} // namespace

// Every kernel must reproduce section-after-section processing exactly, also when settings
// change between blocks of an instance that keeps the sections' constants from one to the next.
TEST_P (CascadeKernel, MatchesSectionBySectionBitForBit)
{
    juce::Random random (20261211);
    tessary_dsp::SVFilterCascade cascade; // and every trial's new filters meet what the last kept

    for (int trial = 0; trial < 600; ++trial)
    {
        // The plug-in flushes denormals; the module must be exact either way.
        std::optional<juce::ScopedNoDenormals> noDenormals;
        if (trial % 2 == 0)
            noDenormals.emplace();

        const auto channels = 1 + random.nextInt (2);
        const double rates[] = { 44100.0, 48000.0, 96000.0, 22050.0 };
        const auto rate = rates[random.nextInt (4)];
        const juce::dsp::ProcessSpec format { rate, 1024, (juce::uint32) channels };

        // Mostly the equaliser's six sections; sometimes more than one group of sections.
        const auto count = trial % 4 == 0 ? 9 : 6;
        std::vector<std::unique_ptr<Filter>> filters;
        std::vector<ReferenceSection> reference ((size_t) count);
        std::vector<Setting> settings ((size_t) count);
        enum Change
        {
            everything,
            type,
            gain,
            q,
            cutoff
        };
        // Each setter on its own too, as a moved parameter calls it: each must invalidate.
        const auto change = [&] (size_t k, Change what) {
            const auto s = randomSetting (random, (int) k >= count - 2);
            auto& now = settings[k];
            auto& f = *filters[k];
            if (what == everything || what == type)
                f.setFilterType (now.type = s.type);
            if (what == everything || what == gain)
                f.setGain (now.gainDb = s.gainDb);
            if ((what == everything || what == q) && s.setQ)
                f.setQ (now.q = s.q);
            now.setQ = now.setQ || s.setQ;
            if (what == everything || what == cutoff)
                f.setCutoff (now.cutoff = s.cutoff);
            reference[k].configure (now.type, now.gainDb, now.q, now.setQ, now.cutoff);
        };
        for (size_t k = 0; k < (size_t) count; ++k)
        {
            filters.push_back (std::make_unique<Filter>());
            filters[k]->prepare (format);
            reference[k].prepare (rate, channels);
            change (k, everything);
        }

        std::vector<Filter*> chain;
        for (auto& f : filters)
            chain.push_back (f.get());

        for (int block = 0; block < 4; ++block)
        {
            // Odd sizes, empty blocks, and blocks of several of the kernels' chunks.
            const auto length = random.nextInt (block == 3 ? 2600 : 700);
            auto expected = randomSignal (random, channels, length);
            auto actual = expected;

            for (auto& section : reference)
                section.process (expected);

            juce::dsp::AudioBlock<float> b (actual);
            cascade.run (chain.data(), chain.size(), b);

            for (int ch = 0; ch < channels; ++ch)
                ASSERT_EQ (std::memcmp (expected.getReadPointer (ch), actual.getReadPointer (ch), sizeof (float) * (size_t) length), 0)
                    << "trial " << trial << " block " << block << " channel " << ch;

            for (int k = 0; k < count; ++k)
                for (int ch = 0; ch < channels; ++ch)
                    ASSERT_EQ (filters[(size_t) k]->getZ1()[ch], reference[(size_t) k].z1[(size_t) ch]) << "trial " << trial;

            // Now and then one section changes, as when a parameter moves.
            if (random.nextInt (3) == 0)
                change ((size_t) random.nextInt (count), (Change) random.nextInt (5));
        }
    }
}

std::string kernelName (const ::testing::TestParamInfo<Kernel>& info)
{
    switch (info.param)
    {
        case Kernel::kPlain:  return "plain";
        case Kernel::kSse2:   return "sse2";
        case Kernel::kNeon:   return "neon";
        case Kernel::kAvx:    return "avx";
        case Kernel::kAvx512: return "avx512";
        default:              return "automatic";
    }
}

INSTANTIATE_TEST_SUITE_P (Kernels, CascadeKernel, ::testing::Values (Kernel::kPlain, Kernel::kSse2, Kernel::kNeon, Kernel::kAvx, Kernel::kAvx512), kernelName);

// The same bits on every processor the plug-in ships for: a fixed chain over fixed noise,
// hashed, against what the x86-64 build gives. The bit-exact test above compares two builds
// of one compiler's arithmetic; this one catches what changes the arithmetic itself, such as
// a compiler fusing a multiply and an add on arm64.
TEST_P (CascadeKernel, SameBitsOnEveryProcessor)
{
    struct Section
    {
        Filter::FilterType type;
        float gainDb, q, cutoff;
    };
    const Section sections[] = {
        { Filter::kLowShelf, 4.0f, 0.4f, 100.0f },
        { Filter::kBell, -3.0f, 0.7f, 300.0f },
        { Filter::kBell, -6.0f, 0.9f, 3000.0f },
        { Filter::kHighShelf, 3.0f, 0.3f, 10000.0f },
        { Filter::kHighPass, 0.0f, 0.0f, 30.0f },
        { Filter::kLowPass, 0.0f, 0.0f, 18000.0f },
    };

    Filter filters[6];
    Filter* chain[6];
    for (int k = 0; k < 6; ++k)
    {
        const auto& s = sections[k];
        filters[k].prepare ({ 48000.0, 4096, 2 });
        filters[k].setFilterType (s.type);
        filters[k].setGain (s.gainDb);
        if (s.q > 0.0f)
            filters[k].setQ (s.q);
        filters[k].setCutoff (s.cutoff);
        chain[k] = &filters[k];
    }

    auto audio = whiteNoise (2, 4096, 3);
    juce::dsp::AudioBlock<float> block (audio);
    tessary_dsp::SVFilterCascade::process (chain, 6, block);

    // FNV-1a over the output and the sections' states: the states are doubles, where a
    // different rounding shows long before it reaches a float sample.
    juce::uint64 hash = 14695981039346656037ull;
    const auto add = [&hash] (const void* data, size_t size) {
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ static_cast<const juce::uint8*> (data)[i]) * 1099511628211ull;
    };
    for (int ch = 0; ch < 2; ++ch)
        add (audio.getReadPointer (ch), 4096 * sizeof (float));
    for (auto& f : filters)
    {
        add (f.getZ1(), 2 * sizeof (double));
        add (f.getZ2(), 2 * sizeof (double));
    }

    EXPECT_EQ (hash, 10922109407800851236ull);
}
