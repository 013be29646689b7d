#pragma once

#include "Metadata.h"
#include "OutputFormat.h"
#include "RenderError.h"

#include <juce_core/juce_core.h>


namespace ferrox_render
{
class DescriptorStream;

/** Encodes float audio into a container, front to back. Integer formats are dithered (TPDF)
    when the word length drops below float's 24-bit precision, and clipped samples are counted. */
class AudioOutput
{
public:
    virtual ~AudioOutput() = default;

    /** Starts a file on the stream, which the output then owns. When the stream cannot seek
        (a pipe), the header carries knownFrames, the length the input promises; only when that
        is -1 (a stream of unknown length) does it say "length unknown", as recorders do.
        carried: the metadata that goes before the audio, already in this container's form
        (Metadata::carriedInto). */
    static Error create (std::unique_ptr<DescriptorStream> stream, bool canSeek, const OutputFormat& format, int numChannels,
                         double sampleRate, juce::int64 knownFrames, const Metadata& carried, std::unique_ptr<AudioOutput>& result);

    /** Appends frames from the first numChannels channels of src. */
    virtual Error write (const float* const* src, int frames) = 0;

    /** Writes the chunks of carried that go after the audio (a WAV's or an AIFF's), completes
        the header and closes the stream: the verdict on every byte. A stream that cannot seek
        cannot count them in its header, so notCarried names them instead. Nothing may be
        written afterwards. */
    virtual Error finish (const Metadata& carried, juce::StringArray& notCarried) = 0;

    /** Samples that lay beyond full scale and were clipped, so far. */
    juce::int64 clippedSamples() const noexcept { return clipped; }

    /** The largest magnitude written so far to a float output (which keeps what lies beyond
        full scale); 0 for integer outputs, which clip and count instead. */
    float peakLevel() const noexcept { return peak; }

protected:
    juce::int64 clipped = 0;
    float peak = 0.0f;
};
} // namespace ferrox_render
