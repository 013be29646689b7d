#pragma once

#include "AudioOutput.h"
#include "DescriptorStream.h"

/** The writers behind AudioOutput::create, one a container family. Only AudioOutput.cpp and
    the writers include this. */
namespace ferrox_render::output
{
/** WAV (RF64 past 4 GiB) and AIFF. */
Error createPcm (std::unique_ptr<DescriptorStream> stream, bool canSeek, const OutputFormat& format, int numChannels, double sampleRate,
                 juce::int64 knownFrames, const Metadata& carried, std::unique_ptr<AudioOutput>& result);

/** FLAC through the system's libFLAC. */
Error createFlac (std::unique_ptr<DescriptorStream> stream, bool canSeek, const OutputFormat& format, int numChannels, double sampleRate,
                  juce::int64 knownFrames, const Metadata& carried, std::unique_ptr<AudioOutput>& result);
} // namespace ferrox_render::output
