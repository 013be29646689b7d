#pragma once

#include "RenderError.h"

#include <juce_core/juce_core.h>

namespace ferrox_render
{
/** The files one job writes. Each is written to a temporary beside its target and renamed
    into place only when every one of them is complete, so a job either delivers everything
    or changes nothing. A target that is a symbolic link is written through to where it
    points; an existing target keeps its permissions; a folder is never replaced.

    SIGINT, SIGTERM, SIGHUP and SIGPIPE (a reader that went away) remove every temporary of
    every job still pending and end the program with 128 + the signal's number.
*/
class PendingFiles
{
public:
    PendingFiles() = default;
    ~PendingFiles();

    /** Installs the signal handlers once per program. */
    static void removeTemporariesOnSignals();

    /** Plans a target (a path, relative to the working folder) and gives the temporary to write. */
    Error add (const juce::String& targetPath, juce::File& temporary);

    /** Renames every temporary onto its target. */
    Error commit();

    /** Deletes every temporary; the targets stay as they were. */
    void abandon();

private:
    struct Entry
    {
        juce::File target, temporary;
        int slot = -1;
    };
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (PendingFiles)
};
} // namespace ferrox_render
