#pragma once

#include "RenderError.h"

#include <PluginProcessor.h>

/** The parameters as the command line writes them: by ID, in plain units. */
namespace ferrox_render
{
/** Every parameter's ID, range, unit and default, a line each, as --help lists them. */
juce::String describeParameters();

/** Sets a parameter by ID in plain units; both ends of the range are accepted, and a switch
    takes 0 or 1 only. */
Error setParameter (TessaryFerroxAudioProcessor& processor, const juce::String& id, const juce::String& valueText);
} // namespace ferrox_render
