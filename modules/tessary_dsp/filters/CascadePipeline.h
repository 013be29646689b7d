// The pipelined cascade, written once for every register width. SVFilterCascade.cpp includes
// this file once per instruction set, inside that set's own namespace, after declaring the
// `Lanes` type it runs on (and, for AVX, with the compiler targeting AVX): so there is no
// include guard.
//
// A register holds Lanes::sectionsPerRegister sections side by side, each as a left/right
// pair. In one iteration, section k works on sample i - k * stagger: the sections' feedback
// chains never wait for each other, and each output has `stagger` iterations to travel to the
// next section before that section needs it. Every section still sees exactly the samples, in
// the order, that it would see on its own, and does exactly the arithmetic of
// SVFilter::processChannel on them, so the result is the same bits.

/** One register's worth of section constants, each spread over its section's two lanes. */
struct Coefficients
{
    using V = Lanes::V;
    static constexpr int perRegister = Lanes::sectionsPerRegister;

    V g, twoR, h, k, kTwoR;
    V signIfKNotNegative, signIfKTwoRNegative;
    V levels[5];
    V lanesOf[perRegister]; // all bits set in the lanes of that section
    Output outputs[perRegister];

    // When the sections differ in output but are all shelves and bells, or all passes, one
    // formula serves them all, steered per lane:
    V outputsHp, outputsBp; // all bits set where the term is hp (high shelf or pass), bp (bell)
    V termGain;             // K for shelves, K*2R for bells
    V bellSign;             // sign bit set for bells, whose zero sign does not depend on bp

    enum class Formula
    {
        shared,
        gains,
        passes,
        perSection
    };
    Formula formula;

    /** Packs `count` sections; places past them hold a section that stays finite and quiet,
        whose work is thrown away. */
    void pack (const Section* sections, int count) noexcept
    {
        static const Section padding { 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, { 0.0, 0.0, 0.0, 0.0, 0.0 }, Output::mixed, nullptr };
        const Section* placed[perRegister];

        for (int t = 0; t < perRegister; ++t)
        {
            placed[t] = t < count ? sections + t : &padding;
            // Padding takes the first section's output, so the register runs one formula.
            outputs[t] = t < count ? sections[t].output : outputs[0];

            double mask[2 * perRegister] = {};
            mask[2 * t] = mask[2 * t + 1] = allBitsSet();
            lanesOf[t] = Lanes::fromDoubles (mask);
        }

        formula = Formula::shared;
        for (int t = 1; t < perRegister; ++t)
            if (outputs[t] != outputs[0])
                formula = Formula::perSection;
        if (formula == Formula::perSection)
        {
            auto gains = true, passes = true;
            for (int t = 0; t < perRegister; ++t)
            {
                gains = gains && (outputs[t] == Output::lowShelf || outputs[t] == Output::bell || outputs[t] == Output::highShelf);
                passes = passes && (outputs[t] == Output::lowPass || outputs[t] == Output::highPass);
            }
            formula = gains ? Formula::gains : passes ? Formula::passes
                                                      : Formula::perSection;
        }

        g = spread (placed, &Section::g);
        twoR = spread (placed, &Section::twoR);
        h = spread (placed, &Section::h);
        k = spread (placed, &Section::k);
        kTwoR = spread (placed, &Section::kTwoR);
        signIfKNotNegative = spread (placed, &Section::signIfKNotNegative);
        signIfKTwoRNegative = spread (placed, &Section::signIfKTwoRNegative);

        // What only some formulas read is packed only for them: this runs every block.
        outputsHp = outputsBp = termGain = bellSign = Lanes::expand (0.0);
        if (formula == Formula::gains || formula == Formula::passes)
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
            outputsHp = Lanes::fromDoubles (hpMask);
            outputsBp = Lanes::fromDoubles (bpMask);
            termGain = Lanes::fromDoubles (gain);
            bellSign = Lanes::fromDoubles (sign);
        }

