// Four doubles a register, for the pipelined cascade.
// SVFilterCascade.cpp includes this once per instruction set that has such registers (AVX, and
// AVX-512's 32 of them), each time compiled for that set: so there is no include guard.

/** Two sections a register, each a left/right pair: [first L, first R, second L, second R].
    Their samples are `stagger` apart: two, whose hand-offs still fit in sixteen registers
    next to the states. */
struct AvxSimd
{
    using V = __m256d;
    using Pair = __m128; // a left/right pair of floats, in the low half

    static constexpr int sectionsPerRegister = 2;
    static constexpr int stagger = 2;
    // Whether the registers' steps run side by side (see CascadePipeline.h): only with
    // AVX-512's 32 registers, where they fit; with sixteen it measured no faster.
    static constexpr bool inLockstep = false;

    static forcedinline V expand (double v) noexcept { return _mm256_set1_pd (v); }
    static forcedinline void store (V v, double* p) noexcept { _mm256_store_pd (p, v); }
    static forcedinline V add (V a, V b) noexcept { return _mm256_add_pd (a, b); }
    static forcedinline V sub (V a, V b) noexcept { return _mm256_sub_pd (a, b); }
    static forcedinline V mul (V a, V b) noexcept { return _mm256_mul_pd (a, b); }
    static forcedinline V bit_and (V a, V b) noexcept { return _mm256_and_pd (a, b); }
    static forcedinline V bit_or (V a, V b) noexcept { return _mm256_or_pd (a, b); }
    static forcedinline V bit_xor (V a, V b) noexcept { return _mm256_xor_pd (a, b); }
    static forcedinline V notEqual (V a, V b) noexcept { return _mm256_cmp_pd (a, b, _CMP_NEQ_UQ); } // as SSE2's cmpneq
    static forcedinline V select (V mask, V a, V b) noexcept { return _mm256_blendv_pd (b, a, mask); }
    static forcedinline V fromDoubles (const double* lanes) noexcept { return _mm256_setr_pd (lanes[0], lanes[1], lanes[2], lanes[3]); }
    /** A register's outputs narrowed to floats: [first L, first R, second L, second R].
        Handed on as floats, not as the doubles made from them: sorting them into the next
        register's order is then a shuffle within 128 bits instead of one across them, and the
        last section's samples are ready to store. */
    using Handed = __m128;

    static forcedinline Handed narrow (V y) noexcept { return _mm256_cvtpd_ps (y); }

    /** The first register's input: the new pair for its first section, and for its second
        what the first handed on. */
    static forcedinline V firstInput (Pair input, Handed own) noexcept { return _mm256_cvtps_pd (_mm_movelh_ps (input, own)); }

    /** A register's input: the previous register's second section's output for its first
        section, and its own first section's output for its second. */
    static forcedinline V handOn (Handed before, Handed own) noexcept
    {
        return _mm256_cvtps_pd (_mm_shuffle_ps (before, own, _MM_SHUFFLE (1, 0, 3, 2)));
    }

    static forcedinline Pair silentPair() noexcept { return _mm_setzero_ps(); }

    static forcedinline Pair loadPair (const float* left, const float* right, size_t i) noexcept
    {
        return _mm_unpacklo_ps (_mm_load_ss (left + i), right != nullptr ? _mm_load_ss (right + i) : _mm_setzero_ps());
    }

    template <int section>
    static forcedinline void storePair (float* left, float* right, size_t i, Handed y) noexcept
    {
        const auto f = section == 0 ? y : _mm_movehl_ps (y, y);
        _mm_store_ss (left + i, f);
        if (right != nullptr)
            _mm_store_ss (right + i, _mm_shuffle_ps (f, f, 1));
    }
};
