// The state-variable filter's arithmetic, written once: SVFilter runs it on doubles, and every
// kernel of SVFilterCascade on its registers, so a change here is a change everywhere, and the
// bit-exact tests show that the kernels still agree with the filter.
//
// `Ops` supplies a number type V and add, sub, mul (the shortcuts also use bit_and, bit_or,
// bit_xor, notEqual and expand). Nothing may be reordered or fused: the build compiles with
// -ffp-contract=off, since a fused multiply-add would change the bits.
//
// SVFilter.h includes this file into tessary_dsp::svf, and CascadePipeline.h into each
// kernel's own namespace, compiled for that kernel's instruction set: a template written once
// outside that code would be compiled for the build's own instruction set, and could not use
// AVX's operations. So there is no include guard.

/** What one step of a section leaves besides its new states. */
template <typename Ops>
struct Terms
{
    typename Ops::V hp, bp, lp;
};

/** A section's constants as step() reads them: its integrator gain g, 2R, and the feedback
    factor h = 1 / (g^2 + 2Rg + 1). Any type with these three members will do. */
template <typename Ops>
struct StepConstants
{
    typename Ops::V g, twoR, h;
};

// A loop over `count` units (sections, or registers of sections), unrolled: each operation of
// step() runs for all of them before the next runs for any, so their feedback chains stand
// side by side in the instruction stream and a processor whose scheduler holds fewer
// instructions than one step still finds work from every chain.
#ifndef TESSARY_FOR_EACH_UNIT
 #if defined(__GNUC__) && ! defined(__clang__)
  #define TESSARY_FOR_EACH_UNIT(n, count) _Pragma ("GCC unroll 8") for (int n = 0; n < (count); ++n)
 #else
  #define TESSARY_FOR_EACH_UNIT(n, count) for (int n = 0; n < (count); ++n)
 #endif
#endif

/** One sample through `count` independent units, each a section or a register of sections
    side by side (whatever one V holds): reads their inputs `x` and states `s1`, `s2`, writes
    the new states and the step's terms. `Constants` has the members of StepConstants. */
template <typename Ops, int count, typename Constants>
forcedinline void step (const Constants* c, const typename Ops::V* x, typename Ops::V* s1, typename Ops::V* s2,
                        Terms<Ops>* out) noexcept
{
    using V = typename Ops::V;
    V a[count], b[count], t[count], ga[count], ghp[count], gbp[count];

    // hp = (x - 2R s1 - g s1 - s2) h; bp = g hp + s1; lp = g bp + s2; s1' = g hp + bp; s2' = g bp + lp
    TESSARY_FOR_EACH_UNIT (n, count)
    a[n] = s1[n], b[n] = s2[n];
    TESSARY_FOR_EACH_UNIT (n, count)
    t[n] = Ops::mul (c[n].twoR, a[n]);
    TESSARY_FOR_EACH_UNIT (n, count)
    ga[n] = Ops::mul (c[n].g, a[n]);
    TESSARY_FOR_EACH_UNIT (n, count)
    t[n] = Ops::sub (x[n], t[n]);
    TESSARY_FOR_EACH_UNIT (n, count)
    t[n] = Ops::sub (t[n], ga[n]);
    TESSARY_FOR_EACH_UNIT (n, count)
    t[n] = Ops::sub (t[n], b[n]);
    TESSARY_FOR_EACH_UNIT (n, count)
    out[n].hp = Ops::mul (t[n], c[n].h);
    TESSARY_FOR_EACH_UNIT (n, count)
    ghp[n] = Ops::mul (c[n].g, out[n].hp);
    TESSARY_FOR_EACH_UNIT (n, count)
    out[n].bp = Ops::add (ghp[n], a[n]);
    TESSARY_FOR_EACH_UNIT (n, count)
    gbp[n] = Ops::mul (c[n].g, out[n].bp);
    TESSARY_FOR_EACH_UNIT (n, count)
    out[n].lp = Ops::add (gbp[n], b[n]);
    TESSARY_FOR_EACH_UNIT (n, count)
    s1[n] = Ops::add (ghp[n], out[n].bp);
    TESSARY_FOR_EACH_UNIT (n, count)
    s2[n] = Ops::add (gbp[n], out[n].lp);
}

/** The section's output: every term at its level (`levels`, indexed by MixTerm), with the gain
    factor K (`k`) and K * 2R (`kTwoR`):
    y = ls (x + K lp) + bell (x + K 2R bp) + hs (x + K hp) + hpLevel hp + lpLevel lp. */
