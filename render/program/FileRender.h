#pragma once

#include "CommandLine.h"
#include "PendingFiles.h"
#include "Render.h"

#include <functional>

/** A render of one file, and the outputs that describe the setting beside it. */
namespace ferrox_render::cli
{
/** Sets the processor as the command line says: the --state first, then each --set. */
Error applySettings (const Settings& s, TessaryFerroxAudioProcessor& processor);

/** One file through the settings (a state saved by the processor that holds them) into OUT,
    planned among the call's other outputs, replacing a file there only as `existing` says;
    sampleRate receives the input's rate. beforeWriting, if given, runs once the input has
    opened, before OUT is. */
Error renderFile (const juce::MemoryBlock& settings, const juce::String& in, const juce::String& out, const Settings& s, Existing existing,
                  PendingFiles& files, bool showProgress, double& sampleRate, RenderReport& report,
                  const std::function<Error()>& beforeWriting = {});

/** The side outputs (--save-state, --response, --csv): where each goes, and the temporary it
    is written to, planned before any work so that one that cannot be written stops the call
    before the render. With -n, one that is there is left as it is. */
class Extras
{
public:
    /** Adds each side output the settings ask for to files, before any work. */
    Error plan (const Settings& s, PendingFiles& files);

    /** Writes the planned ones, for the processor's setting at sampleRate. */
    Error write (TessaryFerroxAudioProcessor& processor, double sampleRate) const;

    /** The ones planned. */
    juce::StringArray written() const;

    /** The ones left as they were (-n). */
    const juce::StringArray& skipped() const noexcept { return skippedPaths; }

private:
    juce::String statePath, plotPath, csvPath;
    juce::StringArray skippedPaths;
    juce::File state, plot, csv;
};
} // namespace ferrox_render::cli
