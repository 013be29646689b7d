#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** The window's eight pictures, embedded as PNGs, and their fetch through JUCE's image cache. */
namespace Pictures
{
/** One embedded PNG: where its bytes are and how many. */
struct Embedded
{
    const char* name;
    const char* data;
    int size;
};

/** Every picture the window draws, largest decode first. */
extern const std::array<Embedded, 8> all;

/** The picture decoded, through JUCE's image cache: the first call decodes, later ones share it. */
juce::Image fetch (const Embedded& picture);

/** Decodes every picture not yet in the image cache, all at once, each on a worker thread of
    its own, and returns when all of them are in the cache. Decoding one after the other is
    most of what a first window costs; side by side it takes about as long as the largest. */
void decodeAllAtOnce();
} // namespace Pictures
