/*
 * Builds each control port's LADSPA range hint. A switch becomes a toggle with a default of 0 or
 * 1. Any other port is bounded on both sides, marked logarithmic where its scale is, and given the
 * default hint whose value lies nearest its own default. nearestDefaultHint finds that hint by
 * working out each hint's value as a host would, through defaultFor.
 */
#include "LadspaPorts.h"

#include <cmath>
#include <limits>

namespace TessaryLadspa
{
namespace
{
/** The default a host derives from one default hint, as ladspa.h defines each. */
float defaultFor (LADSPA_PortRangeHintDescriptor defaultHint, float lower, float upper, bool logarithmic)
{
    // On a log scale the share is taken between the logarithms. For example, 20 to 20000 at 0.5
    // gives sqrt(20 × 20000) ≈ 632.5; linear 0 to 10 at 0.25 gives 2.5.
    const auto between = [&] (float upperShare) {
        if (logarithmic)
            return std::exp (std::log (lower) * (1.0f - upperShare) + std::log (upper) * upperShare);
        return lower * (1.0f - upperShare) + upper * upperShare;
    };

    switch (defaultHint)
    {
        case LADSPA_HINT_DEFAULT_MINIMUM: return lower;
        case LADSPA_HINT_DEFAULT_LOW:     return between (0.25f);
        case LADSPA_HINT_DEFAULT_MIDDLE:  return between (0.5f);
        case LADSPA_HINT_DEFAULT_HIGH:    return between (0.75f);
        case LADSPA_HINT_DEFAULT_MAXIMUM: return upper;
        case LADSPA_HINT_DEFAULT_0:       return 0.0f;
        case LADSPA_HINT_DEFAULT_1:       return 1.0f;
        case LADSPA_HINT_DEFAULT_100:     return 100.0f;
        case LADSPA_HINT_DEFAULT_440:     return 440.0f;
        // NaN fails the bounds test in nearestDefaultHint, so such a hint is never picked.
        default:                          return std::numeric_limits<float>::quiet_NaN();
    }
}
} // namespace

LADSPA_PortRangeHint hintOf (const TessaryPorts::ControlPort& port)
{
    // A toggle takes no bounds: LADSPA allows it only a default of 0 or 1 beside it.
    if (port.isSwitch)
        return { LADSPA_HINT_TOGGLED | (port.defaultValue > 0.0f ? LADSPA_HINT_DEFAULT_1 : LADSPA_HINT_DEFAULT_0), 0.0f, 0.0f };

    LADSPA_PortRangeHint hint { LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE, port.minimum, port.maximum };
    if (port.logarithmic)
        hint.HintDescriptor |= LADSPA_HINT_LOGARITHMIC;
    hint.HintDescriptor |= nearestDefaultHint (port.minimum, port.maximum, port.logarithmic, port.defaultValue);
    return hint;
}

LADSPA_PortRangeHintDescriptor nearestDefaultHint (float lower, float upper, bool logarithmic, float value)
{
    // The fixed values first, so that an exact 0 is said as 0 rather than as the middle.
    const LADSPA_PortRangeHintDescriptor candidates[] = {
        LADSPA_HINT_DEFAULT_0,
        LADSPA_HINT_DEFAULT_1,
        LADSPA_HINT_DEFAULT_100,
        LADSPA_HINT_DEFAULT_440,
        LADSPA_HINT_DEFAULT_MINIMUM,
        LADSPA_HINT_DEFAULT_MAXIMUM,
        LADSPA_HINT_DEFAULT_LOW,
        LADSPA_HINT_DEFAULT_MIDDLE,
        LADSPA_HINT_DEFAULT_HIGH,
    };
    const auto distance = [&] (float candidate) {
        // On a log scale, distance is a ratio: 200 is as far from 100 as from 400.
        return logarithmic ? std::abs (std::log (candidate / value)) : std::abs (candidate - value);
    };

    // Stays NONE when no candidate's value lies within the bounds.
    auto best = LADSPA_HINT_DEFAULT_NONE;
    auto bestDistance = std::numeric_limits<float>::infinity();
    for (const auto candidate : candidates)
    {
        const auto candidateValue = defaultFor (candidate, lower, upper, logarithmic);
        // The negated test also skips NaN. Because the comparison is >=, a tie keeps the earlier
        // candidate, so an exact fixed value beats a derived one.
        if (! (candidateValue >= lower && candidateValue <= upper) || distance (candidateValue) >= bestDistance)
            continue;
        best = candidate;
        bestDistance = distance (candidateValue);
    }
    return best;
}
} // namespace TessaryLadspa
