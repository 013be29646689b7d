// The pipelined kernel runs on JUCE's portable SIMD layer, two doubles a register: SSE2 on
// x86-64, NEON on arm64. Anything else runs the sections one after the other, and so does a
// build for AVX2, where JUCE's layer holds four doubles a register.
#if JUCE_USE_SIMD && ! defined (__AVX2__) && (defined (__x86_64__) || defined (_M_X64) || defined (__aarch64__) || defined (_M_ARM64))
 #define TESSARY_CASCADE_VECTOR 1
#else
 #define TESSARY_CASCADE_VECTOR 0
#endif

namespace tessary_dsp
{
namespace
{
/** Section after section; false when one is left with a state that is not finite. */
bool processOneByOne (SVFilter<float>* const* filters, size_t numFilters, const juce::dsp::AudioBlock<float>& block) noexcept
{
    juce::dsp::AudioBlock<float> inPlace (block);
    juce::dsp::ProcessContextReplacing<float> context (inPlace);

    for (size_t i = 0; i < numFilters; ++i)
        filters[i]->process (context);

    for (size_t i = 0; i < numFilters; ++i)
        if (! filters[i]->hasFiniteState())
            return false;
    return true;
}

#if TESSARY_CASCADE_VECTOR
// Which single term a section outputs, when its mix levels select exactly one.
enum class Output { lowShelf, bell, highShelf, lowPass, highPass, mixed };

using Ops = juce::dsp::SIMDNativeOps<double>;
using Pair = Ops::vSIMDType; // one section's two channels, left in the low lane
static_assert (sizeof (Pair) == 2 * sizeof (double), "the kernel is written for two doubles a register");

// What JUCE's layer lacks: narrowing to float and back, and moving a sample pair between the
// two channels' floats and a register.
#if defined (__aarch64__) || defined (_M_ARM64)
inline Pair narrowed (Pair y) noexcept { return vcvt_f64_f32 (vcvt_f32_f64 (y)); }

inline Pair loadPair (const float* left, const float* right, size_t i) noexcept
{
    return vcvt_f64_f32 (vset_lane_f32 (right != nullptr ? right[i] : 0.0f, vdup_n_f32 (left[i]), 1));
}

inline void storePair (float* left, float* right, size_t i, Pair y) noexcept
{
    const auto f = vcvt_f32_f64 (y);
    vst1_lane_f32 (left + i, f, 0);
    if (right != nullptr)
        vst1_lane_f32 (right + i, f, 1);
}
#else
inline Pair narrowed (Pair y) noexcept { return _mm_cvtps_pd (_mm_cvtpd_ps (y)); }

inline Pair loadPair (const float* left, const float* right, size_t i) noexcept
{
    return _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + i), right != nullptr ? _mm_load_ss (right + i) : _mm_setzero_ps()));
}

inline void storePair (float* left, float* right, size_t i, Pair y) noexcept
{
    const auto f = _mm_cvtpd_ps (y);
    _mm_store_ss (left + i, f);
    if (right != nullptr)
        _mm_store_ss (right + i, _mm_shuffle_ps (f, f, 1));
}
#endif

struct Stage
{
    Pair g, twoR, h, k, kTwoR;
    Pair signIfKNotNegative; // sign bit set when K carries no minus sign
    Pair signIfKTwoRNegative; // sign bit set when K*2R carries a minus sign
    Pair levels[5]; // low shelf, bell, high shelf, low-pass, high-pass
    Output output;
    SVFilter<float>* filter;
};

Output singleOutput (const std::array<float, 5>& levels, float k) noexcept
{
    int chosen = -1;

    for (int i = 0; i < 5; ++i)
    {
        if (levels[(size_t) i] == 1.0f && chosen < 0)
            chosen = i;
        else if (levels[(size_t) i] != 0.0f || std::signbit (levels[(size_t) i]))
            return Output::mixed;
    }

    if (chosen < 0)
        return Output::mixed;

    // The pass outputs' zero-sign shortcut below relies on K being exactly +0, as it is for
    // sections that never get a gain.
    const auto output = (Output) chosen;
    if ((output == Output::lowPass || output == Output::highPass) && (k != 0.0f || std::signbit (k)))
        return Output::mixed;

    return output;
}

