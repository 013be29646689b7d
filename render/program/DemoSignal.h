#pragma once

#include "CommandLine.h"

namespace ferrox_render::cli
{
/** Writes a 6 s stereo test signal to the --write-demo file (a sine sweep from 20 Hz to 20 kHz
    left, white noise right), replacing one there only with -y. Returns the exit status. */
int writeDemo (const Settings& s);
} // namespace ferrox_render::cli
