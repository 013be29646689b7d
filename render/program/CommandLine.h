#pragma once

#include "Container.h"
#include "PendingFiles.h"
#include "RenderError.h"

#include <juce_core/juce_core.h>

#include <optional>

/** ferrox-render's command line: what it may say, what it said, and which combinations it
    refuses before any work. One table of options serves the parser and --help. */
namespace ferrox_render::cli
{
/** What the command line asked for. */
struct Settings
{
    juce::StringArray positional, sets;
    juce::String stateFile, saveStateFile, plotFile, csvFile, outDir, demoFile, filesFrom, files0From, reportFile;
    std::optional<ferrox_render::Container> type;
    int blockSize = 512, bits = 0, jobs = 0;
    int otherOptions = 0; // given with a value, --write-demo aside
    double responseRate = 0.0;
    bool help = false, version = false, replaceInputs = false, ignoreLength = false, noMetadata = false;
    bool overwrite = false, skipExisting = false, parents = false;

    /** What an output does to a file already there under its name. */
    ferrox_render::Existing existing() const noexcept { return overwrite ? ferrox_render::Existing::replace : ferrox_render::Existing::keep; }
};

/** The help text: usage, every option from the table, the parameters. */
juce::String usageText();

/** Reads the arguments into s; an error names the argument and what is wrong with it. */
Error parse (int argc, char** argv, Settings& s);

/** The one check of what the command line asks for as a whole: options that would be silently
    ignored together, or a call that is neither a render, a batch, the side outputs nor the
    demo, are refused, each with the reason. */
Error checkCombination (const Settings& s);

/** A file the call reads or writes, under the role and name the user gave it. */
struct NamedFile
{
    juce::String role, path;
    bool written;
};

/** Every file a call without --out-dir reads or writes. */
std::vector<NamedFile> filesOf (const Settings& s);

/** No output replaces a file unless the call says so (-y): one that is there is refused before
    any work (or, with -n, left as it is). Even with -y no output may be an input or another
    output of the call (under another spelling, through a link, a hard link), naming both, but
    for the file's own kind: OUT as IN renders the file in place, --save-state as --state
    updates the state. */
Error checkNothingIsReplacedByMistake (const std::vector<NamedFile>& files, const Settings& s);
} // namespace ferrox_render::cli
