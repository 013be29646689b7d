/*
 * Chooses the encoder by container. FLAC goes to createFlac and every other container to
 * createPcm. Each is given the same arguments unchanged and fills result.
 */
#include "AudioOutput.h"
#include "OutputWriters.h"

namespace ferrox_render
{
Error AudioOutput::create (std::unique_ptr<DescriptorStream> stream, bool canSeek, const OutputFormat& format, int numChannels,
                           double sampleRate, juce::int64 knownFrames, const Metadata& carried, std::unique_ptr<AudioOutput>& result)
{
    jassert (numChannels >= 1);
    const auto writer = format.container == Container::flac ? output::createFlac : output::createPcm;
    return writer (std::move (stream), canSeek, format, numChannels, sampleRate, knownFrames, carried, result);
}
} // namespace ferrox_render
