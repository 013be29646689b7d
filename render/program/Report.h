#pragma once

#include "CommandLine.h"
#include "PendingFiles.h"
#include "Render.h"

namespace ferrox_render::cli
{
/** What became of a file of the call, as its --report line says. */
enum class Outcome
{
    ok,
    failed,
    skipped,    // -n: its output was there already, or the file was named before
    interrupted // a signal stopped the call before the file was finished
};

/** A file's line for --report: one JSON object, so that a job runner can tell what failed and
    why, and retry it. frames are the frames rendered (of a failed file, before it failed). */
juce::String reportLine (const juce::String& in, const juce::String& out, Outcome outcome, const juce::String& message, const RenderReport& report);

/** Where the --report lines go: to standard output for "-", as they are to a FIFO or a device
    (/dev/stdout, a process substitution), or whole into a file, as every output is. It has a line for every file of the call whatever becomes of the call: planned
    before any work with each file's line as an interruption would leave it, so that SIGINT,
    SIGTERM or SIGHUP in the middle of a batch still delivers a report, with the files not
    finished marked "interrupted" (one report a program). */
class Report
{
public:
    ~Report();

    /** Before any work, with each file's input and output: a report that cannot be written
        stops the call first. */
    Error plan (const Settings& s, const std::vector<std::pair<juce::String, juce::String>>& files);

    /** Gives the line of file `index` (of the planned ones), once it is done; any thread. */
    void finish (size_t index, const juce::String& line);

    /** Writes the lines, whole, where the settings say. */
    Error write();

private:
    juce::String path;
    PendingFiles files;
    juce::File temporary;
    int opened = -1; // a report that goes to a FIFO or a device, opened at the plan
};
} // namespace ferrox_render::cli
