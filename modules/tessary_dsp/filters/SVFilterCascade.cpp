#include "CascadeSimd.h"

#include <variant>

namespace tessary_dsp
{
namespace cascade
{
/** Which single term a section outputs, when its mix levels select exactly one: a MixTerm, or
    none. */
enum class Output
{
    lowShelf = (int) MixTerm::lowShelf,
    bell = (int) MixTerm::bell,
    highShelf = (int) MixTerm::highShelf,
    lowPass = (int) MixTerm::lowPass,
    highPass = (int) MixTerm::highPass,
    mixed = (int) numMixTerms
};

/** One section's constants, as the pipelined kernels take them. */
struct Section
{
    double g, twoR, h, k, kTwoR;
    double signIfKNotNegative; // sign bit set when K carries no minus sign
    double signIfKTwoRNegative; // sign bit set when K*2R carries a minus sign
    double levels[numMixTerms]; // indexed by MixTerm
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

Output singleOutput (const std::array<float, numMixTerms>& levels, double k, double kTwoR) noexcept
{
    int chosen = -1;

    for (size_t i = 0; i < numMixTerms; ++i)
    {
        if (levels[i] == 1.0f && chosen < 0)
            chosen = (int) i;
        else if (levels[i] != 0.0f || std::signbit (levels[i]))
            return Output::mixed;
    }

    if (chosen < 0)
        return Output::mixed;

    // The pass outputs' zero-sign shortcut holds for K and K*2R exactly +0, as they are for
    // sections that never get a gain (and a Q below 1).
    const auto output = (Output) chosen;
    if ((output == Output::lowPass || output == Output::highPass) && (k != 0.0 || std::signbit (k) || std::signbit (kTwoR)))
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
    s.output = singleOutput (levels, k, s.kTwoR);
    s.signIfKNotNegative = std::signbit (k) ? 0.0 : -0.0;
    s.signIfKTwoRNegative = std::signbit (s.kTwoR) ? -0.0 : 0.0;
    s.filter = &f;
}
} // namespace

#if TESSARY_CASCADE_PAIRS
namespace cascade::pairs
{
using Simd = PairSimd;
 #include "CascadePipeline.h"
} // namespace cascade::pairs
#endif

#if TESSARY_CASCADE_AVX
TESSARY_BEGIN_TARGET ("avx")
namespace cascade::avx
{
 #include "CascadeAvxSimd.h"
using Simd = AvxSimd;
 #include "CascadePipeline.h"
} // namespace cascade::avx
TESSARY_END_TARGET

TESSARY_BEGIN_TARGET ("avx,avx2,avx512f,avx512vl")
namespace cascade::avx512
{
 #include "CascadeAvxSimd.h"
// AVX's code, with 32 registers: enough for the constants that sixteen cannot hold, and for
// every register's step side by side. (A third iteration between sections measured no faster
// at long blocks and slower at short ones, whose pipeline it makes longer to fill and drain.)
struct Simd : AvxSimd
{
    static constexpr bool inLockstep = true;
};
 #include "CascadePipeline.h"
} // namespace cascade::avx512
TESSARY_END_TARGET
#endif

namespace
{
std::atomic<SVFilterCascade::Kernel> forcedKernel { SVFilterCascade::Kernel::kAutomatic };

/** The widest registers the processor runs (the OS saving them included). Asked once,
    before any audio runs. */
enum class InstructionSet
{
    pairs,
    avx,
    avx512
};

const InstructionSet processorInstructions = [] {
#if TESSARY_CASCADE_AVX
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl"))
        return InstructionSet::avx512;
    if (__builtin_cpu_supports ("avx"))
        return InstructionSet::avx;
#endif
    return InstructionSet::pairs;
}();

/** The two-doubles kernel this build has: one source, compiled for the processor's SIMD. */
constexpr SVFilterCascade::Kernel pairKernel()
{
#if TESSARY_CASCADE_PAIRS && (defined(__aarch64__) || defined(_M_ARM64))
    return SVFilterCascade::Kernel::kNeon;
#elif TESSARY_CASCADE_PAIRS
    return SVFilterCascade::Kernel::kSse2;
#else
    return SVFilterCascade::Kernel::kPlain;
#endif
}
} // namespace

// Each kernel's packed group, or a stand-in where the build lacks the kernel.
#if TESSARY_CASCADE_PAIRS
using PairGroup = cascade::pairs::PackedGroup;
#else
struct PairGroup
{
};
#endif
#if TESSARY_CASCADE_AVX
using AvxGroup = cascade::avx::PackedGroup;
using Avx512Group = cascade::avx512::PackedGroup;
#else
struct AvxGroup
{
};
struct Avx512Group
{
};
#endif

/** A group of sections as a kernel takes them: described, then packed into its registers. What
    run() keeps from one block to the next, and process() works out afresh. */
struct SVFilterCascade::Memory
{
    // What the group was worked out from; automatic means it holds nothing to keep.
    Kernel kernel = Kernel::kAutomatic;
    size_t numFilters = 0;
    SVFilter<float>* filters[maxSectionsPerGroup] {};
    int position[maxSectionsPerGroup] {}; // each filter's place among the sections; -1: transparent

    Section sections[maxSectionsPerGroup];
    size_t numSections = 0;

    // The registers of the kernel in use: another kernel's group takes their place.
    std::variant<std::monostate, PairGroup, AvxGroup, Avx512Group> packed;

    /** Calls `use` with the kernel's packed group, made if another kernel's was there; false
        when the build has no such kernel. */
    template <typename Use>
    bool withGroupOf (Kernel k, Use&& use) noexcept
    {
        switch (k)
        {
#if TESSARY_CASCADE_AVX
            case Kernel::kAvx:    use (groupOf<AvxGroup>()); return true;
            case Kernel::kAvx512: use (groupOf<Avx512Group>()); return true;
#endif
#if TESSARY_CASCADE_PAIRS
            case Kernel::kSse2:
            case Kernel::kNeon: use (groupOf<PairGroup>()); return true;
#endif
            default: return false;
        }
    }

