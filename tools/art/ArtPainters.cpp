/*
 * Paints every picture of the plug-in's interface into juce::Image objects sized from Pictures,
 * and paintAll pairs each with the PNG file name it is saved under. Each animated control is a
 * vertical strip: paintStrip stacks the frames, moving the origin down one frame height and
 * clipping to that frame before calling the frame painter. Frame positions come from the
 * ArtGeometry functions (knob angle, fader cap centre, needle angle, meter proportion), so the
 * drawn moving parts and the tests read the same numbers. Texture comes from juce::Random with
 * fixed seeds and text from one fixed font file, so repeated runs give the same pixels.
 */
#include "ArtPainters.h"
#include "ArtGeometry.h"

namespace ferrox_art
{
namespace
{
using juce::Colour;
// Used only for the scratch angles in paintBackground.
constexpr float pi = juce::MathConstants<float>::pi;

/** A fixed face for every text, so the pictures come out the same on every machine. */
juce::Font boldFont (float height)
{
    // Static, so the file is read and the typeface made once, on the first call; later calls only
    // set the height.
    static const juce::Typeface::Ptr face = [] {
        juce::MemoryBlock data;
        const juce::File file ("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
        // When the file cannot be read, the lambda prints its warning once and yields a null Ptr.
        if (file.loadFileAsData (data))
            return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
        std::cerr << "ferrox-art: DejaVu Sans Bold missing (fonts-dejavu-core); text falls back to the default face\n";
        return juce::Typeface::Ptr();
    }();
    // With a null face this falls back to JUCE's default face in bold at the same height.
    return face != nullptr ? juce::Font (face).withHeight (height) : juce::Font (height, juce::Font::bold);
}

// Degrees run clockwise from twelve o'clock, as in ArtGeometry; y grows downwards, so the cosine
// is subtracted. With radius 10 around (0, 0): 0 gives (0, -10), above; 90 gives (10, 0), right;
// 180 gives (0, 10), below.
juce::Point<float> polar (juce::Point<float> centre, float radius, float degreesFromUp)
{
    const auto a = juce::degreesToRadians (degreesFromUp);
    return { centre.x + radius * std::sin (a), centre.y - radius * std::cos (a) };
}

/** A soft shadow: stacked ellipses whose alpha adds up towards the centre. */
void softShadow (juce::Graphics& g, juce::Rectangle<float> area, float spread, float alpha)
{
    // Every expansion is at least spread / 8, so the area itself lies under all eight layers,
    // while the ring out at the full spread gets one. Each layer adds alpha / 8; with 0.55 that is
    // about 0.069 a layer.
    for (int i = 0; i < 8; ++i)
    {
        g.setColour (juce::Colours::black.withAlpha (alpha / 8.0f));
        g.fillEllipse (area.expanded (spread * (1.0f - (float) i / 8.0f)));
    }
}

/** Brushed metal on a disc: a base gradient lit from the top left, then concentric hairlines
    and the two bright wedges that circular brushing throws back. */
void brushedDisc (juce::Graphics& g, juce::Point<float> c, float radius, Colour light, Colour dark, int seed)
{
    // Lit from the top left: the light colour sits at the bounding box's top-left corner, the dark
    // one at its bottom right.
    g.setGradientFill (juce::ColourGradient (light, c.x - radius, c.y - radius, dark, c.x + radius, c.y + radius, false));
    g.fillEllipse (juce::Rectangle<float> (radius * 2, radius * 2).withCentre (c));

    // Same seed for every frame, so the hairlines stay put while the knob turns; the two knobs use
    // different seeds to look different.
    juce::Random random (seed);
    // A ring every 0.6 px from radius 1 to just under the edge: with the black knob's cap radius
    // of 33.48 (54 × 0.62), about 54 rings, each randomly light or dark at alpha 0.03 to 0.09.
    for (float r = 1.0f; r < radius - 0.5f; r += 0.6f)
    {
        const auto bright = random.nextBool();
        g.setColour ((bright ? juce::Colours::white : juce::Colours::black).withAlpha (0.03f + random.nextFloat() * 0.06f));
        g.drawEllipse (juce::Rectangle<float> (r * 2, r * 2).withCentre (c), 0.5f);
    }

    // Angles for addPieSegment are clockwise from twelve o'clock, so -45 points to the upper left
    // and 135 to the lower right; each wedge spans 36 degrees, and the upper-left one is brighter
    // to match the light.
    for (const auto direction : { -45.0f, 135.0f })
    {
        juce::Path wedge;
        wedge.addPieSegment (juce::Rectangle<float> (radius * 2, radius * 2).withCentre (c),
                             juce::degreesToRadians (direction - 18.0f), juce::degreesToRadians (direction + 18.0f), 0.0f);
        g.setColour (juce::Colours::white.withAlpha (direction < 0 ? 0.16f : 0.07f));
        g.fillPath (wedge);
    }

    // A dark rim drawn last so it sits over the hairlines and wedges.
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.drawEllipse (juce::Rectangle<float> (radius * 2, radius * 2).withCentre (c), 1.0f);
}

// Returns one image frames × frameHeight tall, cleared to transparent; frame n occupies rows n ×
// frameHeight up to the next frame.
template <typename PaintFrame>
juce::Image paintStrip (int width, int frameHeight, int frames, PaintFrame&& paintFrame)
{
    juce::Image strip (juce::Image::ARGB, width, frameHeight * frames, true);
    juce::Graphics g (strip);
    for (int frame = 0; frame < frames; ++frame)
    {
        // Restores origin and clip after each frame: setOrigin moves relative to the current
        // origin, so without the restore the offsets would add up, and the clip keeps shadows from
        // bleeding into the neighbouring frame.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (0, frame * frameHeight);
        g.reduceClipRegion (0, 0, width, frameHeight);
        paintFrame (g, frame);
    }
    return strip;
}

/** Our mark: a rounded square holding a bell curve, the shape of what the plug-in does. */
void paintMark (juce::Graphics& g, juce::Rectangle<float> area, Colour colour, float stroke)
{
    g.setColour (colour);
    // Inset by half the stroke so the whole stroke stays inside area; corners round by 22% of the
    // width.
    g.drawRoundedRectangle (area.reduced (stroke * 0.5f), area.getWidth() * 0.22f, stroke);

    // The bell is drawn in a box inset 20% from the sides and 28% from top and bottom.
    const auto inner = area.reduced (area.getWidth() * 0.2f, area.getHeight() * 0.28f);
    juce::Path bell;
    for (int i = 0; i <= 64; ++i)
    {
        const auto t = (float) i / 64.0f;
        const auto x = inner.getX() + t * inner.getWidth();
        // A Gaussian in t: at t = 0.5 the exponent is 0 and y reaches the inner top; at t = 0.18,
        // ((0.18 - 0.5) / 0.16)² = 4 and exp(-4) ≈ 0.018, so y is nearly at the bottom; the ends
        // at 0 and 1 lie on the baseline.
        const auto y = inner.getBottom() - inner.getHeight() * std::exp (-std::pow ((t - 0.5f) / 0.16f, 2.0f));
        i == 0 ? bell.startNewSubPath (x, y) : bell.lineTo (x, y);
    }
    g.strokePath (bell, juce::PathStrokeType (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

juce::Image paintBackground()
{
    // cheek is the width of each wooden side piece; scratches are kept between them.
    const int w = Pictures::background.width, h = Pictures::background.height, cheek = 110;
    // RGB: the background is opaque, unlike the other pictures.
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);

    g.setGradientFill (juce::ColourGradient (Colour (0xff303036), 0, 0, Colour (0xff141417), (float) w, (float) h, false));
    g.fillAll();

    // Fine scratches, mostly along the brushing direction.
    juce::Random random (7);
    // This generator carries on into the wood grain below, so changing the scratch count or the
    // draws per scratch also changes the grain.
    for (int i = 0; i < 2600; ++i)
    {
        const auto x = (float) cheek + random.nextFloat() * (float) (w - 2 * cheek);
        const auto y = random.nextFloat() * (float) h;
        const auto length = 6.0f + random.nextFloat() * 70.0f;
        // Five times in six the angle lies within ±0.125 rad of horizontal (the brushing
        // direction); otherwise anywhere within ±π/2.
        const auto angle = (random.nextFloat() - 0.5f) * (random.nextInt (6) == 0 ? pi : 0.25f);
        g.setColour ((random.nextInt (3) == 0 ? juce::Colours::black : juce::Colours::white)
                         .withAlpha (0.025f + random.nextFloat() * 0.06f));
        g.drawLine (x, y, x + length * std::cos (angle), y + length * std::sin (angle), 0.6f + random.nextFloat() * 0.6f);
    }

    // Panel bevel: lit along the top edge, shaded along the bottom.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.10f), 0, 0, juce::Colours::transparentWhite, 0, 14, false));
    // Top bevel: white at 0.10 fading out over the first 14 rows.
    g.fillRect (0, 0, w, 14);
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0, (float) h - 18, juce::Colours::black.withAlpha (0.35f), 0, (float) h, false));
    // Bottom bevel: the last 18 rows darken to black at 0.35 at the edge.
    g.fillRect (0, h - 18, w, 18);

    // Wooden cheeks, rounded like a cylinder: lit on their left sides.
    for (const auto left : { 0, w - cheek })
    {
        const auto x0 = (float) left, x1 = (float) (left + cheek);
        // The gradient runs across the cheek, left light to right dark, with an extra stop at 0.3,
        // so each cheek reads as a cylinder lit from the left.
        juce::ColourGradient wood (Colour (0xff8a5530), x0, 0, Colour (0xff3a1f0e), x1, 0, false);
        wood.addColour (0.3, Colour (0xff7a4626));
        g.setGradientFill (wood);
        g.fillRect (left, 0, cheek, h);

        // Seventy wavy vertical grain lines per cheek, each sampled every 8 px; jlimit keeps every
        // point within the cheek, so no grain spills onto the panel.
        for (int line = 0; line < 70; ++line)
        {
            const auto base = x0 + random.nextFloat() * (float) cheek;
            const auto amplitude = 1.0f + random.nextFloat() * 5.0f;
            const auto frequency = 0.002f + random.nextFloat() * 0.01f;
            const auto phase = random.nextFloat() * 6.28f;
            juce::Path grain;
            for (int y = 0; y <= h; y += 8)
            {
                const auto x = juce::jlimit (x0, x1, base + amplitude * std::sin ((float) y * frequency + phase));
                y == 0 ? grain.startNewSubPath (x, 0) : grain.lineTo (x, (float) y);
            }
            g.setColour ((random.nextBool() ? Colour (0xff2a1408) : Colour (0xffa8703e)).withAlpha (0.12f + random.nextFloat() * 0.25f));
            g.strokePath (grain, juce::PathStrokeType (0.6f + random.nextFloat() * 2.2f));
        }

        // A 2 px highlight on each cheek's left edge and a 2 px dark line on its right edge.
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.fillRect (left, 0, 2, h);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillRect (left + cheek - 2, 0, 2, h);
    }

    // The cheeks cast a soft shadow onto the panel, the right one more (light from the left).
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.35f), (float) cheek, 0, juce::Colours::transparentBlack, (float) cheek + 24, 0, false));
    // Left cheek: 24 px of shadow fading rightwards from 0.35. Right cheek: 40 px darkening
    // towards the cheek to 0.5, stronger as the light comes from the left.
    g.fillRect (cheek, 0, 24, h);
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, (float) (w - cheek - 40), 0, juce::Colours::black.withAlpha (0.5f), (float) (w - cheek), 0, false));
    g.fillRect (w - cheek - 40, 0, 40, h);
    return image;
}