/** One section's step for one sample pair: updates the states and returns the output. */
inline Pair step (const Stage& st, Pair x, Pair& s1, Pair& s2) noexcept
{
    const auto a = s1, b = s2;

    // Same operations in the same order as SVFilter::processChannel.
    const auto hp = Ops::mul (Ops::sub (Ops::sub (Ops::sub (x, Ops::mul (st.twoR, a)), Ops::mul (st.g, a)), b), st.h);
    const auto ghp = Ops::mul (st.g, hp);
    const auto bp = Ops::add (ghp, a);
    const auto gbp = Ops::mul (st.g, bp);
    const auto lp = Ops::add (gbp, b);
    s1 = Ops::add (ghp, bp);
    s2 = Ops::add (gbp, lp);

    // The full mix adds four terms of level 0 to the chosen one. With finite values they
    // change nothing but the sign of a zero: the sum is -0 only when every term carries a
    // minus sign. When the chosen term is -0 the other terms' signs follow from a few sign
    // bits (worked out per output below), so y = term + c, with c = -0 exactly when the
    // full sum is -0, gives the full sum bit for bit without computing it.
    const auto signBit = Ops::expand (-0.0);
    Pair y, c;
    switch (st.output)
    {
        case Output::lowShelf:
        case Output::highShelf:
            // x = -0 and K*u = -0: A, B, C are K*lp, K*2R*bp, K*hp, whose signs multiply.
            y = Ops::add (x, Ops::mul (st.k, st.output == Output::lowShelf ? lp : hp));
            c = Ops::bit_and (Ops::bit_and (Ops::bit_xor (bp, st.signIfKTwoRNegative), Ops::bit_and (hp, lp)), st.signIfKNotNegative);
            break;
        case Output::bell:
            y = Ops::add (x, Ops::mul (st.kTwoR, bp));
            c = Ops::bit_and (Ops::bit_and (hp, lp), st.signIfKNotNegative);
            break;
        case Output::lowPass:
        case Output::highPass:
        {
            // K = +0: A, B, C are x plus a zero signed like lp, bp, hp.
            const auto other = st.output == Output::lowPass ? hp : lp;
            y = st.output == Output::lowPass ? lp : hp;
            c = Ops::bit_and (Ops::bit_and (Ops::bit_or (Ops::notEqual (x, Ops::expand (0.0)), bp), x), Ops::bit_and (other, signBit));
            break;
        }
        case Output::mixed:
        default:
        {
            const auto* l = st.levels;
            y = Ops::add (Ops::add (Ops::add (Ops::add (Ops::mul (l[0], Ops::add (x, Ops::mul (st.k, lp))),
                                                        Ops::mul (l[1], Ops::add (x, Ops::mul (st.kTwoR, bp)))),
                                              Ops::mul (l[2], Ops::add (x, Ops::mul (st.k, hp)))),
                                    Ops::mul (l[4], hp)),
                          Ops::mul (l[3], lp));
            c = signBit; // adding -0 changes nothing
            break;
        }
    }

    // Narrowed between sections, exactly as one section after another would hand it on.
    return narrowed (Ops::add (y, c));
}

/** Software-pipelined pass over at most one chunk: in one iteration section k works on sample
    i - k, so the sections' feedback chains are independent of each other and run side by side.
    Every section still sees exactly the samples, in the order, that it would see on its own.
    Returns false, leaving the sections' states untouched, when the chunk must be redone the
    plain way: something in it was not finite, where the shortcuts do not hold. */
