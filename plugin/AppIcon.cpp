/*
 * Draws the icon at any size from the logo picture: a rounded dark square, then the logo's mark
 * cropped out and scaled into its middle.
 */
#include "AppIcon.h"
#include "Pictures.h"

namespace AppIcon
{
juce::Image draw (int size)
{
    jassert (size >= 16);
    juce::Image icon (juce::Image::ARGB, size, size, true);
    juce::Graphics g (icon);
    const auto bounds = juce::Rectangle<float> ((float) size, (float) size);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2b31), 0.0f, 0.0f, juce::Colour (0xff111216), 0.0f, (float) size, false));
    g.fillRoundedRectangle (bounds.reduced ((float) size * 0.04f), (float) size * 0.18f);

    const auto mark = Pictures::fetch (Pictures::named ("header_logo.png")).getClippedImage (markInLogo);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The mark keeps its shape, fitted and centred within an inset of 14% of the icon's size.
    g.drawImage (mark, bounds.reduced ((float) size * 0.14f), juce::RectanglePlacement::centred, false);
    return icon;
}
} // namespace AppIcon
