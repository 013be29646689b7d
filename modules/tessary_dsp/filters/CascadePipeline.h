// The pipelined cascade, written once for every kind of register. SVFilterCascade.cpp includes
// this file once per instruction set, inside that set's own namespace, after declaring the
// `Simd` type it runs on, and for AVX with the compiler targeting AVX. So there is no include
// guard. A template would not do: GCC and Clang compile a template for the instruction sets of
// the place it is written, and refuse to inline AVX's operations into it; a source file
// compiled with -mavx would hand its AVX copies of shared inline functions (JUCE's, the
// standard library's) to callers on any processor.
//
// A register holds Simd::sectionsPerRegister sections side by side, each as a left/right pair.
// In one iteration, section k works on sample i - k * stagger: the sections' feedback chains
// never wait for each other, and each output has `stagger` iterations to travel to the next
// section before that section needs it. Every section still sees exactly the samples, in the
// order, that it would see on its own, and runs the filter's own formula (SVFilterFormula.h)
// on them, so the result is the same bits.

namespace svf
{
#include "SVFilterFormula.h"
} // namespace svf

using V = Simd::V;

/** One register's worth of section constants, each spread over its section's two lanes. */
struct PackedRegister
{
    static constexpr int perRegister = Simd::sectionsPerRegister;

    V g, twoR, h, k, kTwoR;
    V signIfKNotNegative, signIfKTwoRNegative;
    V levels[numMixTerms];
    V lanesOf[perRegister]; // all bits set in the lanes of that section
    Output outputs[perRegister];

    // When the sections differ in output but are all shelves and bells, or all pass filters,
    // one shortcut serves them all, steered per lane:
    V outputsHp, outputsBp; // all bits set where the term is hp (high shelf or high-pass), bp (bell)
    V termGain;             // K for shelves, K*2R for bells
    V bellSign;             // sign bit set for bells, whose zero sign does not depend on bp

    /** How the register's outputs are worked out from the step's terms. */
    enum class OutputRule
    {
        kOneOutput,  // every section outputs the same term
        kGainTerms,  // shelves and bells
        kPassTerms,  // high-passes and low-passes
        kPerSection  // each section its own, blended
    };
    OutputRule outputRule;

