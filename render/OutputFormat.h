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
} // namespace ferrox_render
