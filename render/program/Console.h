#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

/** Where ferrox-render speaks: its messages go to standard output, or to standard error when
    standard output carries audio or the report; errors always to standard error. */
namespace ferrox_render::cli
{
/** Where "rendered", "wrote" and "made the folder" go. */
extern std::ostream* info;

/** Says the message on standard error, after the program's name, and returns the exit status 1. */
int fail (const juce::String& message);
} // namespace ferrox_render::cli