    /** Packs `count` sections; places past them hold a section that stays finite and quiet,
        whose work is thrown away. */
    void pack (const Section* sections, int count) noexcept
    {
        static constexpr Section padding = [] {
            Section quiet {}; // every constant 0 but h, which keeps the states at 0
            quiet.h = 1.0;
            quiet.output = Output::mixed;
            return quiet;
        }();
        const Section* placed[perRegister];

        for (int t = 0; t < perRegister; ++t)
        {
            placed[t] = t < count ? sections + t : &padding;
            // Padding takes the first section's output, so the register needs no rule of its own.
            outputs[t] = t < count ? sections[t].output : outputs[0];

            double mask[2 * perRegister] = {};
            mask[2 * t] = mask[2 * t + 1] = allBitsSet();
            lanesOf[t] = Simd::fromDoubles (mask);
        }

        outputRule = OutputRule::kOneOutput;
        for (int t = 1; t < perRegister; ++t)
            if (outputs[t] != outputs[0])
                outputRule = OutputRule::kPerSection;
        if (outputRule == OutputRule::kPerSection)
        {
            auto gains = true, passes = true;
            for (int t = 0; t < perRegister; ++t)
            {
                gains = gains && (outputs[t] == Output::lowShelf || outputs[t] == Output::bell || outputs[t] == Output::highShelf);
                passes = passes && (outputs[t] == Output::lowPass || outputs[t] == Output::highPass);
            }
            outputRule = gains ? OutputRule::kGainTerms : passes ? OutputRule::kPassTerms
                                                                 : OutputRule::kPerSection;
        }

        g = spread (placed, &Section::g);
        twoR = spread (placed, &Section::twoR);
        h = spread (placed, &Section::h);
        k = spread (placed, &Section::k);
        kTwoR = spread (placed, &Section::kTwoR);
        signIfKNotNegative = spread (placed, &Section::signIfKNotNegative);
        signIfKTwoRNegative = spread (placed, &Section::signIfKTwoRNegative);

        // What only some rules read is packed only for them: packing runs on every change of settings.
        outputsHp = outputsBp = termGain = bellSign = Simd::expand (0.0);
        if (outputRule == OutputRule::kGainTerms || outputRule == OutputRule::kPassTerms)
        {
            double hpMask[2 * perRegister], bpMask[2 * perRegister], gain[2 * perRegister], sign[2 * perRegister];
            for (int t = 0; t < perRegister; ++t)
            {
                const auto o = outputs[t];
                const auto bell = o == Output::bell;
                hpMask[2 * t] = hpMask[2 * t + 1] = (o == Output::highShelf || o == Output::highPass) ? allBitsSet() : 0.0;
                bpMask[2 * t] = bpMask[2 * t + 1] = bell ? allBitsSet() : 0.0;
                gain[2 * t] = gain[2 * t + 1] = bell ? placed[t]->kTwoR : placed[t]->k;
                sign[2 * t] = sign[2 * t + 1] = bell ? -0.0 : 0.0;
            }
            outputsHp = Simd::fromDoubles (hpMask);
            outputsBp = Simd::fromDoubles (bpMask);
            termGain = Simd::fromDoubles (gain);
            bellSign = Simd::fromDoubles (sign);
        }

        auto mixed = false;
        for (int t = 0; t < perRegister; ++t)
            mixed = mixed || outputs[t] == Output::mixed;
        for (size_t l = 0; l < numMixTerms; ++l)
        {
            levels[l] = Simd::expand (0.0);
            if (! mixed)
                continue;
            double values[2 * perRegister];
            for (int t = 0; t < perRegister; ++t)
                values[2 * t] = values[2 * t + 1] = placed[t]->levels[l];
            levels[l] = Simd::fromDoubles (values);
        }
    }

private:
    // Built from scalars, not loaded from an array just written: that load would wait for
    // the stores to land.
    static V spread (const Section* const* placed, double Section::* field) noexcept
    {
        double values[2 * perRegister];
        for (int t = 0; t < perRegister; ++t)
            values[2 * t] = values[2 * t + 1] = placed[t]->*field;
        return Simd::fromDoubles (values);
    }
};

using Terms = svf::Terms<Simd>;

/** The output of sections that all output `output`, from their input and the step's terms. */
forcedinline V outputOf (Output output, const PackedRegister& r, V x, const Terms& t) noexcept
{
    using svf::GainTerm;
    switch (output)
    {
        case Output::lowShelf:  return svf::oneGainTerm<GainTerm::shelf, Simd> (x, r.k, t.lp, t, r.signIfKNotNegative, r.signIfKTwoRNegative);
        case Output::highShelf: return svf::oneGainTerm<GainTerm::shelf, Simd> (x, r.k, t.hp, t, r.signIfKNotNegative, r.signIfKTwoRNegative);
        case Output::bell:      return svf::oneGainTerm<GainTerm::bell, Simd> (x, r.kTwoR, t.bp, t, r.signIfKNotNegative, r.signIfKTwoRNegative);
        case Output::lowPass:   return svf::onePassTerm<Simd> (x, t.lp, t.hp, t);
        case Output::highPass:  return svf::onePassTerm<Simd> (x, t.hp, t.lp, t);
        case Output::mixed:
        default:                return svf::mix<Simd> (r.levels, r.k, r.kTwoR, x, t);
    }
}

/** The output of every section in a register. */
forcedinline V outputFor (const PackedRegister& r, V x, const Terms& t) noexcept
{
    switch (r.outputRule)
    {
        case PackedRegister::OutputRule::kOneOutput:
            return outputOf (r.outputs[0], r, x, t);
        case PackedRegister::OutputRule::kGainTerms:
        {
            const auto term = Simd::select (r.outputsHp, t.hp, Simd::select (r.outputsBp, t.bp, t.lp));
            return svf::oneGainTerm<svf::GainTerm::steered, Simd> (x, r.termGain, term, t, r.signIfKNotNegative, r.signIfKTwoRNegative,
                                                                   r.bellSign);
        }
        case PackedRegister::OutputRule::kPassTerms:
            return svf::onePassTerm<Simd> (x, Simd::select (r.outputsHp, t.hp, t.lp), Simd::select (r.outputsHp, t.lp, t.hp), t);
        case PackedRegister::OutputRule::kPerSection:
        default:
        {
            auto y = outputOf (r.outputs[0], r, x, t);
            for (int n = 1; n < PackedRegister::perRegister; ++n)
                if (r.outputs[n] != r.outputs[0])
                    y = Simd::select (r.lanesOf[n], outputOf (r.outputs[n], r, x, t), y);
            return y;
        }
    }
}