template <int N>
bool runChunk (const Stage* stages, float* left, float* right, size_t numSamples) noexcept
{
    Pair s1[N], s2[N], pipe[N];

    for (int k = 0; k < N; ++k)
    {
        const auto* z1 = stages[k].filter->getZ1();
        const auto* z2 = stages[k].filter->getZ2();
        // In mono the second lane carries silence.
        alignas (16) const double first[] = { z1[0], right != nullptr ? z1[1] : 0.0 };
        alignas (16) const double second[] = { z2[0], right != nullptr ? z2[1] : 0.0 };
        s1[k] = Ops::load (first);
        s2[k] = Ops::load (second);
        pipe[k] = Ops::expand (0.0);
    }

    const auto total = numSamples + (size_t) N - 1;
    const auto iterate = [&] (size_t i, bool full) {
        // Last section first, so each reads what its predecessor handed on one iteration ago.
       #if defined (__GNUC__) && ! defined (__clang__)
        #pragma GCC unroll 8
       #endif
        for (int k = N - 1; k >= 0; --k)
        {
            const auto sample = (std::ptrdiff_t) i - k;
            if (! full && (sample < 0 || sample >= (std::ptrdiff_t) numSamples))
                continue;

            const auto x = k == 0 ? loadPair (left, right, i) : pipe[k - 1];
            const auto y = step (stages[k], x, s1[k], s2[k]);

            if (k == N - 1)
                storePair (left, right, (size_t) sample, y);
            else
                pipe[k] = y;
        }
    };

    // Ramp in, run with every section busy, ramp out.
    size_t i = 0;
    for (; i < juce::jmin ((size_t) N - 1, total); ++i)
        iterate (i, false);
    for (; i < numSamples; ++i)
        iterate (i, true);
    for (; i < total; ++i)
        iterate (i, false);

    // Anything not finite anywhere in the chunk leaves a state that is not finite: NaN and
    // infinity never wash out of the feedback.
    const auto lanes = right != nullptr ? 2 : 1;
    alignas (16) double first[N][2], second[N][2];
    for (int k = 0; k < N; ++k)
    {
        Ops::store (s1[k], first[k]);
        Ops::store (s2[k], second[k]);
        for (int lane = 0; lane < lanes; ++lane)
            if (! std::isfinite (first[k][lane]) || ! std::isfinite (second[k][lane]))
                return false;
    }

    for (int k = 0; k < N; ++k)
    {
        auto* z1 = stages[k].filter->getZ1();
        auto* z2 = stages[k].filter->getZ2();
        for (int lane = 0; lane < lanes; ++lane)
        {
            z1[lane] = first[k][lane];
            z2[lane] = second[k][lane];
        }
    }
    return true;
}

template <int N>
bool runPass (const Stage* stages, float* left, float* right, size_t numSamples) noexcept
{
    auto statesFinite = true;
    constexpr size_t chunkSize = 256;
    float saved[2][chunkSize];

    for (size_t start = 0; start < numSamples; start += chunkSize)
    {
        const auto n = juce::jmin (chunkSize, numSamples - start);
        float* channels[] = { left + start, right != nullptr ? right + start : nullptr };
        const auto numChannels = right != nullptr ? 2 : 1;

        // A NaN or infinity in the input is one way for a chunk to fail, and it counts as
        // silence: the chunk runs again without it. Overflow inside the sections is the other
        // way, and that chunk runs the plain way. (One call site, so the kernel is inlined.)
        auto done = false;
        for (int attempt = 0; ! done; ++attempt)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                std::memcpy (saved[ch], channels[ch], n * sizeof (float));

            done = runChunk<N> (stages, channels[0], channels[1], n);
            if (done)
                break;

            auto silenced = false;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                std::memcpy (channels[ch], saved[ch], n * sizeof (float));
                silenced = SampleGuard::silenceNonFinite (channels[ch], n) > 0 || silenced;
            }
            if (attempt > 0 || ! silenced)
                break;
        }
        if (done)
            continue;

        SVFilter<float>* filters[N];
        for (int k = 0; k < N; ++k)
            filters[k] = stages[k].filter;
        statesFinite = processOneByOne (filters, (size_t) N, juce::dsp::AudioBlock<float> (channels, (size_t) numChannels, n))
                    && statesFinite;
    }
    return statesFinite;
}

