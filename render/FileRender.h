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
    planned among the call's other outputs; sampleRate receives the input's rate. beforeWriting,
    if given, runs once the input has opened, before OUT is. */
Error renderFile (const juce::MemoryBlock& settings, const juce::String& in, const juce::String& out, const Settings& s,
                  PendingFiles& files, bool showProgress, double& sampleRate, RenderReport& report,
                  const std::function<Error()>& beforeWriting = {});

/** The side outputs (--save-state, --response, --csv): where each goes, and the temporary it
    is written to, planned before any work so that one that cannot be written stops the call
    before the render. */
struct Extras
{
    juce::File state, plot, csv;

    /** Adds each side output the settings ask for to files, before any work. */
    Error plan (const Settings& s, PendingFiles& files);

    /** Writes them, for the processor's setting at sampleRate. */
    Error write (TessaryFerroxAudioProcessor& processor, const Settings& s, double sampleRate) const;
};
} // namespace ferrox_render::cli
