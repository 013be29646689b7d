#pragma once

#include <juce_graphics/juce_graphics.h>
#include <tessary_gui/tessary_gui.h>

#include <array>

/** The window's eight pictures, embedded as PNGs: their geometry, which the art tool draws to
    and the widgets read frames by, and their fetch through JUCE's image cache. */
namespace Pictures
{
/** A picture's size in pixels, its frames stacked top to bottom, and whether it has alpha. */
struct Geometry
{
    int width, height, frames;
    bool alpha;

    constexpr int frameHeight() const { return height / frames; }
};

inline constexpr Geometry background { 2000, 1200, 1, false };
inline constexpr Geometry headerLogo { 2163, 472, 1, true };
inline constexpr Geometry knobBlackStrip { 125, 125 * 129, 129, true };
inline constexpr Geometry knobGoldStrip { 120, 120 * 128, 128, true };
inline constexpr Geometry faderStrip { 104, 444 * 256, 256, true };
inline constexpr Geometry vuNeedleStrip { 317, 222 * tessary_gui::VUMeter::frameCount, tessary_gui::VUMeter::frameCount, true };
inline constexpr Geometry vuScale { 180, 64, 1, true };
inline constexpr Geometry vuFace { 424, 196, 1, false };

/** One embedded PNG: its file name in resources/, where its bytes are, and what it holds. */
struct Embedded
{
    const char* name;
    const char* data;
    int size;
    Geometry geometry;
};

/** Every picture the window draws, largest decode first. */
extern const std::array<Embedded, 8> all;

/** The picture decoded, through JUCE's image cache: the first call decodes, later ones share it. */
juce::Image fetch (const Embedded& picture);

/** The picture with the given file name; jasserts and returns the first one if there is none. */
const Embedded& named (const juce::String& name);

/** Decodes every picture not yet in the image cache, all at once, each on a worker thread of
    its own, and returns when all of them are in the cache. Decoding one after the other is
    most of what a first window costs; side by side it takes about as long as the largest. */
void decodeAllAtOnce();
} // namespace Pictures
