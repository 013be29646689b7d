/*
 * Checks the embedded pictures. Each must decode with the size, alpha and frame count that
 * Pictures records, be 8-bit RGB or RGBA, and be stored with unfiltered rows. The animated strips
 * must move the right way. The motion tests select pixels of chosen frames by colour and take
 * their centroid relative to an origin. They turn that centroid into a clock angle or a fraction
 * of the frame height.
 */
#include <BinaryData.h>
#include <Pictures.h>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// Goes through ImageCache, so a picture decoded once is reused by later tests.
juce::Image load (const char* data, int size) { return juce::ImageCache::getFromMemory (data, size); }

/** Centroid of the pixels of one frame that pass a test, relative to an origin in the frame. */
juce::Point<double> centroid (const juce::Image& strip, int frame, int frameHeight, juce::Point<double> origin,
                              const std::function<bool (juce::Colour, double, double)>& wanted)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < frameHeight; ++y)
        for (int x = 0; x < strip.getWidth(); ++x)
        {
            // Pixel centres sit at +0.5, so column 10 with origin x 10.5 gives dx 0.
            const auto dx = x + 0.5 - origin.x, dy = y + 0.5 - origin.y;
            if (wanted (strip.getPixelAt (x, frame * frameHeight + y), dx, dy))
            {
                sx += dx;
                sy += dy;
                ++n;
            }
        }
    // Ten or fewer matching pixels fails the test, so a colour filter that matches almost nothing
    // cannot produce a chance angle.
    EXPECT_GT (n, 10) << "frame " << frame;
    return n > 0 ? juce::Point<double> (sx / n, sy / n) : juce::Point<double>();
}

/** Clockwise from twelve o'clock, in degrees. */
double clockAngle (juce::Point<double> v) { return juce::radiansToDegrees (std::atan2 (v.x, -v.y)); }
} // namespace

TEST (Art, EveryPictureDecodesWithItsSizeAndColourType)
{
    for (const auto& p : Pictures::all)
    {
        SCOPED_TRACE (p.name);
        const auto image = load (p.data, p.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), p.geometry.width);
        EXPECT_EQ (image.getHeight(), p.geometry.height);
        EXPECT_EQ (image.hasAlphaChannel(), p.geometry.alpha);
        EXPECT_EQ (image.getHeight() % p.geometry.frames, 0);

        // 8 bits a channel, RGB or RGBA, not interlaced: IHDR bytes 24 to 28.
        const auto* bytes = reinterpret_cast<const unsigned char*> (p.data);
        // After the 8-byte signature, IHDR's length and type fill bytes 8 to 15 and width and
        // height fill 16 to 23. So byte 24 is bit depth, 25 is colour type (2 RGB, 6 RGBA) and 28
        // is interlace.
        EXPECT_EQ (bytes[24], 8);
        EXPECT_EQ (bytes[25], p.geometry.alpha ? 6 : 2);
        EXPECT_EQ (bytes[28], 0);
    }
}

TEST (Art, EveryPictureIsStoredWithUnfilteredRows)
{
    // Unfiltered rows are what makes the first window open fast; a picture written by JUCE's
    // own PNG writer again would still load, only slower, so nothing else would notice.
    for (const auto& p : Pictures::all)
    {
        SCOPED_TRACE (p.name);
        const auto* bytes = reinterpret_cast<const unsigned char*> (p.data);
        juce::MemoryBlock compressed;
        // Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC,
        // hence 12 plus length; all IDAT data are joined into one compressed stream.
        for (size_t at = 8; at + 12 <= (size_t) p.size;)
        {
            const auto length = juce::ByteOrder::bigEndianInt (bytes + at);
            if (std::memcmp (bytes + at + 4, "IDAT", 4) == 0)
                compressed.append (bytes + at + 8, length);
            at += 12 + length;
        }

        juce::MemoryInputStream in (compressed, false);
        juce::GZIPDecompressorInputStream inflater (in);
        juce::MemoryBlock rows;
        inflater.readIntoMemoryBlock (rows);

        // A row is one filter-type byte followed by 3 or 4 bytes per pixel, so a 100-pixel RGBA
        // row is 401 bytes.
        const auto rowBytes = (size_t) p.geometry.width * (p.geometry.alpha ? 4 : 3) + 1;
        ASSERT_EQ (rows.getSize(), rowBytes * (size_t) p.geometry.height);
        int filtered = 0;
        for (int y = 0; y < p.geometry.height; ++y)
            filtered += rows[(size_t) y * rowBytes] != 0 ? 1 : 0;
        EXPECT_EQ (filtered, 0);
    }
}

