#pragma once

#include "Container.h"
#include "Metadata.h"
#include "RenderError.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace ferrox_render
{
class DescriptorStream;

/** The file a render writes: its container and word length. */
struct OutputFormat
{
    using Container = ferrox_render::Container;

    Container container = Container::wav;
    int bits = 32;
    bool isFloat = true;

    /** Chooses by the name's extension (.wav, .aif/.aiff, .flac; "-" is WAV) and checks the
        word length: 0 asks for the container's default (32-bit float WAV, 24-bit AIFF and FLAC). */
    static Error choose (const juce::String& name, int requestedBits, OutputFormat& result);

    /** The container a name's extension names, if any ("-" is WAV). */
    static std::optional<Container> containerNamedBy (const juce::String& name);

    /** A container by its type name ("wav", "aiff" or "flac", as --type takes it), if it is one. */
    static std::optional<Container> containerOfType (const juce::String& type);

    /** The extension a file of the container is named with (".wav", ".aiff", ".flac"). */
    static juce::String extensionOf (Container container);

    /** Checks the word length for a container: 0 asks for its default. */
    static Error forContainer (Container container, int requestedBits, OutputFormat& result);

    /** Whether an AIFF can hold this many bytes of samples: its sizes have 32 bits, and nothing
        like RF64 extends them. */
    static bool aiffHolds (juce::int64 dataBytes) noexcept { return dataBytes + 46 <= 0xFFFFFFFFll; }

    /** The bytes of samples a render of this many frames writes. */
    juce::int64 dataBytes (juce::int64 frames, int channels) const noexcept { return frames * channels * (bits / 8); }
};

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