    template <typename Group>
    Group& groupOf() noexcept
    {
        auto* held = std::get_if<Group> (&packed);
        return held != nullptr ? *held : packed.emplace<Group>();
    }

    /** Whether it holds a group packed for this kernel from these filters, whatever their
        settings have become since. */
    bool holdsGroupOf (Kernel k, SVFilter<float>* const* f, size_t n) const noexcept
    {
        if (k != kernel || n != numFilters)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (f[i] != filters[i])
                return false;
        return true;
    }

    /** Brings the group up to date with the filters whose settings changed, as long as the
        same ones are active: describes those again and packs only their registers, which is
        what a moving parameter needs every block. False when a filter became transparent or
        stopped being so: then the group must be worked out afresh. */
    bool refresh (SVFilter<float>* const* f) noexcept
    {
        auto changed = 0u;
        for (size_t i = 0; i < numFilters; ++i)
        {
            if (! f[i]->takeSettingsChange())
                continue;
            if (f[i]->isTransparent() != (position[i] < 0))
                return false;
            if (position[i] >= 0)
            {
                describe (sections[position[i]], *f[i]);
                changed |= 1u << position[i];
            }
        }

        if (changed != 0)
            withGroupOf (kernel, [&] (auto& group) { group.repack (sections, numSections, changed); });
        return true;
    }

    /** Remembers that the group now packed is these filters' as they are set now. */
    void keepFor (Kernel k, SVFilter<float>* const* f, size_t n) noexcept
    {
        jassert (n <= maxSectionsPerGroup);
        kernel = k;
        numFilters = n;
        auto place = 0;
        for (size_t i = 0; i < n; ++i)
        {
            filters[i] = f[i];
            f[i]->takeSettingsChange();
            position[i] = f[i]->isTransparent() ? -1 : place++;
        }
    }

    /** Packs the described sections for the kernel and runs them over the block. */
    bool packAndRun (Kernel k, float* left, float* right, size_t numSamples) noexcept
    {
        auto statesFinite = true;
        withGroupOf (k, [&] (auto& group) {
            group.pack (sections, numSections);
            statesFinite = group.run (sections, numSections, left, right, numSamples);
        });
        return statesFinite;
    }

    /** Runs the sections packed the last time. */
    bool runPacked (float* left, float* right, size_t numSamples) noexcept
    {
        auto statesFinite = true;
        withGroupOf (kernel, [&] (auto& group) { statesFinite = group.run (sections, numSections, left, right, numSamples); });
        return statesFinite;
    }
};

SVFilterCascade::SVFilterCascade() : memory (std::make_unique<Memory>()) {}
SVFilterCascade::~SVFilterCascade() = default;

bool SVFilterCascade::isAvailable (Kernel kernel) noexcept
{
    if (kernel == Kernel::kAvx)
        return processorInstructions != InstructionSet::pairs;
    if (kernel == Kernel::kAvx512)
        return processorInstructions == InstructionSet::avx512;
    return kernel == Kernel::kAutomatic || kernel == Kernel::kPlain || kernel == pairKernel();
}

void SVFilterCascade::setKernel (Kernel kernel) noexcept
{
    forcedKernel.store (kernel, std::memory_order_relaxed);
}

SVFilterCascade::Kernel SVFilterCascade::getActiveKernel() noexcept
{
    const auto forced = forcedKernel.load (std::memory_order_relaxed);
    if (forced == Kernel::kAutomatic)
        return processorInstructions == InstructionSet::avx512 ? Kernel::kAvx512
            : processorInstructions == InstructionSet::avx     ? Kernel::kAvx
                                                               : pairKernel();
    return isAvailable (forced) ? forced : Kernel::kPlain;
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

    // getActiveKernel() answers plain where the build or the processor lacks a pipeline.
    auto fits = kernel != Kernel::kPlain && numChannels >= 1 && numChannels <= 2;
    for (size_t i = 0; i < numFilters && fits; ++i)
        fits = filters[i]->getNumStateChannels() >= numChannels;

    if (! fits)
    {
        SampleGuard::silenceNonFinite (block);
        return processOneByOne (filters, numFilters, block);
    }

    auto* left = block.getChannelPointer (0);
    auto* right = numChannels > 1 ? block.getChannelPointer (1) : nullptr;

    if (keep && memory.holdsGroupOf (kernel, filters, numFilters) && memory.refresh (filters))
        return memory.numSections == 0 || memory.runPacked (left, right, numSamples);

    memory.kernel = Kernel::kAutomatic;
    auto statesFinite = true;
    auto numGroups = 0;
    memory.numSections = 0;

    for (size_t i = 0; i < numFilters; ++i)
    {
        if (filters[i]->isTransparent())
            continue;

        if (memory.numSections == maxSectionsPerGroup)
        {
            statesFinite = memory.packAndRun (kernel, left, right, numSamples) && statesFinite;
            memory.numSections = 0;
            ++numGroups;
        }
        describe (memory.sections[memory.numSections++], *filters[i]);
    }

    if (memory.numSections > 0)
    {
        statesFinite = memory.packAndRun (kernel, left, right, numSamples) && statesFinite;
        ++numGroups;
    }

    // One group (or none) is the whole chain: the next call may run it as it is packed.
    if (keep && numGroups <= 1 && numFilters <= maxSectionsPerGroup)
        memory.keepFor (kernel, filters, numFilters);
    return statesFinite;
}

} // namespace tessary_dsp
