#pragma once

#include "../TargetInstructions.h"

// The registers the pipelined cascade (CascadePipeline.h) runs on. Each kind says how many
// sections a register holds, how far apart their samples are, and how a sample pair gets in
// and out; the filter's arithmetic on them is SVFilterFormula.h's, the same for all.

// Two doubles a register, on JUCE's portable SIMD layer: SSE2 on x86-64, NEON on arm64. A
// build for AVX2 has no such layer (JUCE's holds four doubles a register there).
#if JUCE_USE_SIMD && ! defined(__AVX2__) && (defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__) || defined(_M_ARM64))
 #define TESSARY_CASCADE_PAIRS 1
#else
 #define TESSARY_CASCADE_PAIRS 0
#endif

// Four doubles a register (CascadeAvxSimd.h), on x86-64 processors that have AVX, and again
// for those with AVX-512, whose 32 registers hold the whole pipeline. Built into every x86-64
// build, chosen at run time.
#define TESSARY_CASCADE_AVX TESSARY_RUNTIME_TARGETS

namespace tessary_dsp::cascade
{
/** A double with every bit set: a lane mask. */
inline double allBitsSet() noexcept
{
    const auto bits = ~(juce::uint64) 0;
    double d;
    std::memcpy (&d, &bits, sizeof (d));
    return d;
}

#if TESSARY_CASCADE_PAIRS
/** One section a register: its left and right channel, left in the low lane. */
struct PairSimd
{
    using Ops = juce::dsp::SIMDNativeOps<double>;
    using V = Ops::vSIMDType;
    using Pair = V;
    /** A register's outputs narrowed to float precision, as the next section takes them. */
    using Handed = V;
    static_assert (sizeof (V) == 2 * sizeof (double), "two doubles a register");

    static constexpr int sectionsPerRegister = 1;
    static constexpr int stagger = 1;
    // Six registers' steps side by side would need more than sixteen registers.
    static constexpr bool inLockstep = false;

    static forcedinline V expand (double v) noexcept { return Ops::expand (v); }
    static forcedinline void store (V v, double* p) noexcept { Ops::store (v, p); }
    static forcedinline V add (V a, V b) noexcept { return Ops::add (a, b); }
    static forcedinline V sub (V a, V b) noexcept { return Ops::sub (a, b); }
    static forcedinline V mul (V a, V b) noexcept { return Ops::mul (a, b); }
    static forcedinline V bit_and (V a, V b) noexcept { return Ops::bit_and (a, b); }
    static forcedinline V bit_or (V a, V b) noexcept { return Ops::bit_or (a, b); }
    static forcedinline V bit_xor (V a, V b) noexcept { return Ops::bit_xor (a, b); }
    static forcedinline V notEqual (V a, V b) noexcept { return Ops::notEqual (a, b); }
    static forcedinline V select (V mask, V a, V b) noexcept { return Ops::bit_or (Ops::bit_and (mask, a), Ops::bit_notand (mask, b)); }

 #if defined(__aarch64__) || defined(_M_ARM64)
    static forcedinline V fromDoubles (const double* lanes) noexcept { return vsetq_lane_f64 (lanes[1], vdupq_n_f64 (lanes[0]), 1); }
 #else
    static forcedinline V fromDoubles (const double* lanes) noexcept { return _mm_setr_pd (lanes[0], lanes[1]); }
 #endif

    /** The first section's input; the register holds no other section. */
    static forcedinline V firstInput (Pair input, Handed) noexcept { return input; }
    /** A section's input: what the section before it handed on. */
    static forcedinline V handOn (Handed before, Handed) noexcept { return before; }

 #if defined(__aarch64__) || defined(_M_ARM64)
    static forcedinline Handed narrow (V y) noexcept { return vcvt_f64_f32 (vcvt_f32_f64 (y)); }
    static forcedinline Pair silentPair() noexcept { return vdupq_n_f64 (0.0); }

    static forcedinline Pair loadPair (const float* left, const float* right, size_t i) noexcept
    {
        return vcvt_f64_f32 (vset_lane_f32 (right != nullptr ? right[i] : 0.0f, vdup_n_f32 (left[i]), 1));
    }

    template <int section>
    static forcedinline void storePair (float* left, float* right, size_t i, Handed y) noexcept
    {
        const auto f = vcvt_f32_f64 (y);
        vst1_lane_f32 (left + i, f, 0);
        if (right != nullptr)
            vst1_lane_f32 (right + i, f, 1);
    }
 #else
    static forcedinline Handed narrow (V y) noexcept { return _mm_cvtps_pd (_mm_cvtpd_ps (y)); }
    static forcedinline Pair silentPair() noexcept { return _mm_setzero_pd(); }

    static forcedinline Pair loadPair (const float* left, const float* right, size_t i) noexcept
    {
        return _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + i), right != nullptr ? _mm_load_ss (right + i) : _mm_setzero_ps()));
    }

    template <int section>
    static forcedinline void storePair (float* left, float* right, size_t i, Handed y) noexcept
    {
        const auto f = _mm_cvtpd_ps (y);
        _mm_store_ss (left + i, f);
        if (right != nullptr)
            _mm_store_ss (right + i, _mm_shuffle_ps (f, f, 1));
    }
 #endif
};
#endif

} // namespace tessary_dsp::cascade
