#pragma once

#include "PendingFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace ferrox_render
{
/** Writes 32-bit float WAV through a temporary file in the target folder (the demo signal, and
    the tests' inputs); a file there already is replaced only when `existing` says so. */
Error writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, Existing existing);
} // namespace ferrox_render
