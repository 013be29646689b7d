#pragma once

#include <juce_core/juce_core.h>

/** How the pictures are stored. The pixels are what JUCE's PNG writer gives; only the row
    filter and the compression change. Unfiltered rows at zlib's best compression decode
    fastest here (the fader strip in about 0.6 of the time of JUCE's own choice) and still
    take slightly less room. */
namespace PngStorage
{
/** zlib compression level of the pixel data. */
constexpr int compressionLevel = 9;

/** The same picture as a PNG with every row unfiltered at `compressionLevel`: same size,
    colour type, bit depth and pixels. Returns an empty block if `png` cannot be read. */
juce::MemoryBlock restore (const juce::MemoryBlock& png);
} // namespace PngStorage
