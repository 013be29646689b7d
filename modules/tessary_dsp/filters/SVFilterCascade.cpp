#include "CascadeLanes.h"

namespace tessary_dsp
{
namespace cascade
{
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
} // namespace cascade

namespace
{
using cascade::Output;
using cascade::Section;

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

/** Calls `use` with a null pointer to the kernel's PackedPass type, which the kernels declare
    each in their own namespace; false when the kernel has none in this build. */
template <typename Use>
bool withPassType (SVFilterCascade::Kernel kernel, Use&& use) noexcept
{
    switch (kernel)
    {
#if TESSARY_CASCADE_AVX
        case SVFilterCascade::Kernel::avx:    use ((cascade::avx::PackedPass*) nullptr); return true;
        case SVFilterCascade::Kernel::avx512: use ((cascade::avx512::PackedPass*) nullptr); return true;
#endif
#if TESSARY_CASCADE_PAIRS
        case SVFilterCascade::Kernel::sse2:
        case SVFilterCascade::Kernel::neon: use ((cascade::pairs::PackedPass*) nullptr); return true;
#endif
        default: return false;
    }
}

constexpr size_t largestPackedPass()
{
    size_t bytes = 1;
#if TESSARY_CASCADE_PAIRS
    bytes = std::max (bytes, sizeof (cascade::pairs::PackedPass));
#endif
#if TESSARY_CASCADE_AVX
    bytes = std::max ({ bytes, sizeof (cascade::avx::PackedPass), sizeof (cascade::avx512::PackedPass) });
#endif
    return bytes;
}
} // namespace

/** One pass's sections as a kernel takes them: described, then packed into its registers. */
struct SVFilterCascade::Memory
{
    // What the pass was worked out from; automatic means it holds nothing to keep.
    Kernel kernel = Kernel::automatic;
    size_t numFilters = 0;
    SVFilter<float>* filters[maxStagesPerPass] {};
    juce::uint64 versions[maxStagesPerPass] {};

    int position[maxStagesPerPass] {}; // each filter's place among the sections; -1: transparent

    Section sections[maxStagesPerPass];
    size_t numSections = 0;
    alignas (64) unsigned char packed[largestPackedPass()]; // the kernel's PackedPass

    template <typename Pass>
    Pass& packedAs() noexcept
    {
        return *std::launder (reinterpret_cast<Pass*> (packed));
    }

    /** Whether it holds a pass packed for this kernel from these filters, whatever their
        settings have become since. */
    bool holdsPassOf (Kernel k, SVFilter<float>* const* f, size_t n) const noexcept
    {
        if (k != kernel || n != numFilters)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (f[i] != filters[i])
                return false;
        return true;
    }

    /** Brings the pass up to date with the filters whose settings changed, as long as the
        same ones are active: describes those again and packs only their registers, which is
        what a moving parameter needs every block. False when a filter became transparent or
        stopped being so: then the pass must be worked out afresh. */
    bool refresh (SVFilter<float>* const* f) noexcept
    {
        auto changed = 0u;
        for (size_t i = 0; i < numFilters; ++i)
        {
            if (f[i]->getSettingsVersion() == versions[i])
                continue;
            if (f[i]->isTransparent() != (position[i] < 0))
                return false;
            versions[i] = f[i]->getSettingsVersion();
            if (position[i] >= 0)
            {
                describe (sections[position[i]], *f[i]);
                changed |= 1u << position[i];
            }
        }

        if (changed != 0)
            withPassType (kernel, [&] (auto* type) {
                using Pass = std::remove_pointer_t<decltype (type)>;
                packedAs<Pass>().repack (sections, numSections, changed);
            });
        return true;
    }

    void keepFor (Kernel k, SVFilter<float>* const* f, size_t n) noexcept
    {
        jassert (n <= maxStagesPerPass);
        kernel = k;
        numFilters = n;
        auto place = 0;
        for (size_t i = 0; i < n; ++i)
        {
            filters[i] = f[i];
            versions[i] = f[i]->getSettingsVersion();
            position[i] = f[i]->isTransparent() ? -1 : place++;
        }
    }

    /** Packs the described sections for the kernel and runs them over the block. */
    bool packAndRun (Kernel k, float* left, float* right, size_t numSamples) noexcept
    {
        auto statesFinite = true;
        withPassType (k, [&] (auto* type) {
            using Pass = std::remove_pointer_t<decltype (type)>;
            auto& pass = *new (packed) Pass;
            pass.pack (sections, numSections);
            statesFinite = pass.run (sections, numSections, left, right, numSamples);
        });
        return statesFinite;
    }

    /** Runs the sections packed the last time. */
    bool runPacked (float* left, float* right, size_t numSamples) noexcept
    {
        auto statesFinite = true;
        withPassType (kernel, [&] (auto* type) {
            using Pass = std::remove_pointer_t<decltype (type)>;
            statesFinite = packedAs<Pass>().run (sections, numSections, left, right, numSamples);
        });
        return statesFinite;
    }
};

SVFilterCascade::SVFilterCascade() : memory (std::make_unique<Memory>()) {}
SVFilterCascade::~SVFilterCascade() = default;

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
    Memory scratch;
    return processWith (scratch, false, filters, numFilters, block);
}

bool SVFilterCascade::run (SVFilter<float>* const* filters, size_t numFilters, const juce::dsp::AudioBlock<float>& block) noexcept
{
    return processWith (*memory, true, filters, numFilters, block);
}

bool SVFilterCascade::processWith (Memory& memory, bool keep, SVFilter<float>* const* filters, size_t numFilters,
                                   const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();
    const auto kernel = getActiveKernel();

    auto fits = withPassType (kernel, [] (auto*) {}) && numChannels >= 1 && numChannels <= 2;
    for (size_t i = 0; i < numFilters && fits; ++i)
        fits = filters[i]->getNumStateChannels() >= numChannels;

    if (! fits)
    {
        SampleGuard::silenceNonFinite (block);
        return processOneByOne (filters, numFilters, block);
    }

    auto* left = block.getChannelPointer (0);
    auto* right = numChannels > 1 ? block.getChannelPointer (1) : nullptr;

    if (keep && memory.holdsPassOf (kernel, filters, numFilters) && memory.refresh (filters))
        return memory.numSections == 0 || memory.runPacked (left, right, numSamples);

    memory.kernel = Kernel::automatic;
    auto statesFinite = true;
    auto numPasses = 0;
    memory.numSections = 0;

    for (size_t i = 0; i < numFilters; ++i)
    {
        if (filters[i]->isTransparent())
            continue;

        if (memory.numSections == maxStagesPerPass)
        {
            statesFinite = memory.packAndRun (kernel, left, right, numSamples) && statesFinite;
            memory.numSections = 0;
            ++numPasses;
        }
        describe (memory.sections[memory.numSections++], *filters[i]);
    }

    if (memory.numSections > 0)
    {
        statesFinite = memory.packAndRun (kernel, left, right, numSamples) && statesFinite;
        ++numPasses;
    }

    // One pass (or none) is the whole chain: the next call may run it as it is packed.
    if (keep && numPasses <= 1 && numFilters <= maxStagesPerPass)
        memory.keepFor (kernel, filters, numFilters);
    return statesFinite;
}

} // namespace tessary_dsp
