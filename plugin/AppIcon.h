#pragma once

#include <juce_graphics/juce_graphics.h>

/** The app's icon: the logo's mark on a dark rounded square. Drawn from the embedded logo at
    any size, so the window's icon and the desktop's (which the art tool writes) are one picture. */
namespace AppIcon
{
/** Where the mark stands in the logo picture, in its pixels. */
inline const juce::Rectangle<int> markInLogo { 20, 36, 400, 400 };

/** The icon, size pixels square (ARGB). */
juce::Image draw (int size);
} // namespace AppIcon
