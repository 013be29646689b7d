#pragma once

namespace tessary_dsp
{
/** Runs a series of SVFilter sections over a mono or stereo block, every sample through all of
    them before the next.

    The result is bit for bit what calling each section's process() in turn gives, narrowing to
    float between sections included: only the order of the work changes. Every sample goes
    through all active sections while it is in registers, with both channels side by side, so
    the sections' long feedback chains overlap instead of running one after the other.
    Transparent sections are left out and keep their states, exactly as process() would.

    An input sample that is NaN or infinite is taken as silence (replaced by +0 in the block)
    whenever a section runs: in the feedback it would make every later sample NaN. It shows in
    the states the kernels check anyway, so finding one adds no check; what it costs is a copy
    of each chunk's input, kept so that a chunk can run again without it.
*/
class SVFilterCascade
{
public:
    /** Allocates what run() keeps between blocks: construct it before audio runs. */
    SVFilterCascade();
    ~SVFilterCascade();

    /** Runs the sections over the block in place. Returns false when a section is left with
        a state that is not finite (an enormous input overflowed it), so that the caller can
        start the sections afresh; checking costs nothing while all is well. */
    static bool process (SVFilter<float>* const* filters, size_t numFilters,
                         const juce::dsp::AudioBlock<float>& block) noexcept;

    /** The same as process(), for a caller that runs the same filters block after block: the
        sections' constants, packed into the kernel's registers, are kept from one call to the
        next, and worked out again only for the filters whose settings changed
        (SVFilter::takeSettingsChange: this cascade takes each filter's changes, so a filter
        belongs to one cascade that runs it). Kept for one group of sections
        (maxSectionsPerGroup); a longer chain works them out every call. One thread at a
        time. */
    bool run (SVFilter<float>* const* filters, size_t numFilters, const juce::dsp::AudioBlock<float>& block) noexcept;

    /** The ways the cascade can run, all giving the same bits. */
    enum class Kernel
    {
        kAutomatic, // the widest this build has that the processor runs, chosen at run time
        kPlain,     // each section's own process(), one after the other
        kSse2,      // both channels of a section in one 128-bit register, sections pipelined (x86-64;
                    // not in a build for AVX2, where JUCE's SIMD layer is four doubles wide)
        kNeon,      // the same on arm64: one source, JUCE's SIMD layer
        kAvx,       // two sections in one 256-bit register (x86-64 processors that have AVX)
        kAvx512     // the same with AVX-512's 32 registers, which hold the whole pipeline
    };

    /** Forces a kernel, for tests and benchmarks; automatic restores the choice by processor.
        A kernel the build lacks falls back to plain. Set it while no audio runs. */
    static void setKernel (Kernel kernel) noexcept;

    /** The kernel process() uses now. */
    static Kernel getActiveKernel() noexcept;

    /** Whether this build and processor can run the kernel. */
    static bool isAvailable (Kernel kernel) noexcept;

    /** More sections than this are run as several groups, one after the other. Six, the
        equaliser's own chain: each count up to it is compiled once per kernel. */
    static constexpr size_t maxSectionsPerGroup = 6;

private:
    struct Memory;
    std::unique_ptr<Memory> memory;

    static bool processWith (Memory&, bool keep, SVFilter<float>* const* filters, size_t numFilters,
                             const juce::dsp::AudioBlock<float>& block) noexcept;

    JUCE_DECLARE_NON_COPYABLE (SVFilterCascade)
};

} // namespace tessary_dsp
