#pragma once

#include "CommandLine.h"

namespace ferrox_render::cli
{
/** Renders every input into the --out-dir folder, --jobs at once, each with a processor of
    its own restored from settings (a state saved by the processor that holds them): one
    progress line, a summary, and a bad file fails alone. Returns the exit status. */
int runBatch (const juce::MemoryBlock& settings, const Settings& s);
} // namespace ferrox_render::cli
