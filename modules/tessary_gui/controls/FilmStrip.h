#pragma once

namespace tessary_gui
{
/** How the widgets read a film strip: equal frames stacked top to bottom, one for each step
    of the value. The fader and the meter slice theirs the same way. */
struct FilmStrip
{
    int frameWidth = 0, frameHeight = 0;

    /** The frames of `strip` cut into numFrames: none (0 by 0) when the strip is missing or
        numFrames is below one, which cannot divide it. */
    static FilmStrip slice (const juce::Image& strip, int numFrames) noexcept
    {
        if (! strip.isValid() || numFrames < 1)
            return {};
        return { strip.getWidth(), strip.getHeight() / numFrames };
    }

    /** The frame for a normalised position: truncated, so the last frame needs the very end. */
    static int frameForProportion (int numFrames, float proportion) noexcept { return (int) ((float) (numFrames - 1) * proportion); }
};
} // namespace tessary_gui