bool runPass (const Stage* stages, size_t numStages, float* left, float* right, size_t numSamples) noexcept
{
    switch (numStages)
    {
        case 1: return runPass<1> (stages, left, right, numSamples);
        case 2: return runPass<2> (stages, left, right, numSamples);
        case 3: return runPass<3> (stages, left, right, numSamples);
        case 4: return runPass<4> (stages, left, right, numSamples);
        case 5: return runPass<5> (stages, left, right, numSamples);
        case 6: return runPass<6> (stages, left, right, numSamples);
        case 7: return runPass<7> (stages, left, right, numSamples);
        case 8: return runPass<8> (stages, left, right, numSamples);
        default: jassertfalse; return true;
    }
}
#endif
} // namespace

namespace
{
std::atomic<SVFilterCascade::Kernel> forcedKernel { SVFilterCascade::Kernel::automatic };

/** The kernel this build's vector code is: one source, compiled for the processor's SIMD. */
constexpr SVFilterCascade::Kernel vectorKernel()
{
   #if TESSARY_CASCADE_VECTOR && (defined (__aarch64__) || defined (_M_ARM64))
    return SVFilterCascade::Kernel::neon;
   #elif TESSARY_CASCADE_VECTOR
    return SVFilterCascade::Kernel::sse2;
   #else
    return SVFilterCascade::Kernel::plain;
   #endif
}
} // namespace

bool SVFilterCascade::isAvailable (Kernel kernel) noexcept
{
    return kernel == Kernel::automatic || kernel == Kernel::plain || kernel == vectorKernel();
}

void SVFilterCascade::setKernel (Kernel kernel) noexcept
{
    forcedKernel.store (kernel, std::memory_order_relaxed);
}

SVFilterCascade::Kernel SVFilterCascade::getActiveKernel() noexcept
{
    const auto forced = forcedKernel.load (std::memory_order_relaxed);
    if (forced == Kernel::automatic)
        return vectorKernel();
    return isAvailable (forced) ? forced : Kernel::plain;
}

bool SVFilterCascade::process (SVFilter<float>* const* filters, size_t numFilters,
                               const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    if (getActiveKernel() == Kernel::plain)
    {
        SampleGuard::silenceNonFinite (block);
        return processOneByOne (filters, numFilters, block);
    }

   #if TESSARY_CASCADE_VECTOR
    auto fits = numChannels >= 1 && numChannels <= 2;
    for (size_t i = 0; i < numFilters && fits; ++i)
        fits = filters[i]->getNumStateChannels() >= numChannels;

    if (! fits)
    {
        SampleGuard::silenceNonFinite (block);
        return processOneByOne (filters, numFilters, block);
    }

    Stage stages[maxStagesPerPass];
    size_t numStages = 0;
    auto statesFinite = true;
    auto* left = block.getChannelPointer (0);
    auto* right = numChannels > 1 ? block.getChannelPointer (1) : nullptr;

    for (size_t i = 0; i < numFilters; ++i)
    {
        auto* f = filters[i];
        if (f->isTransparent())
            continue;

        const auto k = (double) f->getGainFactor();
        const auto levels = f->getMixLevels();
        auto& st = stages[numStages++];
        st.g = Ops::expand (f->getG());
        st.twoR = Ops::expand (f->getTwoR());
        st.h = Ops::expand (f->getH());
        st.k = Ops::expand (k);
        st.kTwoR = Ops::expand (k * f->getTwoR());
        for (size_t l = 0; l < levels.size(); ++l)
            st.levels[l] = Ops::expand ((double) levels[l]);
        st.output = singleOutput (levels, f->getGainFactor());
        st.signIfKNotNegative = Ops::expand (std::signbit (k) ? 0.0 : -0.0);
        st.signIfKTwoRNegative = Ops::expand (std::signbit (k * f->getTwoR()) ? -0.0 : 0.0);
        st.filter = f;

        if (numStages == maxStagesPerPass)
        {
            statesFinite = runPass (stages, numStages, left, right, numSamples) && statesFinite;
            numStages = 0;
        }
    }

    if (numStages > 0)
        statesFinite = runPass (stages, numStages, left, right, numSamples) && statesFinite;
    return statesFinite;
   #else
    SampleGuard::silenceNonFinite (block);
    return processOneByOne (filters, numFilters, block);
   #endif
}

} // namespace tessary_dsp