juce::Image paintLogo()
{
    const int w = Pictures::headerLogo.width, h = Pictures::headerLogo.height;
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);

    // The mark fills a 360 px square from (40, 56); its 34 px stroke is inset by half its width.
    paintMark (g, { 40.0f, 56.0f, 360.0f, 360.0f }, Colour (0xffe4e6ee), 34.0f);

    // The word is turned into a path so it can be scaled into a box; the 340 font height only sets
    // the glyph detail.
    juce::GlyphArrangement text;
    text.addLineOfText (boldFont (340.0f), "Ferrox", 0, 0);
    juce::Path word;
    text.createPath (word);
    const auto target = juce::Rectangle<float> (470.0f, 60.0f, (float) w - 510.0f, 352.0f);
    // Scaled to fit the box from x = 470 to 40 px short of the right edge, 352 px tall, keeping
    // its proportions and sitting centred left.
    word.applyTransform (word.getTransformToScaleToFit (target, true, juce::Justification::centredLeft));
    g.setColour (juce::Colours::white);
    g.fillPath (word);
    return image;
}

juce::Image paintBlackKnobStrip()
{
    const int size = Pictures::knobBlackStrip.width, frames = Pictures::knobBlackStrip.frames;
    const juce::Point<float> c (62.5f, 62.5f);
    const auto radius = 54.0f;

    return paintStrip (size, size, frames, [&] (juce::Graphics& g, int frame) {
        // With frames = 3, frame 0 gives -150 degrees (seven o'clock), frame 1 gives 0 (twelve)
        // and frame 2 gives 150 (five).
        const auto angle = (float) knobAngleDegrees (frame, frames);
        // The shadow is offset 3 px right and 4 px down, as if lit from the top left.
        softShadow (g, juce::Rectangle<float> (radius * 2, radius * 2).withCentre (c.translated (3.0f, 4.0f)), 4.0f, 0.55f);

        // Knurled skirt: it turns with the knob.
        juce::Path knurl;
        const int teeth = 60;
        // 120 points alternate between the full radius and 2.6 px less, one every 3 degrees,
        // making 60 teeth; adding angle turns the whole knurl with the knob.
        for (int i = 0; i < teeth * 2; ++i)
        {
            const auto p = polar (c, i % 2 == 0 ? radius : radius - 2.6f, angle + 360.0f * (float) i / (float) (teeth * 2));
            i == 0 ? knurl.startNewSubPath (p) : knurl.lineTo (p);
        }
        knurl.closeSubPath();
        g.setGradientFill (juce::ColourGradient (Colour (0xff3c3c40), c.x - radius, c.y - radius, Colour (0xff050506), c.x + radius, c.y + radius, false));
        g.fillPath (knurl);
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.strokePath (knurl, juce::PathStrokeType (0.7f));

        // The skirt's raised top is a disc at 80% of the radius, inside the teeth.
        const auto skirtTop = radius * 0.8f;
        g.setGradientFill (juce::ColourGradient (Colour (0xff2e2e32), c.x - skirtTop, c.y - skirtTop, Colour (0xff0a0a0b), c.x + skirtTop, c.y + skirtTop, false));
        g.fillEllipse (juce::Rectangle<float> (skirtTop * 2, skirtTop * 2).withCentre (c));

        // The brushed cap is the same in every frame; only the knurl and the pointer carry the
        // angle.
        brushedDisc (g, c, radius * 0.62f, Colour (0xffc4c6cc), Colour (0xff5c5e66), 11);

        // White pointer: a notch on the skirt continued across the cap.
        g.setColour (juce::Colours::white);
        // The pointer runs from 18% to 94% of the radius, across both cap and skirt.
        g.drawLine (juce::Line<float> (polar (c, radius * 0.18f, angle), polar (c, radius * 0.94f, angle)), 4.0f);
    });
}