/** One sample through every section of `count` consecutive registers: updates their states
    from the inputs `x` and returns their outputs, narrowed, in `y`. */
template <int count>
forcedinline void stepAndNarrow (const PackedRegister* regs, const V* x, V* s1, V* s2, Simd::Handed* y) noexcept
{
    Terms terms[count];
    svf::step<Simd, count> (regs, x, s1, s2, terms);

    // Narrowed between sections, exactly as one section after another would hand it on.
    TESSARY_FOR_EACH_UNIT (n, count)
    y[n] = Simd::narrow (outputFor (regs[n], x[n], terms[n]));
}

/** N sections over at most one chunk, with section k on sample i - k * stagger. */
template <int N>
struct Pipeline
{
    static constexpr int perRegister = Simd::sectionsPerRegister;
    static constexpr int numRegisters = (N + perRegister - 1) / perRegister;
    static constexpr int stagger = Simd::stagger;
    static constexpr int lastSectionSlot = (N - 1) % perRegister; // the last section's place in its register

    struct State
    {
        V s1[numRegisters], s2[numRegisters];
        Simd::Handed handed[stagger][numRegisters]; // each register's outputs of the last `stagger` iterations
    };

    template <int value>
    using Known = std::integral_constant<int, value>;
    using RegisterIndices = std::make_integer_sequence<int, numRegisters>;
    using Slots = std::make_integer_sequence<int, stagger>;

    /** Register j's input in iteration i: the block's sample pair for the first register
        (silence once the first section has had its last sample), else what the register
        before it handed on. */
    template <int slot, int j>
    static forcedinline V inputOf (const State& s, const float* left, const float* right, size_t i, bool firstIsBusy) noexcept
    {
        if constexpr (j == 0)
            return Simd::firstInput (firstIsBusy ? Simd::loadPair (left, right, i) : Simd::silentPair(), s.handed[slot][0]);
        else
            return Simd::handOn (s.handed[slot][j - 1], s.handed[slot][j]);
    }

    /** Keeps register j's outputs of iteration i for the register after it; the last
        register's last section stores its output, that of the sample (N - 1) * stagger
        iterations before. */
    template <int slot, int j>
    static forcedinline void handOver (State& s, float* left, float* right, size_t i, Simd::Handed y, bool lastIsBusy) noexcept
    {
        s.handed[slot][j] = y;
        if (j == numRegisters - 1 && lastIsBusy)
            Simd::storePair<lastSectionSlot> (left, right, i - (size_t) ((N - 1) * stagger), y);
    }

    /** Register j's part of iteration i, in which sections lo to hi have a sample; the others
        keep their states. `lo` and `hi` are Known<> values wherever the busy sections are
        known when compiling (filling, draining and running a chunk): then no lane mask is
        worked out and nothing branches on them. */
    template <int slot, int j, typename Lo, typename Hi>
    static forcedinline void stepRegister (const PackedRegister* regs, State& s, float* left, float* right, size_t i, Lo lo,
                                           Hi hi) noexcept
    {
        constexpr int first = j * perRegister, last = std::min (N, first + perRegister) - 1;
        if (last < lo || first > hi)
            return;

        auto x = inputOf<slot, j> (s, left, right, i, lo == 0);

        // Worked out at run time, the lanes are masked whether all are busy or not: one copy of
        // the step is enough where the iterations are few.
        constexpr auto busyKnown = ! std::is_same_v<Lo, int>;
        Simd::Handed y;
        if (busyKnown && first >= lo && last <= hi)
        {
            stepAndNarrow<1> (regs + j, &x, s.s1 + j, s.s2 + j, &y);
        }
        else
        {
            auto mask = V {};
            for (int t = std::max ((int) lo, first); t <= std::min ((int) hi, last); ++t)
                mask = Simd::bit_or (mask, regs[j].lanesOf[t - first]);
            auto s1 = s.s1[j], s2 = s.s2[j];
            stepAndNarrow<1> (regs + j, &x, &s1, &s2, &y);
            s.s1[j] = Simd::select (mask, s1, s.s1[j]);
            s.s2[j] = Simd::select (mask, s2, s.s2[j]);
        }
        handOver<slot, j> (s, left, right, i, y, hi == N - 1);
    }