template <typename Ops>
forcedinline typename Ops::V mix (const typename Ops::V* levels, typename Ops::V k, typename Ops::V kTwoR, typename Ops::V x,
                                  const Terms<Ops>& t) noexcept
{
    const auto level = [levels] (MixTerm term) { return levels[(size_t) term]; };
    return Ops::add (Ops::add (Ops::add (Ops::add (Ops::mul (level (MixTerm::lowShelf), Ops::add (x, Ops::mul (k, t.lp))),
                                                   Ops::mul (level (MixTerm::bell), Ops::add (x, Ops::mul (kTwoR, t.bp)))),
                                         Ops::mul (level (MixTerm::highShelf), Ops::add (x, Ops::mul (k, t.hp)))),
                               Ops::mul (level (MixTerm::highPass), t.hp)),
                     Ops::mul (level (MixTerm::lowPass), t.lp));
}

//==============================================================================
// What mix() gives when one level is 1 and the others +0, without the other terms' work.
//
// With finite values the four terms of level +0 change nothing but the sign of a zero: the sum
// is -0 only when every term is -0, and +0 times a term is a zero of the term's sign. So
// y = term + c, with c = -0 exactly when all four silent terms carry a minus sign, is the full
// sum bit for bit. c only matters when the chosen term is -0, and that fixes the signs of
// enough of the others that c comes from a few sign bits. Anything not finite is not covered:
// the cascade redoes such a stretch with mix() itself. tests/FilterTests.cpp compares each
// shortcut with mix() over every sign and zero.

/** How a section with a single gain term (a shelf or the bell) steers the shortcut. */
enum class GainTerm
{
    shelf,  // the term is K lp or K hp
    bell,   // the term is K 2R bp
    steered // per lane: `bellSign` has the sign bit set in the lanes of bells
};

/** x + gain * term, signed as mix() signs it for one shelf or bell. `signIfKNotNegative` has
    the sign bit set when K carries no minus sign, `signIfKTwoRNegative` when K * 2R carries
    one. */
template <GainTerm kind, typename Ops>
forcedinline typename Ops::V oneGainTerm (typename Ops::V x, typename Ops::V gain, typename Ops::V term, const Terms<Ops>& t,
                                          typename Ops::V signIfKNotNegative, typename Ops::V signIfKTwoRNegative,
                                          typename Ops::V bellSign = typename Ops::V()) noexcept
{
    // The chosen term is -0 only when x = -0 and gain * term = -0. Then each silent term
    // x + f u is signed like f u: the other shelf's like K hp (or K lp), the bell's like
    // K 2R bp; the pass terms are hp and lp. When K is negative, K hp and hp (or K lp and lp)
    // differ in sign: c is +0. Otherwise c is the sign of hp, lp and (but for a bell's own)
    // K 2R bp.
    auto signs = Ops::bit_and (t.hp, t.lp);
    if constexpr (kind == GainTerm::shelf)
        signs = Ops::bit_and (Ops::bit_xor (t.bp, signIfKTwoRNegative), signs);
    else if constexpr (kind == GainTerm::steered)
        signs = Ops::bit_and (Ops::bit_or (Ops::bit_xor (t.bp, signIfKTwoRNegative), bellSign), signs);
    return Ops::add (Ops::add (x, Ops::mul (gain, term)), Ops::bit_and (signs, signIfKNotNegative));
}

/** `term` (lp for a low-pass, hp for a high-pass), signed as mix() signs it when K and K 2R
    are +0, as the equaliser's pass filters have them; `other` is the other of hp and lp. */
template <typename Ops>
forcedinline typename Ops::V onePassTerm (typename Ops::V x, typename Ops::V term, typename Ops::V other, const Terms<Ops>& t) noexcept
{
    // With K and K 2R both +0 the shelf and bell terms are x plus zeros signed like lp, bp
    // and hp. For x nonzero they are all signed like x; for x = +0 they are +0; for x = -0
    // signed like lp, bp and hp. The chosen term is -0 whenever c matters, so c is the sign
    // of x and `other`, and for x = 0 of bp too.
    const auto signBit = Ops::expand (-0.0);
    const auto c = Ops::bit_and (Ops::bit_and (Ops::bit_or (Ops::notEqual (x, Ops::expand (0.0)), t.bp), x), Ops::bit_and (other, signBit));
    return Ops::add (term, c);
}