juce::Image paintGoldKnobStrip()
{
    const int size = Pictures::knobGoldStrip.width, frames = Pictures::knobGoldStrip.frames;
    const juce::Point<float> c (60.0f, 60.0f);
    // The gold cap takes 80% of the radius, leaving a thin black ring around it.
    const auto radius = 52.0f, capRadius = radius * 0.8f;

    return paintStrip (size, size, frames, [&] (juce::Graphics& g, int frame) {
        const auto angle = (float) knobAngleDegrees (frame, frames);
        softShadow (g, juce::Rectangle<float> (radius * 2, radius * 2).withCentre (c.translated (3.0f, 4.0f)), 4.0f, 0.55f);

        g.setGradientFill (juce::ColourGradient (Colour (0xff2a2a2c), c.x - radius, c.y - radius, Colour (0xff000000), c.x + radius, c.y + radius, false));
        g.fillEllipse (juce::Rectangle<float> (radius * 2, radius * 2).withCentre (c));
        g.setColour (juce::Colours::white.withAlpha (0.10f));
        g.drawEllipse (juce::Rectangle<float> (radius * 2 - 1, radius * 2 - 1).withCentre (c), 1.0f);

        // A different seed from the black knob's, so the two brushings differ.
        brushedDisc (g, c, capRadius, Colour (0xfff0d488), Colour (0xff86621e), 23);

        g.setColour (Colour (0xff1a1206));
        // A dark pointer from 45% to 90% of the cap radius, drawn on the cap only.
        g.drawLine (juce::Line<float> (polar (c, capRadius * 0.45f, angle), polar (c, capRadius * 0.9f, angle)), 3.5f);
    });
}