    /** Iteration i, register after register: the last first, so each reads what its
        predecessor handed on `stagger` iterations ago before that slot is refilled. */
    template <int slot, typename Lo, typename Hi, int... j>
    static forcedinline void iterate (const PackedRegister* regs, State& s, float* left, float* right, size_t i, Lo lo, Hi hi,
                                      std::integer_sequence<int, j...>) noexcept
    {
        (stepRegister<slot, numRegisters - 1 - j> (regs, s, left, right, i, lo, hi), ...);
    }

    /** Iteration i with every section busy, all registers at once: every input is read before
        any register hands on its new output, and the registers' steps run side by side. */
    template <int slot, int... j>
    static forcedinline void iterateInLockstep (const PackedRegister* regs, State& s, float* left, float* right, size_t i,
                                                std::integer_sequence<int, j...>) noexcept
    {
        V x[numRegisters] = { inputOf<slot, j> (s, left, right, i, true)... };
        Simd::Handed y[numRegisters];
        stepAndNarrow<numRegisters> (regs, x, s.s1, s.s2, y);
        (handOver<slot, j> (s, left, right, i, y[j], true), ...);
    }

    /** Iteration i with every section busy: in lockstep where the registers hold the whole
        pipeline (Simd::inLockstep), else register after register. */
    template <int slot>
    static forcedinline void iterateBusy (const PackedRegister* regs, State& s, float* left, float* right, size_t i) noexcept
    {
        if constexpr (Simd::inLockstep)
            iterateInLockstep<slot> (regs, s, left, right, i, RegisterIndices {});
        else
            iterate<slot> (regs, s, left, right, i, Known<0> {}, Known<N - 1> {}, RegisterIndices {});
    }

    /** A round of `stagger` busy iterations from i, a multiple of the stagger: every slot known. */
    template <int... slot>
    static forcedinline void iterateBusyRound (const PackedRegister* regs, State& s, float* left, float* right, size_t i,
                                               std::integer_sequence<int, slot...>) noexcept
    {
        (iterateBusy<slot> (regs, s, left, right, i + slot), ...);
    }

    /** The busy iterations after the last whole group of `stagger`: fewer than `stagger`,
        from a multiple of it, so slot r is the r-th. */
    template <int... r>
    static forcedinline void iterateLeftOver (const PackedRegister* regs, State& s, float* left, float* right, size_t i, size_t numSamples,
                                              std::integer_sequence<int, r...>) noexcept
    {
        juce::ignoreUnused (regs, s, left, right, i, numSamples); // none with a stagger of one
        ((i + (size_t) r < numSamples ? iterateBusy<r> (regs, s, left, right, i + (size_t) r) : void()), ...);
    }

    /** Iterations 0 to filled - 1: section k starts at iteration k * stagger. */
    template <size_t... i>
    static forcedinline void fill (const PackedRegister* regs, State& s, float* left, float* right, std::index_sequence<i...>) noexcept
    {
        juce::ignoreUnused (regs, s, left, right); // a single section has nothing to fill
        (iterate<(int) i % stagger> (regs, s, left, right, i, Known<0> {}, Known<std::min (N - 1, (int) i / stagger)> {}, RegisterIndices {}), ...);
    }

