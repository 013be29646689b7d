#pragma once

namespace tessary_dsp
{
/** Finds and silences samples that are NaN or infinite.

    A recursive filter never recovers from one such sample: it lands in the feedback states
    and every later output is NaN. These scans let a processor keep them out cheaply: the
    check is one pass of integer operations that vectorises, and the repair pass only runs
    on the rare block that needs it.
*/
class SampleGuard
{
public:
    /** True when none of the numSamples samples is NaN or infinite. */
    static bool allFinite (const float* samples, size_t numSamples) noexcept;

    /** Replaces every NaN or infinite sample by +0, leaving the others untouched.
        Returns how many samples were replaced. */
    static size_t silenceNonFinite (float* samples, size_t numSamples) noexcept;

    /** The largest magnitude among the samples, as a peak meter reads it, in the same pass
        that checks them: false when one is NaN or infinite (the peak is then not meaningful). */
    static bool findMagnitude (const float* samples, size_t numSamples, float& magnitude) noexcept;

    /** Checks every channel of the block and silences what is not finite.
        Returns how many samples were replaced, over all channels. */
    static size_t silenceNonFinite (const juce::dsp::AudioBlock<float>& block) noexcept;
};

} // namespace tessary_dsp