juce::Image paintFaderStrip()
{
    const int w = Pictures::faderStrip.width, h = Pictures::faderStrip.frameHeight(), frames = Pictures::faderStrip.frames;
    const auto slotX = 52.0f;

    return paintStrip (w, h, frames, [&] (juce::Graphics& g, int frame) {
        // The panel is inset 4 px within each frame so its rounded corners and edge line stay in
        // the frame.
        const auto panel = juce::Rectangle<float> (4.0f, 4.0f, (float) w - 8.0f, (float) h - 8.0f);
        g.setGradientFill (juce::ColourGradient (Colour (0xff2c2c31), panel.getX(), panel.getY(), Colour (0xff161619), panel.getRight(), panel.getBottom(), false));
        g.fillRoundedRectangle (panel, 8.0f);
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.drawRoundedRectangle (panel.reduced (0.5f), 8.0f, 1.0f);

        // Scale ticks either side of the slot, longer at the ends and the middle.
        for (int tick = 0; tick <= 10; ++tick)
        {
            // Same formula as faderCapCentreY with tick / 10 in place of frame / (frames - 1):
            // tick 0 sits at the slot bottom (404), tick 10 at the top (40), 36.4 px apart, so the
            // end ticks line up with the cap centre in the first and last frames.
            const auto y = (float) (faderSlotBottom - (faderSlotBottom - faderSlotTop) * tick / 10.0);
            // Ticks 0, 5 and 10 are major: longer and brighter.
            const auto major = tick % 5 == 0;
            g.setColour (Colour (0xffb8b8c0).withAlpha (major ? 0.8f : 0.5f));
            const auto length = major ? 18.0f : 11.0f;
            // Ticks stop 14 px short of the slot's centre on each side, leaving room for the slot
            // and the cap's middle.
            g.fillRect (juce::Rectangle<float> (slotX - 14.0f - length, y - 0.75f, length, 1.5f));
            g.fillRect (juce::Rectangle<float> (slotX + 14.0f, y - 0.75f, length, 1.5f));
        }

        // The slot reaches 8 px beyond the cap centre's travel at each end.
        const auto slot = juce::Rectangle<float> (slotX - 3.0f, (float) faderSlotTop - 8.0f, 6.0f, (float) (faderSlotBottom - faderSlotTop) + 16.0f);
        g.setColour (Colour (0xff030303));
        g.fillRoundedRectangle (slot, 3.0f);
        g.setColour (juce::Colours::white.withAlpha (0.10f));
        g.drawLine (slot.getRight() + 0.5f, slot.getY() + 3.0f, slot.getRight() + 0.5f, slot.getBottom() - 3.0f, 1.0f);

        // Frame 0 puts the cap centre at 404 and the last frame at 40; with frames = 5, frame 1
        // gives 404 - 364 / 4 = 313.
        const auto capY = (float) faderCapCentreY (frame, frames);
        const auto cap = juce::Rectangle<float> (64.0f, 36.0f).withCentre ({ slotX, capY });
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        // A shadow 2 px right and 4 px down, 1 px larger than the cap.
        g.fillRoundedRectangle (cap.translated (2.0f, 4.0f).expanded (1.0f), 5.0f);
        juce::ColourGradient metal (Colour (0xffd6d8de), 0, cap.getY(), Colour (0xff6a6c74), 0, cap.getBottom(), false);
        metal.addColour (0.45, Colour (0xffa8aab2));
        g.setGradientFill (metal);
        g.fillRoundedRectangle (cap, 5.0f);
        // Five grooves at sixths of the cap's height, each a dark line with a light line just
        // below it.
        for (int groove = 1; groove < 6; ++groove)
        {
            const auto y = cap.getY() + cap.getHeight() * (float) groove / 6.0f;
            g.setColour (juce::Colours::black.withAlpha (0.22f));
            g.drawLine (cap.getX() + 4.0f, y, cap.getRight() - 4.0f, y, 1.0f);
            g.setColour (juce::Colours::white.withAlpha (0.25f));
            g.drawLine (cap.getX() + 4.0f, y + 1.0f, cap.getRight() - 4.0f, y + 1.0f, 1.0f);
        }
        g.setColour (Colour (0xffd8a838));
        g.fillRect (juce::Rectangle<float> (cap.getX() + 2.0f, capY - 1.5f, cap.getWidth() - 4.0f, 3.0f));
        g.setColour (juce::Colours::white.withAlpha (0.35f));
        g.drawRoundedRectangle (cap.reduced (0.5f), 5.0f, 1.0f);
    });
}

