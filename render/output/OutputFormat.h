#pragma once

#include "Container.h"
#include "RenderError.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace ferrox_render
{
/** The file a render writes: its container and word length. */
struct OutputFormat
{
    using Container = ferrox_render::Container;

    Container container = Container::wav;
    int bits = 32;
    bool isFloat = true;

    /** What a render is written as, decided here alone: the container --type names, else the
        one the output's name says (".wav", ".aif"/".aiff", ".flac"; "-" is WAV), else, for a
        batch render named after an input (`readFrom` given), the container it was read from.
        Checks the word length: 0 asks for the container's default (32-bit float WAV, 24-bit
        AIFF and FLAC). */
    static Error forRender (const juce::String& name, std::optional<Container> type, std::optional<Container> readFrom, int requestedBits,
                            OutputFormat& result);

    /** The name a batch gives the render of a file named `inputName`: its own, with the type's
        extension when --type names one, and with ".wav" when its extension names a format
        renders are not written in (an MP3, an Ogg). */
    static juce::String renderName (const juce::String& inputName, std::optional<Container> type);

    /** A container by its type name ("wav", "aiff" or "flac", as --type takes it), if it is one. */
    static std::optional<Container> containerOfType (const juce::String& type);

    /** Whether an AIFF can hold this many bytes of samples: its sizes have 32 bits, and nothing
        like RF64 extends them. */
    static bool aiffHolds (juce::int64 dataBytes) noexcept { return dataBytes + 46 <= 0xFFFFFFFFll; }

    /** The bytes of samples a render of this many frames writes. */
    juce::int64 dataBytes (juce::int64 frames, int channels) const noexcept { return frames * channels * (bits / 8); }
};
} // namespace ferrox_render
