#pragma once

#include "RenderError.h"

#include <juce_core/juce_core.h>

namespace ferrox_render
{
/** What an output does to a file that is already there under its name. */
enum class Existing
{
    keep,   // the call fails rather than replace it (the default)
    replace // -y, --overwrite: replaced, through a symbolic link to where it points
};

/** The files one job writes. Each is written to a temporary beside its target and placed
    under its name only when every one of them is complete, so a job either delivers everything
    or changes nothing. Whether a target that is there is replaced is asked for each: without
    leave (Existing::keep) the file system itself decides at the end whether the name is free,
    so no spelling, link or case-blind file system can make a render replace a file. A replaced
    target keeps its owner, group and mode; a folder, a device or a pipe is never replaced.

    SIGINT, SIGTERM, SIGHUP and SIGPIPE (a reader that went away) run the hook set with
    onSignal, remove every temporary of every job still pending and end the program with
    128 + the signal's number. A temporary left by a process that was killed outright is removed
    by the next run that writes into the same folder on the same machine.
*/
class PendingFiles
{
public:
    PendingFiles() = default;
    ~PendingFiles();

    /** Installs the signal handlers once per program. */
    static void removeTemporariesOnSignals();

    /** Sets what the signal handler does before it removes the temporaries (it may only make
        calls that are safe in a signal handler); nullptr for nothing. */
    static void onSignal (void (*hook) (int signalNumber));

    /** Plans a target (a path, relative to the working folder) and gives the temporary to
        write; a target that is there fails here already unless `existing` lets it be replaced. */
    Error add (const juce::String& targetPath, Existing existing, juce::File& temporary);

    /** Places every temporary under its target's name. */
    Error commit();

    /** Deletes every temporary; the targets stay as they were. */
    void abandon();

    /** True when something is there under the path's name (a dangling link too), as the file
        system sees names: on one that ignores case, under another spelling too. */
    static bool isThere (const juce::String& path);

    /** True when the path names, through any link, something that is there and is neither a
        file nor a folder (a FIFO, a terminal, /dev/stdout): written to, never replaced. */
    static bool isStream (const juce::String& path);

    /** Moves a complete temporary to a name no file has, asking the file system to refuse
        when one has it (so that one that appeared since the plan, or is spelt otherwise on a
        case-blind file system, is not replaced). Safe in a signal handler. Returns 0, or errno. */
    static int placeWithoutReplacing (const char* temporary, const char* target) noexcept;

private:
    struct Entry
    {
        juce::File target, temporary;
        Existing existing = Existing::keep;
        int slot = -1;
    };
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (PendingFiles)
};
} // namespace ferrox_render