juce::Image paintNeedleStrip()
{
    const int w = Pictures::vuNeedleStrip.width, h = Pictures::vuNeedleStrip.frameHeight(), frames = Pictures::vuNeedleStrip.frames;
    const juce::Point<float> pivot ((float) needlePivotX, (float) needlePivotY);
    const auto outer = juce::Rectangle<float> (10.0f, 4.0f, 297.0f, 212.0f);
    // The window is the bezel's opening; the pivot (y 205) lies below the window's bottom (164)
    // and within the bezel, which hides it.
    const auto window = juce::Rectangle<float> (60.0f, 26.0f, 197.0f, 138.0f);

    return paintStrip (w, h, frames, [&] (juce::Graphics& g, int frame) {
        // Frame 0 gives -30 degrees, the last frame +30, and a middle frame 0, straight up.
        const auto angle = (float) needleAngleDegrees ((double) frame / (frames - 1));
        g.setColour (Colour (0xffd41a14));
        juce::Path needle;
        // side is a 1.4 px offset at right angles to the needle, so the needle is 2.8 px wide at
        // the pivot, tapering to 1.12 px at the tip 150 px out.
        const auto tip = polar (pivot, 150.0f, angle), side = polar ({}, 1.4f, angle + 90.0f);
        needle.startNewSubPath (pivot + side);
        needle.lineTo (tip + side * 0.4f);
        needle.lineTo (tip - side * 0.4f);
        needle.lineTo (pivot - side);
        needle.closeSubPath();
        g.fillPath (needle);

        // Glass: a faint sheen across the upper left of the window.
        juce::Path sheen;
        sheen.addRoundedRectangle (window, 8.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.14f), window.getX(), window.getY(),
                                                 juce::Colours::white.withAlpha (0.0f), window.getCentreX(), window.getCentreY(), false));
        g.fillPath (sheen);

        juce::Path bezel;
        bezel.addRoundedRectangle (outer, 16.0f);
        bezel.addRoundedRectangle (window, 8.0f);
        // Even-odd filling turns the inner rectangle into a hole; the bezel is painted after the
        // needle, so it covers the needle's base and the pivot.
        bezel.setUsingNonZeroWinding (false);
        g.setGradientFill (juce::ColourGradient (Colour (0xffa4a6ae), outer.getX(), outer.getY(), Colour (0xff44464c), outer.getRight(), outer.getBottom(), false));
        g.fillPath (bezel);
        g.setColour (juce::Colours::white.withAlpha (0.35f));
        g.drawRoundedRectangle (outer.reduced (0.5f), 16.0f, 1.0f);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.drawRoundedRectangle (window.expanded (1.0f), 9.0f, 2.0f);

        // Four screw heads, 16 px in and 14 px down or up from the outer corners, each with a
        // diagonal slot.
        for (const auto corner : { outer.getTopLeft().translated (16, 14), outer.getTopRight().translated (-16, 14),
                                   outer.getBottomLeft().translated (16, -14), outer.getBottomRight().translated (-16, -14) })
        {
            g.setGradientFill (juce::ColourGradient (Colour (0xffd0d2d8), corner.x - 4, corner.y - 4, Colour (0xff3a3c40), corner.x + 4, corner.y + 4, false));
            g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (corner));
            g.setColour (juce::Colours::black.withAlpha (0.6f));
            g.drawLine (corner.x - 3, corner.y + 3, corner.x + 3, corner.y - 3, 1.2f);
        }
    });
}

