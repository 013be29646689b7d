#pragma once

#include "RenderError.h"

#include <juce_core/juce_core.h>

/** The small files options name (a state, a list of files), read from a file, a pipe, a FIFO
    or standard input ("-"), with the cause named when they cannot be. */
namespace ferrox_render::cli
{
/** Reads what a file, a pipe or a FIFO holds ("-": standard input), as audio is read, naming
    what it is (`what`, "the state file") and the cause when it cannot; more than `largest`
    bytes is not such a file. */
Error readSmallFile (const juce::String& path, const juce::String& what, size_t largest, juce::MemoryBlock& bytes);

/** A saved Ferrox state (--state). */
Error readState (const juce::String& path, juce::MemoryBlock& state);

/** The inputs a list names (--files-from, --files0-from), one a line or ended by NUL bytes,
    after the ones on the command line. Empty entries are skipped, and a line's end may be a
    Windows one (CR LF); a name that ends in CR itself needs --files0-from. */
Error readFileList (const juce::String& path, char separator, juce::StringArray& inputs);
} // namespace ferrox_render::cli
