#pragma once

#include "CommandLine.h"
#include "PendingFiles.h"
#include "Render.h"

namespace ferrox_render::cli
{
/** A file's line for --report: one JSON object, so that a job runner can tell what failed and
    why, and retry it. frames are the frames rendered (of a failed file, before it failed). */
juce::String reportLine (const juce::String& in, const juce::String& out, const Error& error, const RenderReport& report);

/** Where the --report lines go, planned before any work (a report that cannot be written stops
    the call first), and written whatever became of the files they describe: to standard output
    for "-", or whole into the file, as every output is. */
class Report
{
public:
    /** Before any work: a report that cannot be written stops the call first. */
    Error plan (const Settings& s);

    /** Writes the lines, whole, where the settings say. */
    Error write (const juce::String& lines);

private:
    juce::String path;
    PendingFiles files;
    juce::File temporary;
};
} // namespace ferrox_render::cli
