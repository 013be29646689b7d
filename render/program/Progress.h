#pragma once

#include <juce_core/juce_core.h>

namespace ferrox_render::cli
{
/** What a render shows on a terminal: a bar for a file longer than a few seconds, or, for a
    stream whose length nobody knows, the time rendered so far. Nothing when piped. */
class Progress
{
public:
    /** expectedFrames: -1 for a stream of unknown length. */
    Progress (juce::int64 expectedFrames, double sampleRate, bool enabled);
    ~Progress();

    /** Shows `done` frames rendered. */
    void operator() (juce::int64 done);

private:
    const juce::int64 expected;
    const double rate;
    const bool shown;
    int last = -1;
};

} // namespace ferrox_render::cli
