#pragma once

#include <juce_core/juce_core.h>

namespace ferrox_render::cli
{
/** Writes a 6 s stereo test signal to path (a sine sweep from 20 Hz to 20 kHz left, white
    noise right), as --write-demo asks. Returns the exit status. */
int writeDemo (const juce::String& path);
} // namespace ferrox_render::cli