juce::Image paintScale()
{
    juce::Image image (juce::Image::ARGB, Pictures::vuScale.width, Pictures::vuScale.height, true);
    juce::Graphics g (image);

    // Drawn in the needle frame's coordinates, then mapped to where the meter stretches the
    // scale, so every mark sits under the needle at its level.
    g.addTransform (juce::AffineTransform::scale (300.0f / 317.0f, (64.0f / 0.36f) / 222.0f)
                        .translated (-60.0f, -0.2f * 64.0f / 0.36f));

    const juce::Point<float> pivot ((float) needlePivotX, (float) needlePivotY);
    const auto ink = Colour (0xff1c1610), red = Colour (0xffc81e14);
    // Clamps the level to -20..+3 dB, applies the 1.85 skew, then maps to ±30 degrees. For 0 dB:
    // (20 / 23)^1.85 ≈ 0.772, so -30 + 60 × 0.772 ≈ 16.3 degrees; -20 dB gives -30 and +3 gives
    // +30.
    const auto angleOf = [] (double db) { return (float) needleAngleDegrees (meterProportion (db)); };

    juce::Path arc;
    // The black arc at radius 132 covers -20 to 0 dB; the thicker red arc at 134 covers 0 to +3.
    arc.addCentredArc (pivot.x, pivot.y, 132.0f, 132.0f, 0.0f, juce::degreesToRadians (angleOf (-20.0)), juce::degreesToRadians (angleOf (0.0)), true);
    g.setColour (ink);
    g.strokePath (arc, juce::PathStrokeType (1.6f));

    juce::Path redZone;
    redZone.addCentredArc (pivot.x, pivot.y, 134.0f, 134.0f, 0.0f, juce::degreesToRadians (angleOf (0.0)), juce::degreesToRadians (angleOf (3.0)), true);
    g.setColour (red);
    g.strokePath (redZone, juce::PathStrokeType (5.0f));

    // A mark with a null label gets a shorter tick (to 138 instead of 141) and no text; isRed
    // picks the red ink.
    const struct
    {
        double db;
        const char* label;
        bool isRed;
    } marks[] = {
        { -20.0, "20", false },
        { -10.0, "10", false },
        { -7.0, "7", false },
        { -5.0, "5", false },
        { -3.0, "3", false },
        { -1.0, nullptr, false },
        { 0.0, "0", true },
        { 1.0, nullptr, true },
        { 3.0, "3", true },
    };
    for (const auto& m : marks)
    {
        const auto a = angleOf (m.db);
        g.setColour (m.isRed ? red : ink);
        g.drawLine (juce::Line<float> (polar (pivot, 126.0f, a), polar (pivot, m.label != nullptr ? 141.0f : 138.0f, a)), 2.0f);
        if (m.label != nullptr)
        {
            g.setFont (boldFont (16.0f));
            // Labels are centred 151 px from the pivot, just beyond the ticks, along the mark's
            // angle.
            g.drawText (m.label, juce::Rectangle<float> (34.0f, 18.0f).withCentre (polar (pivot, 151.0f, a)), juce::Justification::centred);
        }
    }

    g.setFont (boldFont (20.0f));
    g.setColour (ink);
    // The two signs sit inside the arc at radius 116, 4 degrees beyond each end of the scale.
    g.drawText (juce::String::fromUTF8 ("\xe2\x88\x92"), juce::Rectangle<float> (20.0f, 20.0f).withCentre (polar (pivot, 116.0f, angleOf (-20.0) - 4.0f)), juce::Justification::centred);
    g.setColour (red);
    g.drawText ("+", juce::Rectangle<float> (20.0f, 20.0f).withCentre (polar (pivot, 116.0f, angleOf (3.0) + 4.0f)), juce::Justification::centred);

    g.setColour (ink);
    g.setFont (boldFont (18.0f));
    // Both titles are centred above the pivot at fixed heights.
    g.drawText ("dB", juce::Rectangle<float> (60.0f, 20.0f).withCentre ({ pivot.x, 104.0f }), juce::Justification::centred);
    g.setFont (boldFont (11.0f));
    g.drawText ("OUTPUT PEAK", juce::Rectangle<float> (120.0f, 14.0f).withCentre ({ pivot.x, 121.0f }), juce::Justification::centred);
    return image;
}