        auto mixed = false;
        for (int t = 0; t < perRegister; ++t)
            mixed = mixed || outputs[t] == Output::mixed;
        for (int l = 0; l < 5; ++l)
        {
            levels[l] = Lanes::expand (0.0);
            if (! mixed)
                continue;
            double values[2 * perRegister];
            for (int t = 0; t < perRegister; ++t)
                values[2 * t] = values[2 * t + 1] = placed[t]->levels[l];
            levels[l] = Lanes::fromDoubles (values);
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
        return Lanes::fromDoubles (values);
    }
};

/** The term a section outputs, plus a zero that gives it the sign the full mix would. */
forcedinline Lanes::V outputOf (Output output, const Coefficients& st, Lanes::V x, Lanes::V hp, Lanes::V bp, Lanes::V lp) noexcept
{
    using Ops = Lanes;

    // The full mix adds four terms of level 0 to the chosen one. With finite values they
    // change nothing but the sign of a zero: the sum is -0 only when every term carries a
    // minus sign. When the chosen term is -0 the other terms' signs follow from a few sign
    // bits (worked out per output below), so y = term + c, with c = -0 exactly when the
    // full sum is -0, gives the full sum bit for bit without computing it.
    const auto signBit = Ops::expand (-0.0);
    Lanes::V y, c;
    switch (output)
    {
        case Output::lowShelf:
        case Output::highShelf:
            // x = -0 and K*u = -0: A, B, C are K*lp, K*2R*bp, K*hp, whose signs multiply.
            y = Ops::add (x, Ops::mul (st.k, output == Output::lowShelf ? lp : hp));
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
            const auto other = output == Output::lowPass ? hp : lp;
            y = output == Output::lowPass ? lp : hp;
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
    return Ops::add (y, c);
}

/** The output of every section in a register, from its input and the step's terms. */
forcedinline Lanes::V outputFor (const Coefficients& st, Lanes::V x, Lanes::V hp, Lanes::V bp, Lanes::V lp) noexcept
{
    using Ops = Lanes;
    switch (st.formula)
    {
        case Coefficients::Formula::shared:
            return outputOf (st.outputs[0], st, x, hp, bp, lp);
        case Coefficients::Formula::gains:
        {
            // The shelves' and the bell's formulas, with the term and its gain per lane.
            const auto term = Ops::select (st.outputsHp, hp, Ops::select (st.outputsBp, bp, lp));
            const auto c = Ops::bit_and (Ops::bit_and (Ops::bit_or (Ops::bit_xor (bp, st.signIfKTwoRNegative), st.bellSign), Ops::bit_and (hp, lp)),
                                         st.signIfKNotNegative);
            return Ops::add (Ops::add (x, Ops::mul (st.termGain, term)), c);
        }
        case Coefficients::Formula::passes:
        {
            const auto other = Ops::select (st.outputsHp, lp, hp);
            const auto c = Ops::bit_and (Ops::bit_and (Ops::bit_or (Ops::notEqual (x, Ops::expand (0.0)), bp), x),
                                         Ops::bit_and (other, Ops::expand (-0.0)));
            return Ops::add (Ops::select (st.outputsHp, hp, lp), c);
        }
        case Coefficients::Formula::perSection:
        default:
        {
            auto y = outputOf (st.outputs[0], st, x, hp, bp, lp);
            for (int t = 1; t < Coefficients::perRegister; ++t)
                if (st.outputs[t] != st.outputs[0])
                    y = Ops::select (st.lanesOf[t], outputOf (st.outputs[t], st, x, hp, bp, lp), y);
            return y;
        }
    }
}

// Every operation below runs for each register of the group before the next operation runs
// for any: the group's chains then stand side by side in the instruction stream, so a
// processor whose scheduler holds fewer instructions than one iteration still finds work
// from every chain in it.
#if defined(__GNUC__) && ! defined(__clang__)
 #define TESSARY_EACH_REGISTER(g, count) _Pragma ("GCC unroll 8") for (int g = 0; g < (count); ++g)
#else
 #define TESSARY_EACH_REGISTER(g, count) for (int g = 0; g < (count); ++g)
#endif

/** One step of every section in `count` consecutive registers: updates their states from
    the inputs `x` and returns their outputs, narrowed, in `y`. */
template <int count>
forcedinline void step (const Coefficients* st, const Lanes::V* x, Lanes::V* s1, Lanes::V* s2, Lanes::Handed* y) noexcept
{
    using Ops = Lanes;
    Lanes::V a[count], b[count], t[count], ga[count], hp[count], ghp[count], bp[count], gbp[count], lp[count];

    // Same operations in the same order as SVFilter::processChannel.
    TESSARY_EACH_REGISTER (g, count)
        a[g] = s1[g], b[g] = s2[g];
    TESSARY_EACH_REGISTER (g, count)
        t[g] = Ops::mul (st[g].twoR, a[g]);
    TESSARY_EACH_REGISTER (g, count)
        ga[g] = Ops::mul (st[g].g, a[g]);
    TESSARY_EACH_REGISTER (g, count)
        t[g] = Ops::sub (x[g], t[g]);
    TESSARY_EACH_REGISTER (g, count)
        t[g] = Ops::sub (t[g], ga[g]);
    TESSARY_EACH_REGISTER (g, count)
        t[g] = Ops::sub (t[g], b[g]);
    TESSARY_EACH_REGISTER (g, count)
        hp[g] = Ops::mul (t[g], st[g].h);
    TESSARY_EACH_REGISTER (g, count)
        ghp[g] = Ops::mul (st[g].g, hp[g]);
    TESSARY_EACH_REGISTER (g, count)
        bp[g] = Ops::add (ghp[g], a[g]);
    TESSARY_EACH_REGISTER (g, count)
        gbp[g] = Ops::mul (st[g].g, bp[g]);
    TESSARY_EACH_REGISTER (g, count)
        lp[g] = Ops::add (gbp[g], b[g]);
    TESSARY_EACH_REGISTER (g, count)
        s1[g] = Ops::add (ghp[g], bp[g]);
    TESSARY_EACH_REGISTER (g, count)
        s2[g] = Ops::add (gbp[g], lp[g]);

    // Narrowed between sections, exactly as one section after another would hand it on.
    TESSARY_EACH_REGISTER (g, count)
        y[g] = Ops::narrow (outputFor (st[g], x[g], hp[g], bp[g], lp[g]));
}

#undef TESSARY_EACH_REGISTER

/** N sections over at most one chunk, with section k on sample i - k * stagger. */
template <int N>
struct Pipeline
{
    using V = Lanes::V;
    static constexpr int perRegister = Lanes::sectionsPerRegister;
    static constexpr int numRegisters = (N + perRegister - 1) / perRegister;
    static constexpr int stagger = Lanes::stagger;
    static constexpr int lastLane = (N - 1) % perRegister;

    struct State
    {
        V s1[numRegisters], s2[numRegisters];
        Lanes::Handed handed[stagger][numRegisters]; // each register's outputs of the last `stagger` iterations
    };

    /** One iteration. In a full one every section has a sample; otherwise (filling and
        draining the pipeline) sections without one keep their states. */
    template <int slot, bool full>
    static forcedinline void iterate (const Coefficients* regs, State& s, float* left, float* right, size_t i, size_t numSamples) noexcept
    {
        if constexpr (full && Lanes::inLockstep)
        {
            // Every input is read before any register hands on its new output.
            V x[numRegisters];
            Lanes::Handed y[numRegisters];
            x[0] = Lanes::firstInput (Lanes::loadPair (left, right, i), s.handed[slot][0]);
            for (int j = 1; j < numRegisters; ++j)
                x[j] = Lanes::handOn (s.handed[slot][j - 1], s.handed[slot][j]);

            step<numRegisters> (regs, x, s.s1, s.s2, y);

            for (int j = 0; j < numRegisters; ++j)
                s.handed[slot][j] = y[j];
            Lanes::storePair<lastLane> (left, right, i - (size_t) ((N - 1) * stagger), y[numRegisters - 1]);
            return;
        }

        // Last register first, so each reads what its predecessor handed on `stagger`
        // iterations ago before that slot is refilled.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC unroll 8
#endif
        for (int j = numRegisters - 1; j >= 0; --j)
        {
            auto mask = V {};
            if constexpr (! full)
            {
                auto any = false, all = true;
                for (int t = 0; t < perRegister && j * perRegister + t < N; ++t)
                {
                    const auto sample = (std::ptrdiff_t) i - (std::ptrdiff_t) (j * perRegister + t) * stagger;
                    const auto has = sample >= 0 && sample < (std::ptrdiff_t) numSamples;
                    any = any || has;
                    all = all && has;
                    if (has)
                        mask = Lanes::bit_or (mask, regs[j].lanesOf[t]);
                }
                if (! any)
                    continue;
                if (all)
                    mask = Lanes::expand (allBitsSet());
            }

            V x;
            if (j == 0)
                x = Lanes::firstInput ((full || i < numSamples) ? Lanes::loadPair (left, right, i) : Lanes::silentPair(),
                                       s.handed[slot][0]);
            else
                x = Lanes::handOn (s.handed[slot][j - 1], s.handed[slot][j]);

            Lanes::Handed y;
            if constexpr (full)
            {
                step<1> (regs + j, &x, s.s1 + j, s.s2 + j, &y);
            }
            else
            {
                auto s1 = s.s1[j], s2 = s.s2[j];
                step<1> (regs + j, &x, &s1, &s2, &y);
                s.s1[j] = Lanes::select (mask, s1, s.s1[j]);
                s.s2[j] = Lanes::select (mask, s2, s.s2[j]);
            }
            s.handed[slot][j] = y;

            if (j == numRegisters - 1)
            {
                const auto sample = (std::ptrdiff_t) i - (std::ptrdiff_t) (N - 1) * stagger;
                if (full || (sample >= 0 && sample < (std::ptrdiff_t) numSamples))
                    Lanes::storePair<lastLane> (left, right, (size_t) sample, y);
            }
        }
    }

    using Slots = std::make_integer_sequence<int, stagger>;

    /** The iteration i, whose slot is only known at run time (chunks too short to fill). */
    template <int... slot>
    static forcedinline void iterateAt (const Coefficients* regs, State& s, float* left, float* right, size_t i, size_t numSamples,
                                        std::integer_sequence<int, slot...>) noexcept
    {
        const auto current = (int) (i % (size_t) stagger);
        ((current == slot ? iterate<slot, false> (regs, s, left, right, i, numSamples) : void()), ...);
    }

    /** `stagger` busy iterations from i, a multiple of the stagger: every slot known. */
    template <int... slot>
    static forcedinline void iterateBusy (const Coefficients* regs, State& s, float* left, float* right, size_t i, size_t numSamples,
                                          std::integer_sequence<int, slot...>) noexcept
    {
        (iterate<slot, true> (regs, s, left, right, i + slot, numSamples), ...);
    }

    // A chunk at least as long as the pipeline fills and drains in iterations whose busy
    // sections are known when compiling: no lane masks worked out, no branches on them.

    /** Register j's part of an iteration in which sections lo to hi are busy. */
    template <int slot, int lo, int hi, int j>
    static forcedinline void stepRegister (const Coefficients* regs, State& s, float* left, float* right, size_t i) noexcept
    {
        constexpr int first = j * perRegister, last = std::min (N, first + perRegister) - 1;
        if constexpr (last >= lo && first <= hi)
        {
            V x;
            if constexpr (j == 0)
                x = Lanes::firstInput (lo == 0 ? Lanes::loadPair (left, right, i) : Lanes::silentPair(), s.handed[slot][0]);
            else
                x = Lanes::handOn (s.handed[slot][j - 1], s.handed[slot][j]);

            Lanes::Handed y;
            if constexpr (first >= lo && last <= hi)
            {
                step<1> (regs + j, &x, s.s1 + j, s.s2 + j, &y);
            }
            else
            {
                auto mask = V {};
                for (int t = std::max (lo, first); t <= std::min (hi, last); ++t)
                    mask = Lanes::bit_or (mask, regs[j].lanesOf[t - first]);
                auto s1 = s.s1[j], s2 = s.s2[j];
                step<1> (regs + j, &x, &s1, &s2, &y);
                s.s1[j] = Lanes::select (mask, s1, s.s1[j]);
                s.s2[j] = Lanes::select (mask, s2, s.s2[j]);
            }
            s.handed[slot][j] = y;

            if constexpr (j == numRegisters - 1 && hi == N - 1)
                Lanes::storePair<lastLane> (left, right, i - (size_t) ((N - 1) * stagger), y);
        }
    }

    /** An iteration in which sections lo to hi are busy; last register first (see iterate). */
    template <int slot, int lo, int hi, int... j>
    static forcedinline void iterateSome (const Coefficients* regs, State& s, float* left, float* right, size_t i,
                                          std::integer_sequence<int, j...>) noexcept
    {
        (stepRegister<slot, lo, hi, numRegisters - 1 - j> (regs, s, left, right, i), ...);
    }

    using Registers = std::make_integer_sequence<int, numRegisters>;

    /** Iterations 0 to filled - 1: section k starts at iteration k * stagger. */
    template <size_t... i>
    static forcedinline void fill (const Coefficients* regs, State& s, float* left, float* right, std::index_sequence<i...>) noexcept
    {
        juce::ignoreUnused (regs, s, left, right); // a single section has nothing to fill
        (iterateSome<(int) i % stagger, 0, std::min (N - 1, (int) i / stagger)> (regs, s, left, right, i, Registers {}), ...);
    }

    /** Iterations numSamples + d: section k has finished once d reaches k * stagger. The
        slots depend on numSamples modulo the stagger, `residue`. */
    template <int residue, size_t... d>
    static forcedinline void drain (const Coefficients* regs, State& s, float* left, float* right, size_t numSamples,
                                    std::index_sequence<d...>) noexcept
    {
        juce::ignoreUnused (regs, s, left, right, numSamples); // a single section has nothing to drain
        (iterateSome<(residue + (int) d) % stagger, (int) d / stagger + 1, N - 1> (regs, s, left, right, numSamples + d, Registers {}), ...);
    }

    template <int... residue>
    static forcedinline void drainAfter (const Coefficients* regs, State& s, float* left, float* right, size_t numSamples,
                                         std::integer_sequence<int, residue...>) noexcept
    {
        const auto current = (int) (numSamples % (size_t) stagger);
        ((current == residue ? drain<residue> (regs, s, left, right, numSamples, std::make_index_sequence<(size_t) (N - 1) * stagger> {})
                             : void()),
         ...);
    }

    /** The busy iterations after the last whole group of `stagger`: fewer than `stagger`,
        from a multiple of it, so slot r is the r-th. */
    template <int... r>
    static forcedinline void iterateLeftOver (const Coefficients* regs, State& s, float* left, float* right, size_t i, size_t numSamples,
                                              std::integer_sequence<int, r...>) noexcept
    {
        juce::ignoreUnused (regs, s, left, right, i, numSamples); // none with a stagger of one
        ((i + (size_t) r < numSamples ? iterate<r, true> (regs, s, left, right, i + (size_t) r, numSamples) : void()), ...);
    }

    /** Returns false, leaving the sections' states untouched, when the chunk must be redone
        the plain way: something in it was not finite, where the shortcuts do not hold. */
    static bool runChunk (const Section* sections, const Coefficients* regs, float* left, float* right, size_t numSamples) noexcept
    {
        State s;
        const auto lanes = right != nullptr ? 2 : 1;

        for (int j = 0; j < numRegisters; ++j)
        {
            const auto count = juce::jmin (perRegister, N - j * perRegister);

            // In mono the second lane of each pair carries silence.
            double first[2 * perRegister] = {}, second[2 * perRegister] = {};
            for (int t = 0; t < count; ++t)
                for (int lane = 0; lane < lanes; ++lane)
                {
                    first[2 * t + lane] = sections[j * perRegister + t].filter->getZ1()[lane];
                    second[2 * t + lane] = sections[j * perRegister + t].filter->getZ2()[lane];
                }
            s.s1[j] = Lanes::fromDoubles (first);
            s.s2[j] = Lanes::fromDoubles (second);
            for (auto& slot : s.handed)
                slot[j] = Lanes::Handed {};
        }

        // Fill the pipeline, run with every section busy, drain it. The busy stretch starts
        // at a multiple of the stagger, so its slots are known at compile time.
        constexpr auto filled = (size_t) (N - 1) * stagger;
        if (numSamples >= filled)
        {
            fill (regs, s, left, right, std::make_index_sequence<filled> {});
            auto i = filled;
            for (; i + stagger <= numSamples; i += stagger)
                iterateBusy (regs, s, left, right, i, numSamples, Slots {});
            iterateLeftOver (regs, s, left, right, i, numSamples, std::make_integer_sequence<int, stagger - 1> {});
            drainAfter (regs, s, left, right, numSamples, Slots {});
        }
        else
        {
            // Too short to fill: every iteration works out which sections have a sample.
            for (size_t i = 0; i < numSamples + filled; ++i)
                iterateAt (regs, s, left, right, i, numSamples, Slots {});
        }

        // Anything not finite anywhere in the chunk leaves a state that is not finite: NaN and
        // infinity never wash out of the feedback.
        alignas (32) double first[numRegisters][2 * perRegister], second[numRegisters][2 * perRegister];
        for (int j = 0; j < numRegisters; ++j)
        {
            Lanes::store (s.s1[j], first[j]);
            Lanes::store (s.s2[j], second[j]);
        }

        for (int k = 0; k < N; ++k)
            for (int lane = 0; lane < lanes; ++lane)
            {
                const auto index = 2 * (k % perRegister) + lane;
                if (! std::isfinite (first[k / perRegister][index]) || ! std::isfinite (second[k / perRegister][index]))
                    return false;
            }

        for (int k = 0; k < N; ++k)
            for (int lane = 0; lane < lanes; ++lane)
            {
                const auto index = 2 * (k % perRegister) + lane;
                sections[k].filter->getZ1()[lane] = first[k / perRegister][index];
                sections[k].filter->getZ2()[lane] = second[k / perRegister][index];
            }
        return true;
    }

    static bool runPass (const Section* sections, const Coefficients* regs, float* left, float* right, size_t numSamples) noexcept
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

/** A pass of up to SVFilterCascade::maxStagesPerPass sections, packed into registers: the
    same for every block while the sections' settings stay. */
struct PackedPass
{
    static constexpr size_t perRegister = (size_t) Lanes::sectionsPerRegister;

    Coefficients regs[(SVFilterCascade::maxStagesPerPass + perRegister - 1) / perRegister];

    void pack (const Section* sections, size_t numSections) noexcept
    {
        jassert (numSections <= SVFilterCascade::maxStagesPerPass);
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
        static_assert (SVFilterCascade::maxStagesPerPass == 6, "one case below per count");
        switch (numSections)
        {
            case 1:  return Pipeline<1>::runPass (sections, regs, left, right, numSamples);
            case 2:  return Pipeline<2>::runPass (sections, regs, left, right, numSamples);
            case 3:  return Pipeline<3>::runPass (sections, regs, left, right, numSamples);
            case 4:  return Pipeline<4>::runPass (sections, regs, left, right, numSamples);
            case 5:  return Pipeline<5>::runPass (sections, regs, left, right, numSamples);
            case 6:  return Pipeline<6>::runPass (sections, regs, left, right, numSamples);
            default: jassertfalse; return true;
        }
    }
};