TEST (Art, KnobPointersSweepFromSevenToFiveOClock)
{
    struct Knob
    {
        const Pictures::Embedded& p;
        bool brightPointer;
        double capRadius;
    };
    // The black knob's pointer is near-white and the gold knob's is dark; capRadius keeps the
    // search on the cap.
    const Knob knobs[] = { { Pictures::named ("knob_black_strip.png"), true, 60.0 }, { Pictures::named ("knob_gold_strip.png"), false, 39.0 } };

    for (const auto& k : knobs)
    {
        const auto strip = load (k.p.data, k.p.size);
        const auto side = k.p.geometry.width;
        const juce::Point<double> centre (side / 2.0, side / 2.0);
        const auto pointer = [&] (juce::Colour c, double dx, double dy) {
            if (c.getAlpha() < 250 || std::hypot (dx, dy) > k.capRadius)
                return false;
            return k.brightPointer ? c.getRed() >= 245 && c.getGreen() >= 245 && c.getBlue() >= 245
                                   : c.getBrightness() < 0.2f;
        };

        // The first, middle and last frames should point at -150, 0 and 150 degrees, that is
        // seven, twelve and five o'clock; the end frames get a wider tolerance.
        const struct
        {
            int frame;
            double angle;
            double tolerance;
        } expected[] = {
            { 0, -150.0, 10.0 },
            { k.p.geometry.frames / 2, 0.0, 3.0 },
            { k.p.geometry.frames - 1, 150.0, 10.0 },
        };
        for (const auto& e : expected)
            EXPECT_NEAR (clockAngle (centroid (strip, e.frame, side, centre, pointer)), e.angle, e.tolerance)
                << k.p.name << " frame " << e.frame;
    }
}

TEST (Art, FaderCapTravelsFromBottomToTop)
{
    const auto& p = Pictures::named ("fader_strip.png");
    const auto strip = load (p.data, p.size);
    const auto frameHeight = p.geometry.height / p.geometry.frames;
    const auto gold = [] (juce::Colour c, double, double) {
        return c.getAlpha() == 255 && c.getRed() > 190 && c.getGreen() > 140 && c.getGreen() < 200 && c.getBlue() < 100;
    };

    // Cap height as a fraction of the frame, measured from the top: above 0.85 at frame 0, about
    // 0.5 at frame 128, below 0.15 at frame 255.
    const auto capY = [&] (int frame) { return centroid (strip, frame, frameHeight, {}, gold).y / frameHeight; };
    EXPECT_GT (capY (0), 0.85);
    EXPECT_NEAR (capY (128), 0.5, 0.05);
    EXPECT_LT (capY (255), 0.15);
}

TEST (Art, NeedleSweepsFromFarLeftThroughUprightToFarRight)
{
    const auto& p = Pictures::named ("vu_needle_strip.png");
    const auto strip = load (p.data, p.size);
    const auto frameHeight = p.geometry.height / p.geometry.frames;
    // The pivot sits below the window, under the bezel, on the frame's centre line.
    const juce::Point<double> pivot (p.geometry.width / 2.0, 205.0);
    const auto red = [] (juce::Colour c, double, double) {
        return c.getAlpha() > 200 && c.getRed() > 150 && c.getGreen() < 90 && c.getBlue() < 90;
    };

    // Frames 0, 64 and 128 should lean left past -20 degrees, stand upright within 1 degree, and
    // lean right past 20 degrees.
    EXPECT_LT (clockAngle (centroid (strip, 0, frameHeight, pivot, red)), -20.0);
    EXPECT_NEAR (clockAngle (centroid (strip, 64, frameHeight, pivot, red)), 0.0, 1.0);
    EXPECT_GT (clockAngle (centroid (strip, 128, frameHeight, pivot, red)), 20.0);

    // The window is see-through apart from a faint sheen; the corners are clear.
    const auto frame = strip.getClippedImage ({ 0, 0, p.geometry.width, frameHeight });
    EXPECT_LT (frame.getPixelAt (200, 140).getAlpha(), 60);
    EXPECT_EQ (frame.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (frame.getPixelAt (30, 100).getAlpha(), 255) << "bezel";
}
