/*
 * Tests the editor's drawing widgets in two ways. Components are painted into an ARGB image with
 * paintOf, and countPixels counts the pixels that pass a colour test; static helpers that compute
 * frames, sizes and areas are checked directly. Film strips are decoded from embedded PNG data,
 * and ImageFader and VUMeter turn a value into a frame index within such a strip. Other cases
 * cover what is drawn when a strip is missing or has an invalid frame count, which area is
 * repainted when the VU needle moves, the label's text and alpha, the group border's colours and
 * title, and the header's logo and bottom line.
 */
#include <BinaryData.h>
#include <Header.h>
#include <Pictures.h>
#include <gtest/gtest.h>
#include <tessary_gui/tessary_gui.h>

namespace
{
using tessary_gui::CustomBorder;
using tessary_gui::CustomDialLabel;
using tessary_gui::ImageFader;
using tessary_gui::VUMeter;

// The image starts fully transparent, so any pixel with alpha was painted by the component or its
// children.
juce::Image paintOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

// Scans the rectangle with its right and bottom edges excluded, and counts the pixels for which
// wanted returns true.
int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& wanted)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += wanted (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

juce::Image strip (const char* data, int size) { return juce::ImageCache::getFromMemory (data, size); }
} // namespace

TEST (ImageFader, FrameForProportionTruncates)
{
    // Each case matches the proportion times (frames - 1), truncated. For example, 129 frames at
    // 0.5 gives 0.5 × 128 = 64, and 128 frames at 0.999 gives 126.87, truncated to 126; a
    // proportion of 1 gives the last frame.
    const struct
    {
        int frames;
        float proportion;
        int frame;
    } cases[] = {
        { 129, 0.5f, 64 },
        { 128, 0.999f, 126 },
        { 128, 1.0f, 127 },
        { 256, 0.0f, 0 },
        { 256, 1.0f, 255 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ImageFader::frameForProportion (c.frames, c.proportion), c.frame) << c.frames << " " << c.proportion;

    ImageFader fader;
    fader.setRange (20.0, 20000.0);
    // The top of the range must show frame 128 and the bottom frame 0, whatever units the range is
    // in.
    fader.setFilmStrip (strip (BinaryData::knob_black_strip_png, BinaryData::knob_black_strip_pngSize), Pictures::knobBlackStrip.frames);
    fader.setValue (20000.0);
    EXPECT_EQ (fader.getFrameIndex(), 128);
    fader.setValue (20.0);
    EXPECT_EQ (fader.getFrameIndex(), 0);
}

TEST (ImageFader, FrameSizesFollowTheStrip)
{
    // Frame height is the image height divided by the frame count and truncated, so 1000 / 3 gives
    // 333; the width is the whole image width. An invalid image, or a zero or negative frame
    // count, each give 0 by 0.
    const struct
    {
        juce::Image image;
        int frames;
        int width, height;
    } cases[] = {
        { strip (BinaryData::knob_black_strip_png, BinaryData::knob_black_strip_pngSize), Pictures::knobBlackStrip.frames, 125, 125 },
        { strip (BinaryData::fader_strip_png, BinaryData::fader_strip_pngSize), Pictures::faderStrip.frames, 104, 444 },
        { juce::Image (juce::Image::ARGB, 10, 1000, true), 3, 10, 333 },
        { juce::Image(), 129, 0, 0 },
        { juce::Image (juce::Image::ARGB, 10, 100, true), 0, 0, 0 },
        { juce::Image (juce::Image::ARGB, 10, 100, true), -4, 0, 0 },
    };
    for (const auto& c : cases)
    {
        ImageFader fader;
        fader.setFilmStrip (c.image, c.frames);
        EXPECT_EQ (fader.getFrameWidth(), c.width);
        EXPECT_EQ (fader.getFrameHeight(), c.height);
    }
}

TEST (ImageFader, NoticeInsteadOfAFrame)
{
    // Paints a fader 120 pixels high with the given strip and counts the bright, nearly opaque
    // pixels in rows 40 to 69, where the notice text would appear.
    const auto notice = [] (juce::Image image, int frames, int width) {
        ImageFader fader;
        fader.setBounds (0, 0, width, 120);
        fader.setFilmStrip (image, frames);
        const auto painted = paintOf (fader);
        // The notice is whitesmoke text around the middle, above the value box.
        return countPixels (painted, { 0, 40, width, 30 }, [] (juce::Colour c) { return c.getAlpha() > 200 && c.getBrightness() > 0.9f; });
    };

    // A missing image and a zero frame count must each draw a notice, and a fader only 40 pixels
    // wide must still show part of it.
    EXPECT_GT (notice ({}, 129, 200), 20);
    EXPECT_GT (notice (juce::Image (juce::Image::ARGB, 10, 100, true), 0, 200), 20);
    EXPECT_EQ (notice (juce::Image (juce::Image::ARGB, 10, 100, true), 10, 200), 0) << "a valid, empty strip draws no notice";
    EXPECT_GT (notice ({}, 129, 40), 0) << "shortened, still drawn";
}

TEST (ImageFader, ValueBoxHeightByStyle)
{
    // Square rotaries of 125 and 146 give boxes 18 and 21 high, and a 104 by 400 linear fader
    // gives 20; every box spans the full width, below the slider.
    const struct
    {
        juce::Slider::SliderStyle style;
        int w, h, box;
    } cases[] = {
        { juce::Slider::RotaryVerticalDrag, 125, 125, 18 },
        { juce::Slider::LinearVertical, 104, 400, 20 },
        { juce::Slider::RotaryVerticalDrag, 146, 146, 21 },
    };
    for (const auto& c : cases)
    {
        ImageFader fader;
        fader.setSliderStyle (c.style);
        fader.setBounds (0, 0, c.w, c.h);
        EXPECT_EQ (fader.getTextBoxHeight(), c.box);
        EXPECT_EQ (fader.getTextBoxWidth(), c.w);
        EXPECT_EQ (fader.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    }
}

TEST (VUMeter, FrameForEachLevel)
{
    VUMeter meter;
    meter.setImages (strip (BinaryData::vu_needle_strip_png, BinaryData::vu_needle_strip_pngSize),
                     strip (BinaryData::vu_scale_png, BinaryData::vu_scale_pngSize),
                     strip (BinaryData::vu_face_png, BinaryData::vu_face_pngSize));
    // These sizes are those of one frame of the needle strip.
    EXPECT_EQ (meter.getFrameWidth(), 317);
    EXPECT_EQ (meter.getFrameHeight(), 222);

    // Any level at or below -20 dB rests on frame 0, and +3 or above is pinned at 128. In between,
    // frames are not evenly spaced in dB: -10 to -7 moves 17 frames, while 0 to 1 moves 10.
    const std::pair<double, int> table[] = {
        { -100.0, 0 },
        { -20.0, 0 },
        { -10.0, 27 },
        { -7.0, 44 },
        { -5.0, 58 },
        { -3.0, 73 },
        { -1.0, 89 },
        { 0.0, 98 },
        { 1.0, 108 },
        { 3.0, 128 },
        { 12.0, 128 },
    };
    for (const auto& [db, frame] : table)
    {
        meter.setLevel (db);
        EXPECT_EQ (meter.getFrameIndex(), frame) << db << " dB";
    }
}

TEST (VUMeter, LayersLandWhereTheyShould)
{
    // The face and scale rectangles for a 300 by 210 meter are checked in absolute pixels, with a
    // tolerance where the value has no exact float form.
    const auto face = VUMeter::faceArea (300, 210), scale = VUMeter::scaleArea (300, 210);
    EXPECT_FLOAT_EQ (face.getX(), 48.0f);
    EXPECT_NEAR (face.getY(), 29.53f, 1.0e-4f);
    EXPECT_FLOAT_EQ (face.getWidth(), 204.0f);
    EXPECT_NEAR (face.getHeight(), 142.8f, 1.0e-4f);
    EXPECT_FLOAT_EQ (scale.getX(), 60.0f);
    EXPECT_FLOAT_EQ (scale.getY(), 52.0f);
    EXPECT_FLOAT_EQ (scale.getWidth(), 180.0f);
    EXPECT_NEAR (scale.getHeight(), 75.6f, 1.0e-4f);

    // The needle layer covers the meter from 10 pixels down: its top rows stay clear.
    VUMeter meter;
    meter.setBounds (0, 0, 300, 210);
    meter.setImages (strip (BinaryData::vu_needle_strip_png, BinaryData::vu_needle_strip_pngSize),
                     strip (BinaryData::vu_scale_png, BinaryData::vu_scale_pngSize),
                     strip (BinaryData::vu_face_png, BinaryData::vu_face_pngSize));
    const auto painted = paintOf (meter);
    // No pixel in the top 10 rows may have any alpha, while rows 20 to 39 must hold more than 1000
    // fully opaque pixels.
    EXPECT_EQ (countPixels (painted, { 0, 0, 300, 10 }, [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
    EXPECT_GT (countPixels (painted, { 0, 20, 300, 20 }, [] (juce::Colour c) { return c.getAlpha() == 255; }), 1000);
}

TEST (VUMeter, NeedleMoveAreaHoldsEveryChangedPixel)
{
    // Only the area is repainted when the needle moves, so any pixel outside it that differs
    // between the two frames would stay stale on screen.
    const struct
    {
        int w, h;
        double fromDb, toDb;
    } cases[] = {
        { 300, 210, -100.0, 3.0 },
        { 300, 210, 0.0, 1.0 },
        { 300, 210, -3.0, -5.0 },
        { 700, 480, -10.0, -7.0 },
        { 150, 100, -1.0, 0.0 },
        { 311, 197, 3.0, -20.0 },
    };
    for (const auto& c : cases)
    {
        VUMeter meter;
        meter.setBounds (0, 0, c.w, c.h);
        meter.setImages (strip (BinaryData::vu_needle_strip_png, BinaryData::vu_needle_strip_pngSize),
                         strip (BinaryData::vu_scale_png, BinaryData::vu_scale_pngSize),
                         strip (BinaryData::vu_face_png, BinaryData::vu_face_pngSize));
        meter.setLevel (c.fromDb);
        const auto from = meter.getFrameIndex();
        const auto before = paintOf (meter);
        meter.setLevel (c.toDb);
        const auto after = paintOf (meter);
        // needleMoveArea takes the old and new frame indices; every pixel that changed between the
        // two paints must fall inside the area it returns.
        const auto area = meter.needleMoveArea (from, meter.getFrameIndex());

        EXPECT_FALSE (area.isEmpty());
        int stale = 0, repainted = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
            {
                repainted += area.containsPoint (x, y) ? 1 : 0;
                stale += ! area.containsPoint (x, y) && before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
            }
        // The area must stay under half the meter, and an unchanged frame must give an empty area.
        EXPECT_LT (repainted, c.w * c.h / 2) << "two needles are not the whole meter";
        EXPECT_EQ (stale, 0) << c.w << "x" << c.h << " from " << c.fromDb << " dB to " << c.toDb << " dB";
        EXPECT_TRUE (meter.needleMoveArea (from, from).isEmpty());
    }
}

TEST (VUMeter, ClicksPassThroughAndMissingImagesShowANotice)
{
    juce::Component parent, below;
    VUMeter meter;
    parent.setBounds (0, 0, 300, 210);
    below.setBounds (0, 0, 300, 210);
    meter.setBounds (0, 0, 300, 210);
    parent.addAndMakeVisible (below);
    parent.addAndMakeVisible (meter);
    parent.setVisible (true);
    // A hit test at the centre must reach the component below, even though the meter was added
    // later and lies on top.
    EXPECT_EQ (parent.getComponentAt (150, 100), &below);

    const auto painted = paintOf (meter);
    // With no images set, the meter must still paint more than 20 nearly opaque pixels in rows 90
    // to 119, which are the notice.
    EXPECT_GT (countPixels (painted, { 0, 90, 300, 30 }, [] (juce::Colour c) { return c.getAlpha() > 200; }), 20);
}

TEST (DialLabel, ValueTextsAreTruncated)
{
    using V = CustomDialLabel;
    // kFloat truncates to two decimals and drops trailing zeros: 0.7f is stored just below 0.7, so
    // it reads 0.69. kInt truncates toward zero, taking -3.7 to -3, and the type value 7 falls
    // back to the float form.
    const struct
    {
        double value;
        V::ValueType type;
        const char* text;
    } cases[] = {
        { (double) 12.345f, V::kFloat, "12.34" },
        { (double) 0.7f, V::kFloat, "0.69" },
        { (double) -3.7f, V::kFloat, "-3.7" },
        { 2.5, V::kFloat, "2.5" },
        { 10.0, V::kFloat, "10" },
        { -3.7, V::kInt, "-3" },
        { 999.9, V::kInt, "999" },
        { 0.7, V::kInt, "0" },
        { 2.5, (V::ValueType) 7, "2.5" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (CustomDialLabel::formatValue (c.value, c.type), c.text) << c.value;
}

TEST (DialLabel, FontHeightAndDisabledAlpha)
{
    // The box height alone does not fix the font: boxes 18 and 20 high both give 15, while a 10
    // high box under a 200 wide dial gives 24.
    EXPECT_FLOAT_EQ (CustomDialLabel::fontHeightFor (125, 18), 15.0f);
    EXPECT_FLOAT_EQ (CustomDialLabel::fontHeightFor (200, 10), 24.0f);
    EXPECT_FLOAT_EQ (CustomDialLabel::fontHeightFor (104, 20), 15.0f);

    // An idle fader's box shows its name; disabled, at half the alpha.
    const auto maxAlpha = [] (bool enabled) {
        ImageFader fader;
        fader.setName ("HP");
        fader.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        fader.setBounds (0, 0, 125, 125);
        fader.setEnabled (enabled);
        const auto painted = paintOf (fader);
        int alpha = 0;
        // Rows 107 to 124 are the 18 pixel value box of a 125 pixel square rotary, as the
        // ValueBoxHeightByStyle case gives.
        for (int y = 107; y < 125; ++y)
            for (int x = 0; x < 125; ++x)
                alpha = std::max (alpha, (int) painted.getPixelAt (x, y).getAlpha());
        return alpha;
    };
    const auto enabled = maxAlpha (true), disabled = maxAlpha (false);
    // The name is drawn at alpha 0x80 when enabled and 0x40 when disabled, within 4 to allow for
    // antialiasing.
    EXPECT_NEAR (enabled, 0x80, 4);
    EXPECT_NEAR (disabled, 0x40, 4);
}

TEST (GroupBorder, SizesFollowTheGroupShape)
{
    const struct
    {
        int w, h;
        float textH, thickness;
    } cases[] = {
        { 600, 300, 12.0f, 1.5f },
        { 300, 600, 14.4f, 3.0f },
        { 500, 500, 12.0f, 2.5f },
    };
    for (const auto& c : cases)
    {
        // A wide 600 by 300 group and a tall 300 by 600 one differ: title 12 against 14.4, and
        // stroke 1.5 against 3.
        EXPECT_FLOAT_EQ (CustomBorder::titleSizeFor (c.w, c.h), c.textH);
        EXPECT_FLOAT_EQ (CustomBorder::strokeThicknessFor (c.w, c.h), c.thickness);
    }
}

TEST (GroupBorder, GradientAndCentredTitle)
{
    CustomBorder look;
    juce::GroupComponent group ({}, "The EQ Sauce");
    group.setTextLabelPosition (juce::Justification::centredTop);
    group.setColour (juce::GroupComponent::textColourId, juce::Colours::white);
    // The lime outline colour is set only so that the scan below can show the border never draws
    // with it.
    group.setColour (juce::GroupComponent::outlineColourId, juce::Colours::lime); // must play no part
    group.setLookAndFeel (&look);
    group.setBounds (0, 0, 800, 400);
    const auto painted = paintOf (group);
    group.setLookAndFeel (nullptr);

    // Along the bottom edge the outline is the bottom colour; up the left side, past 10 %
    // of the height, the top colour.
    const auto bottom = painted.getPixelAt (400, 400 - 3 - 1);
    EXPECT_NEAR (bottom.getRed(), 0x32, 12);
    EXPECT_NEAR (bottom.getBlue(), 0x8b, 12);
    const auto side = painted.getPixelAt (3, 30);
    EXPECT_NEAR (side.getRed(), 0x97, 12);
    EXPECT_NEAR (side.getBlue(), 0x72, 12);
    // A pixel with green above 200 and red below 100 would be a trace of the lime; none may appear
    // anywhere.
    EXPECT_EQ (countPixels (painted, painted.getBounds(), [] (juce::Colour c) { return c.getGreen() > 200 && c.getRed() < 100; }), 0);

    // The title is white text in the gap, centred.
    int minX = 800, maxX = 0;
    // The bright pixels in the top 15 rows are the title; the midpoint of the leftmost and
    // rightmost must lie within 3 of 400, the centre.
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 800; ++x)
            if (painted.getPixelAt (x, y).getBrightness() > 0.8f)
            {
                minX = std::min (minX, x);
                maxX = std::max (maxX, x);
            }
    EXPECT_NEAR ((minX + maxX) / 2.0, 400.0, 3.0);
}

TEST (Header, LogoTargetAndBottomLine)
{
    const struct
    {
        int w, h;
        juce::Rectangle<float> target;
    } cases[] = {
        { 1000, 40, { 20.0f, 0.0f, 170.0f, 40.0f } },
        { 1224, 48, { 24.0f, 0.0f, 208.0f, 48.0f } },
        { 1000, 20, { 20.0f, 0.0f, 170.0f, 20.0f } },
    };
    // The third case shows that a shorter header keeps the same x and width for the logo target,
    // with only its height changing.
    for (const auto& c : cases)
        EXPECT_EQ (Header::logoTarget (c.w, c.h), c.target);

    for (const auto& c : cases)
    {
        Header header;
        header.setBounds (0, 0, c.w, c.h);
        const auto painted = paintOf (header);
        // Logo scaled by the smaller factor and centred in its target.
        const auto logoArea = juce::Rectangle<float> (2163.0f, 472.0f)
                                  .transformedBy (juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                                      .getTransformToFit ({ 2163.0f, 472.0f }, c.target));
        int logoPixels = 0, outside = 0;
        // The last row is skipped because the bottom line fills it; every other painted pixel must
        // lie within a pixel of the logo area.
        for (int y = 0; y < c.h - 1; ++y)
            for (int x = 0; x < c.w; ++x)
                if (painted.getPixelAt (x, y).getAlpha() > 0)
                    (logoArea.expanded (1.0f).contains ((float) x + 0.5f, (float) y + 0.5f) ? logoPixels : outside)++;
        EXPECT_GT (logoPixels, 100);
        EXPECT_EQ (outside, 0);
        // The line's upper half fills the last row, at alpha 0x40.
        EXPECT_EQ (painted.getPixelAt (c.w - 5, c.h - 1).getAlpha(), 0x40);
    }
}