juce::Image paintFace()
{
    const int w = Pictures::vuFace.width, h = Pictures::vuFace.height;
    // RGB: the face is opaque, unlike the scale drawn over it.
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);

    // Radial (the last argument is true): warm at the centre, 42% down, darkening outwards to the
    // colour reached at (0, 1.1 × height), with stops at 0.55 and 0.8.
    juce::ColourGradient glow (Colour (0xfff6cf7a), (float) w * 0.5f, (float) h * 0.42f, Colour (0xff4a2270), 0.0f, (float) h * 1.1f, true);
    glow.addColour (0.55, Colour (0xffd88a58));
    glow.addColour (0.8, Colour (0xff8a3c78));
    g.setGradientFill (glow);
    g.fillAll();

    // A faint white sheen over the top 40% of the face.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.10f), 0, 0, juce::Colours::transparentWhite, 0, (float) h * 0.4f, false));
    g.fillRect (0, 0, w, h);

    // A 22 px mark, 70% opaque, centred 30 px above the bottom edge.
    paintMark (g, juce::Rectangle<float> (22.0f, 22.0f).withCentre ({ (float) w * 0.5f, (float) h - 30.0f }), Colour (0xff2a1630).withAlpha (0.7f), 2.5f);
    return image;
}

std::vector<std::pair<juce::String, juce::Image>> paintAll()
{
    // Each painter runs once, in list order; the names are the PNG file names the pictures are
    // saved under.
    return {
        { "background.png", paintBackground() },
        { "header_logo.png", paintLogo() },
        { "knob_black_strip.png", paintBlackKnobStrip() },
        { "knob_gold_strip.png", paintGoldKnobStrip() },
        { "fader_strip.png", paintFaderStrip() },
        { "vu_needle_strip.png", paintNeedleStrip() },
        { "vu_scale.png", paintScale() },
        { "vu_face.png", paintFace() },
    };
}
} // namespace ferrox_art
