#include "CascadeLanes.h"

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

// Which single term a section outputs, when its mix levels select exactly one.
enum class Output
{
    lowShelf,
    bell,
    highShelf,
    lowPass,
    highPass,
    mixed
};

/** One section's constants, as the pipelined kernels take them. */
struct Section
{
    double g, twoR, h, k, kTwoR;
    double signIfKNotNegative; // sign bit set when K carries no minus sign
    double signIfKTwoRNegative; // sign bit set when K*2R carries a minus sign
    double levels[5]; // low shelf, bell, high shelf, low-pass, high-pass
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

    // The pass outputs' zero-sign shortcut relies on K being exactly +0, as it is for
    // sections that never get a gain.
    const auto output = (Output) chosen;
    if ((output == Output::lowPass || output == Output::highPass) && (k != 0.0f || std::signbit (k)))
        return Output::mixed;

    return output;
}

/** Fills in place: a copy of the whole record, just written field by field, would wait for
    the stores to land before it could be read back. */
void describe (Section& s, SVFilter<float>& f) noexcept
{
    const auto k = (double) f.getGainFactor();
    const auto levels = f.getMixLevels();
    s.g = f.getG();
    s.twoR = f.getTwoR();
    s.h = f.getH();
    s.k = k;
    s.kTwoR = k * f.getTwoR();
    for (size_t l = 0; l < levels.size(); ++l)
        s.levels[l] = (double) levels[l];
    s.output = singleOutput (levels, f.getGainFactor());
    s.signIfKNotNegative = std::signbit (k) ? 0.0 : -0.0;
    s.signIfKTwoRNegative = std::signbit (k * f.getTwoR()) ? -0.0 : 0.0;
    s.filter = &f;
}
} // namespace

#if TESSARY_CASCADE_PAIRS
namespace cascade::pairs
{
namespace
{
using Lanes = PairLanes;
 #include "CascadePipeline.h"
} // namespace
} // namespace cascade::pairs
#endif

#if TESSARY_CASCADE_AVX
TESSARY_BEGIN_TARGET ("avx")
namespace cascade::avx
{
namespace
{
 #include "CascadeAvxLanes.h"
using Lanes = AvxLanes;
 #include "CascadePipeline.h"
} // namespace
} // namespace cascade::avx
TESSARY_END_TARGET

TESSARY_BEGIN_TARGET ("avx,avx2,avx512f,avx512vl")
namespace cascade::avx512
{
namespace
{
 #include "CascadeAvxLanes.h"
// AVX's code, with 32 registers: enough for the constants that sixteen cannot hold, and for
// every register's step side by side. (A third iteration between sections measured no faster
// at long blocks and slower at short ones, whose pipeline it makes longer to fill and drain.)
struct Lanes : AvxLanes
{
    static constexpr bool inLockstep = true;
};
 #include "CascadePipeline.h"
} // namespace
} // namespace cascade::avx512
TESSARY_END_TARGET
#endif

namespace
{
std::atomic<SVFilterCascade::Kernel> forcedKernel { SVFilterCascade::Kernel::automatic };

using PassRunner = bool (*) (const Section*, size_t, float*, float*, size_t) noexcept;

/** The widest registers the processor runs (the OS saving them included). Asked once,
    before any audio runs. */
enum class Registers
{
    pairs,
    avx,
    avx512
};

const Registers processorRegisters = [] {
#if TESSARY_CASCADE_AVX
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl"))
        return Registers::avx512;
    if (__builtin_cpu_supports ("avx"))
        return Registers::avx;
#endif
    return Registers::pairs;
}();

/** The two-doubles kernel this build has: one source, compiled for the processor's SIMD. */
constexpr SVFilterCascade::Kernel pairKernel()
{
#if TESSARY_CASCADE_PAIRS && (defined(__aarch64__) || defined(_M_ARM64))
    return SVFilterCascade::Kernel::neon;
#elif TESSARY_CASCADE_PAIRS
    return SVFilterCascade::Kernel::sse2;
#else
    return SVFilterCascade::Kernel::plain;
#endif
}

PassRunner passRunnerFor (SVFilterCascade::Kernel kernel) noexcept
{
    switch (kernel)
    {
#if TESSARY_CASCADE_AVX
        case SVFilterCascade::Kernel::avx:    return cascade::avx::runPass;
        case SVFilterCascade::Kernel::avx512: return cascade::avx512::runPass;
#endif
#if TESSARY_CASCADE_PAIRS
        case SVFilterCascade::Kernel::sse2:
        case SVFilterCascade::Kernel::neon: return cascade::pairs::runPass;
#endif
        default: return nullptr;
    }
}
} // namespace

bool SVFilterCascade::isAvailable (Kernel kernel) noexcept
{
    if (kernel == Kernel::avx)
        return processorRegisters != Registers::pairs;
    if (kernel == Kernel::avx512)
        return processorRegisters == Registers::avx512;
    return kernel == Kernel::automatic || kernel == Kernel::plain || kernel == pairKernel();
}

void SVFilterCascade::setKernel (Kernel kernel) noexcept
{
    forcedKernel.store (kernel, std::memory_order_relaxed);
}

SVFilterCascade::Kernel SVFilterCascade::getActiveKernel() noexcept
{
    const auto forced = forcedKernel.load (std::memory_order_relaxed);
    if (forced == Kernel::automatic)
        return processorRegisters == Registers::avx512 ? Kernel::avx512
            : processorRegisters == Registers::avx     ? Kernel::avx
                                                       : pairKernel();
    return isAvailable (forced) ? forced : Kernel::plain;
}

bool SVFilterCascade::process (SVFilter<float>* const* filters, size_t numFilters,
                               const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();
    const auto runPass = passRunnerFor (getActiveKernel());

    auto fits = runPass != nullptr && numChannels >= 1 && numChannels <= 2;
    for (size_t i = 0; i < numFilters && fits; ++i)
        fits = filters[i]->getNumStateChannels() >= numChannels;

    if (! fits)
    {
        SampleGuard::silenceNonFinite (block);
        return processOneByOne (filters, numFilters, block);
    }

    Section sections[maxStagesPerPass];
    size_t numSections = 0;
    auto statesFinite = true;
    auto* left = block.getChannelPointer (0);
    auto* right = numChannels > 1 ? block.getChannelPointer (1) : nullptr;

    for (size_t i = 0; i < numFilters; ++i)
    {
        if (filters[i]->isTransparent())
            continue;

        describe (sections[numSections++], *filters[i]);
        if (numSections == maxStagesPerPass)
        {
            statesFinite = runPass (sections, numSections, left, right, numSamples) && statesFinite;
            numSections = 0;
        }
    }

    if (numSections > 0)
        statesFinite = runPass (sections, numSections, left, right, numSamples) && statesFinite;
    return statesFinite;
}

} // namespace tessary_dsp
