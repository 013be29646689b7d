#include "../TargetInstructions.h"

namespace tessary_dsp
{
namespace
{
constexpr uint32_t exponentBits = 0x7f800000u;

inline uint32_t bitsOf (float sample) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &sample, sizeof (bits));
    return bits;
}

// The scans are branch-free so that they vectorise. They are written once and compiled for the
// build's own instruction set and, on x86-64, again for AVX2: its eight lanes and its packed
// integer maximum (which SSE2 lacks) make them several times cheaper, and every block runs them.

/** An all-ones exponent (NaN or infinity) carries into the top bit when the exponent's
    lowest bit is added; anything else stays below it. */
forcedinline uint32_t exponentCarries (const float* samples, size_t numSamples) noexcept
{
    uint32_t carries = 0;
    for (size_t i = 0; i < numSamples; ++i)
        carries |= (bitsOf (samples[i]) & exponentBits) + 0x00800000u;
    return carries;
}

/** Without the sign, finite floats order like their bit patterns, and NaN and infinity
    above all of them: one integer maximum gives both the peak and the check. */
forcedinline int32_t largestMagnitudeBits (const float* samples, size_t numSamples) noexcept
{
    int32_t largest = 0;
    for (size_t i = 0; i < numSamples; ++i)
        largest = std::max (largest, (int32_t) (bitsOf (samples[i]) & 0x7fffffffu));
    return largest;
}

#if TESSARY_RUNTIME_TARGETS
TESSARY_BEGIN_TARGET ("avx2")
uint32_t exponentCarriesAvx2 (const float* samples, size_t numSamples) noexcept { return exponentCarries (samples, numSamples); }
int32_t largestMagnitudeBitsAvx2 (const float* samples, size_t numSamples) noexcept { return largestMagnitudeBits (samples, numSamples); }
TESSARY_END_TARGET
#endif

/** The scans this processor runs best. */
struct Scans
{
    uint32_t (*exponentCarries) (const float*, size_t) noexcept;
    int32_t (*largestMagnitudeBits) (const float*, size_t) noexcept;
};

// The build's own until the processor has been asked, which happens once, before any audio
// runs: so a scan during another file's start-up still finds one to run.
Scans scans { exponentCarries, largestMagnitudeBits };

[[maybe_unused]] const bool scansChosen = [] {
#if TESSARY_RUNTIME_TARGETS
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2"))
        scans = { exponentCarriesAvx2, largestMagnitudeBitsAvx2 };
#endif
    return true;
}();
} // namespace

bool SampleGuard::allFinite (const float* samples, size_t numSamples) noexcept
{
    jassert (samples != nullptr || numSamples == 0);
    return (scans.exponentCarries (samples, numSamples) & 0x80000000u) == 0;
}

bool SampleGuard::findMagnitude (const float* samples, size_t numSamples, float& magnitude) noexcept
{
    jassert (samples != nullptr || numSamples == 0);

    const auto largest = scans.largestMagnitudeBits (samples, numSamples);
    std::memcpy (&magnitude, &largest, sizeof (magnitude));
    return (uint32_t) largest < exponentBits;
}

size_t SampleGuard::silenceNonFinite (float* samples, size_t numSamples) noexcept
{
    if (allFinite (samples, numSamples))
        return 0;

    size_t replaced = 0;
    for (size_t i = 0; i < numSamples; ++i)
    {
        if ((bitsOf (samples[i]) & exponentBits) == exponentBits)
        {
            samples[i] = 0.0f;
            ++replaced;
        }
    }
    return replaced;
}

size_t SampleGuard::silenceNonFinite (const juce::dsp::AudioBlock<float>& block) noexcept
{
    size_t replaced = 0;
    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
        replaced += silenceNonFinite (block.getChannelPointer (ch), block.getNumSamples());
    return replaced;
}

} // namespace tessary_dsp
