/*
 * Draws render progress on standard error. It shows only when enabled, when stderr is a terminal,
 * and when the length is unknown or exceeds five seconds of audio. `last` holds the second or
 * percent last drawn, so a redraw happens only when that value changes; each redraw starts with a
 * carriage return.
 */
#include "Progress.h"

#include <iostream>
#include <unistd.h>

namespace ferrox_render::cli
{
Progress::Progress (juce::int64 expectedFrames, double sampleRate, bool enabled)
    : expected (expectedFrames), rate (sampleRate), shown (enabled && isatty (STDERR_FILENO) && (expected < 0 || (double) expected / rate > 5.0))
{
}

Progress::~Progress()
{
    // Only the seconds counter leaves its line open; the bar ends its own line at 100%.
    if (shown && last >= 0 && expected < 0)
        std::cerr << "\n";
}

void Progress::operator() (juce::int64 done)
{
    if (! shown)
        return;
    if (expected < 0)
    {
        const auto seconds = (int) ((double) done / rate);
        if (seconds != last)
            std::cerr << "\rrendering: " << seconds << " s of audio so far" << std::flush;
        last = seconds;
        return;
    }
    const auto percent = juce::jlimit (0, 100, (int) ((double) done * 100.0 / (double) expected));
    if (percent == last)
        return;
    last = percent;
    std::cerr << "\rrendering [" << std::string ((size_t) (percent / 4), '#') << std::string ((size_t) (25 - percent / 4), '.') << "] "
              << percent << "%" << (percent == 100 ? "\n" : "") << std::flush;
}
} // namespace ferrox_render::cli