    /** Iterations numSamples + d: section k has finished once d reaches k * stagger. The
        slots depend on numSamples modulo the stagger, `residue`. */
    template <int residue, size_t... d>
    static forcedinline void drain (const PackedRegister* regs, State& s, float* left, float* right, size_t numSamples,
                                    std::index_sequence<d...>) noexcept
    {
        juce::ignoreUnused (regs, s, left, right, numSamples); // a single section has nothing to drain
        (iterate<(residue + (int) d) % stagger> (regs, s, left, right, numSamples + d, Known<(int) d / stagger + 1> {}, Known<N - 1> {},
                                                 RegisterIndices {}),
         ...);
    }

    template <int... residue>
    static forcedinline void drainAfter (const PackedRegister* regs, State& s, float* left, float* right, size_t numSamples,
                                         std::integer_sequence<int, residue...>) noexcept
    {
        const auto current = (int) (numSamples % (size_t) stagger);
        ((current == residue ? drain<residue> (regs, s, left, right, numSamples, std::make_index_sequence<(size_t) (N - 1) * stagger> {})
                             : void()),
         ...);
    }

    /** Iteration i of a chunk too short to fill the pipeline: its slot and busy sections are
        only known now. */
    template <int... slot>
    static forcedinline void iterateShort (const PackedRegister* regs, State& s, float* left, float* right, size_t i, size_t numSamples,
                                           std::integer_sequence<int, slot...>) noexcept
    {
        // Section k is busy while 0 <= i - k * stagger < numSamples.
        const auto lo = i < numSamples ? 0 : (int) ((i - numSamples) / (size_t) stagger) + 1;
        const auto hi = std::min (N - 1, (int) (i / (size_t) stagger));
        const auto current = (int) (i % (size_t) stagger);
        ((current == slot ? iterate<slot> (regs, s, left, right, i, lo, hi, RegisterIndices {}) : void()), ...);
    }

    /** Returns false, leaving the sections' states untouched, when the chunk must be redone
        the plain way: something in it was not finite, where the shortcuts do not hold. */
    static bool runChunk (const Section* sections, const PackedRegister* regs, float* left, float* right, size_t numSamples) noexcept
    {
        State s;
        const auto numChannels = right != nullptr ? 2 : 1;

        for (int j = 0; j < numRegisters; ++j)
        {
            const auto count = juce::jmin (perRegister, N - j * perRegister);

            // In mono the second lane of each pair carries silence.
            double first[2 * perRegister] = {}, second[2 * perRegister] = {};
            for (int t = 0; t < count; ++t)
                for (int ch = 0; ch < numChannels; ++ch)
                {
                    first[2 * t + ch] = sections[j * perRegister + t].filter->getZ1()[ch];
                    second[2 * t + ch] = sections[j * perRegister + t].filter->getZ2()[ch];
                }
            s.s1[j] = Simd::fromDoubles (first);
            s.s2[j] = Simd::fromDoubles (second);
            for (auto& slot : s.handed)
                slot[j] = Simd::Handed {};
        }

        // Fill the pipeline, run with every section busy, drain it. The busy stretch starts
        // at a multiple of the stagger, so its slots are known at compile time.
        constexpr auto filled = (size_t) (N - 1) * stagger;
        if (numSamples >= filled)
        {
            fill (regs, s, left, right, std::make_index_sequence<filled> {});
            auto i = filled;
            for (; i + stagger <= numSamples; i += stagger)
                iterateBusyRound (regs, s, left, right, i, Slots {});
            iterateLeftOver (regs, s, left, right, i, numSamples, std::make_integer_sequence<int, stagger - 1> {});
            drainAfter (regs, s, left, right, numSamples, Slots {});
        }
        else
        {
            for (size_t i = 0; i < numSamples + filled; ++i)
                iterateShort (regs, s, left, right, i, numSamples, Slots {});
        }

        // Anything not finite anywhere in the chunk leaves a state that is not finite: NaN and
        // infinity never wash out of the feedback.
        alignas (32) double first[numRegisters][2 * perRegister], second[numRegisters][2 * perRegister];
        for (int j = 0; j < numRegisters; ++j)
        {
            Simd::store (s.s1[j], first[j]);
            Simd::store (s.s2[j], second[j]);
        }

        for (int k = 0; k < N; ++k)
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto index = 2 * (k % perRegister) + ch;
                if (! std::isfinite (first[k / perRegister][index]) || ! std::isfinite (second[k / perRegister][index]))
                    return false;
            }

