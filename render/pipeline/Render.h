#pragma once

#include "AudioInput.h"
#include "AudioOutput.h"

#include <PluginProcessor.h>

#include <functional>

namespace ferrox_render
{
/** Runs a whole buffer through the processor in place, block by block, the way a host plays a
    file (prepared and pre-rolled first). */
void render (TessaryFerroxAudioProcessor& processor, juce::AudioBuffer<float>& audio, double sampleRate, int blockSize);

/** What a streamed render met on the way. */
struct RenderReport
{
    juce::int64 frames = 0;
    juce::int64 nonFiniteInputSamples = 0;
    juce::int64 clippedSamples = 0;
    float peak = 0.0f; // the largest magnitude written, for float outputs (which keep it)
};

/** Streams input through the processor into output in constant memory: the calling thread
    filters in blocks of blockSize (the same blocks render() would use) while another thread
    decodes and encodes, so reading and writing overlap the filtering. progress is called on
    the calling thread with the frames done so far. The output is left for the caller to
    finish, with what the input held after its audio. */
Error renderStream (TessaryFerroxAudioProcessor& processor, AudioInput& input, AudioOutput& output, int blockSize,
                    RenderReport& report, const std::function<void (juce::int64)>& progress = {});

/** Gives `to` every setting of `from`, through the saved state as a host would. */
void copySettings (TessaryFerroxAudioProcessor& from, TessaryFerroxAudioProcessor& to);

} // namespace ferrox_render