        for (int k = 0; k < N; ++k)
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto index = 2 * (k % perRegister) + ch;
                sections[k].filter->getZ1()[ch] = first[k / perRegister][index];
                sections[k].filter->getZ2()[ch] = second[k / perRegister][index];
            }
        return true;
    }

    static bool runGroup (const Section* sections, const PackedRegister* regs, float* left, float* right, size_t numSamples) noexcept
    {
        auto statesFinite = true;
        // Each chunk fills and drains the pipeline once, and a failed one runs again: long
        // enough that the filling costs little, short enough that its copy stays small.
        constexpr size_t chunkSize = 1024;
        float saved[2][chunkSize];

        for (size_t start = 0; start < numSamples; start += chunkSize)
        {
            const auto n = juce::jmin (chunkSize, numSamples - start);
            float* channels[] = { left + start, right != nullptr ? right + start : nullptr };
            const auto numChannels = right != nullptr ? 2 : 1;

            // A NaN or infinity in the input is one way for a chunk to fail, and it counts as
            // silence: the chunk runs again without it. Overflow inside the sections is the
            // other way, and that chunk runs the plain way. (One call site, so the kernel is
            // inlined.)
            auto done = false;
            for (int attempt = 0; ! done; ++attempt)
            {
                for (int ch = 0; ch < numChannels; ++ch)
                    std::memcpy (saved[ch], channels[ch], n * sizeof (float));

                done = runChunk (sections, regs, channels[0], channels[1], n);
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
                filters[k] = sections[k].filter;
            statesFinite = processOneByOne (filters, (size_t) N, juce::dsp::AudioBlock<float> (channels, (size_t) numChannels, n))
                && statesFinite;
        }
        return statesFinite;
    }
};

/** A group of up to SVFilterCascade::maxSectionsPerGroup sections, packed into registers: the
    same for every block while the sections' settings stay. */
struct PackedGroup
{
    static constexpr size_t perRegister = (size_t) Simd::sectionsPerRegister;

    PackedRegister regs[(SVFilterCascade::maxSectionsPerGroup + perRegister - 1) / perRegister];

    /** Holds nothing until packed: nothing is cleared. */
    PackedGroup() noexcept {}

    void pack (const Section* sections, size_t numSections) noexcept
    {
        jassert (numSections <= SVFilterCascade::maxSectionsPerGroup);
        for (size_t j = 0; j * perRegister < numSections; ++j)
            regs[j].pack (sections + j * perRegister, (int) juce::jmin (perRegister, numSections - j * perRegister));
    }

    /** Packs again the registers that hold a section flagged in `changed` (bit k for section k). */
    void repack (const Section* sections, size_t numSections, unsigned changed) noexcept
    {
        for (size_t j = 0; j * perRegister < numSections; ++j)
            if ((changed >> (j * perRegister)) & ((1u << perRegister) - 1))
                regs[j].pack (sections + j * perRegister, (int) juce::jmin (perRegister, numSections - j * perRegister));
    }

    /** Runs the sections it was packed from over the block. */
    bool run (const Section* sections, size_t numSections, float* left, float* right, size_t numSamples) const noexcept
    {
        static_assert (SVFilterCascade::maxSectionsPerGroup == 6, "one case below per count");
        switch (numSections)
        {
            case 1:  return Pipeline<1>::runGroup (sections, regs, left, right, numSamples);
            case 2:  return Pipeline<2>::runGroup (sections, regs, left, right, numSamples);
            case 3:  return Pipeline<3>::runGroup (sections, regs, left, right, numSamples);
            case 4:  return Pipeline<4>::runGroup (sections, regs, left, right, numSamples);
            case 5:  return Pipeline<5>::runGroup (sections, regs, left, right, numSamples);
            case 6:  return Pipeline<6>::runGroup (sections, regs, left, right, numSamples);
            default: jassertfalse; return true;
        }
    }
};
