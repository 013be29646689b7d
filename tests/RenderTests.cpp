// The renderer against the processor in-process: the same samples, block for block.
#include "RenderFixture.h"

#include <complex>

TEST_F (RenderFixture, RenderedFileEqualsTheProcessorInProcess)
{
    // Mono and stereo each go through both paths, so a channel-count slip in the tool shows up as
    // a mismatch.
    for (const auto channels : { 1, 2 })
    {
        // 44100 * 2 + 17 = 88217 frames is 294 blocks of 300 plus a final block of 17, so the
        // tool's last, partial block is checked too.
        const auto input = write ("in.wav", ChainFixture::noise (channels, 44100 * 2 + 17, 5), 44100.0);
        const auto output = dir.getChildFile ("out.wav");
        // A copy, so the fixture's settings stay unchanged for the in-process processor below and
        // for the next channel count.
        auto args = settings;
        args.addArray ({ "-y", input.getFullPathName(), output.getFullPathName(), "--block", "300" });
        // The tool's own block size is set to 300 to match the in-process render below; otherwise
        // the two paths could split the audio differently.
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        juce::AudioBuffer<float> expected, actual;
        double rate = 0.0, outRate = 0.0;
        // The input is read back the same way the output is, then rendered in place, so it becomes
        // the expected result.
        ASSERT_FALSE (ferrox_render::readWholeFile (input.getFullPathName(), expected, rate).failed());
        TessaryFerroxAudioProcessor p;
        ASSERT_NO_FATAL_FAILURE (applySettings (p, settings));
        ferrox_render::render (p, expected, rate, 300);

        ASSERT_FALSE (ferrox_render::readWholeFile (output.getFullPathName(), actual, outRate).failed());
        EXPECT_EQ (outRate, 44100.0);
        ASSERT_EQ (actual.getNumChannels(), channels);
        // memcmp below takes its length from actual, so both buffers must be the same length
        // first.
        ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());
        // Bitwise comparison, not a tolerance: any difference in processing order or block split
        // fails here.
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_EQ (std::memcmp (actual.getReadPointer (ch), expected.getReadPointer (ch), sizeof (float) * (size_t) actual.getNumSamples()), 0);

        // No fade-in on the user's file: the first samples come out at full level.
        EXPECT_GT (std::abs (actual.getSample (0, 0)), 0.0f);
    }
}

TEST_F (RenderFixture, ResponsePlotAndTable)
{
    const auto plot = dir.getChildFile ("response.png"), csv = dir.getChildFile ("response.csv");
    auto args = settings;
    args.addArray ({ "--response", plot.getFullPathName(), "--csv", csv.getFullPathName() });
    const auto run = runTool (args);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Size and curve colour come from the tool's plotting code; the same blue-and-low-red pixel
    // test is reused for the per-rate check below.
    const auto image = juce::ImageFileFormat::loadFrom (plot);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 600);
    int curvePixels = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            curvePixels += image.getPixelAt (x, y).getBlue() > 200 && image.getPixelAt (x, y).getRed() < 160 ? 1 : 0;
    EXPECT_GT (curvePixels, 1000) << "the response curve is drawn";

    // The table holds the measured response: band 3's cut lands near 3000 * 6.28 / 2 pi Hz.
    juce::StringArray lines;
    lines.addLines (csv.loadFileAsString());
    // Starting at 0 dB means only rows with a cut are considered.
    double deepest = 0.0, deepestHz = 0.0;
    // Row 0 is the header; each later row is "hz,db".
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto hz = lines[i].upToFirstOccurrenceOf (",", false, false).getDoubleValue();
        const auto db = lines[i].fromFirstOccurrenceOf (",", false, false).getDoubleValue();
        if (hz > 1000.0 && hz < 10000.0 && db < deepest)
            std::tie (deepest, deepestHz) = std::make_pair (db, hz);
    }
    EXPECT_NEAR (deepest, -6.0, 0.3);
    // 3000 * 6.28 / 2π is about 2998.5 Hz, with 60 Hz of slack for the table's frequency spacing.
    EXPECT_NEAR (deepestHz, 3000.0 * 6.28 / juce::MathConstants<double>::twoPi, 60.0);

    // At any rate the axis ends where the file does (20 kHz or Nyquist), so the curve runs to
    // the plot's right edge, and a pass filter's null there does not flatten a 5 dB band.
    for (const auto* rate : { "8000", "22050", "32000", "48000" })
    {
        SCOPED_TRACE (rate);
        // Only these two settings are given, not the fixture's. At 8000 Hz the 8000 Hz low-pass
        // sits above Nyquist (4000 Hz).
        ASSERT_EQ (runTool ({ "-y", "--response", plot.getFullPathName(), "--rate", rate, "--set", "filter3GainID=5", "--set", "lpCutoffID=8000" }).exitCode, 0);
        const auto drawn = juce::ImageFileFormat::loadFrom (plot);
        // The smallest y is the highest point on screen, so highest starts at the bottom edge and
        // only moves up.
        int highest = drawn.getHeight(), rightmost = 0;
        for (int y = 0; y < drawn.getHeight(); ++y)
            for (int x = 0; x < drawn.getWidth(); ++x)
                if (drawn.getPixelAt (x, y).getBlue() > 200 && drawn.getPixelAt (x, y).getRed() < 160)
                    std::tie (highest, rightmost) = std::make_pair (std::min (highest, y), std::max (rightmost, x));
        // 20 + (600 - 60) / 2 = 290, the pixel row of 0 dB.
        const auto centre = 20 + (600 - 60) / 2; // the plot's 0 dB line
        EXPECT_LT (highest, centre - 20) << "the +5 dB band is a visible bump";
        // 1200 - 20 - 4 = 1176: within a few pixels of the plot area's right edge.
        EXPECT_GE (rightmost, 1200 - 20 - 4) << "the curve reaches the axis' end";
    }
}

// The table is the render's own response at every rate: a narrow bell at the lowest band's
// lowest frequency peaks in the table where the rendered impulse peaks, within 0.01 dB.
TEST_F (RenderFixture, ResponseTableMatchesTheRenderAtEveryRate)
{
    // A +6 dB bell at 30 Hz with Q 0.95, so the table and the render both peak near 30 Hz.
    const juce::StringArray bell { "--set", "filter1GainID=6", "--set", "filter1CutoffID=30", "--set", "filter1QID=0.95" };
    for (const auto rate : { 8000, 44100, 48000, 96000, 192000, 384000, 705600, 768000 })
    {
        SCOPED_TRACE (rate);
        WavFields impulse;
        impulse.channels = 1;
        impulse.rate = rate;
        // Two seconds lets the bell's impulse response decay before the window ends, at every
        // rate.
        impulse.frames = rate * 2;
        // A unit impulse at frame 0 and silence after it, so the rendered file is the chain's
        // impulse response.
        const auto bytes = wavBytes (impulse, [] (int, int i) { return i == 0 ? 1.0 : 0.0; });
        const auto in = dir.getChildFile ("impulse.wav"), out = dir.getChildFile ("response.wav"), csv = dir.getChildFile ("response.csv");
        ASSERT_TRUE (in.replaceWithData (bytes.getData(), bytes.getSize()));
        auto args = bell;
        args.addArray ({ "-y", in.getFullPathName(), out.getFullPathName(), "--csv", csv.getFullPathName() });
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        juce::AudioBuffer<float> rendered;
        double readRate = 0.0;
        ASSERT_FALSE (ferrox_render::readWholeFile (out.getFullPathName(), rendered, readRate).failed());
        std::complex<double> at30;
        // A single-bin DFT at 30 Hz; for a unit impulse input, this is the render's gain at 30 Hz.
        for (int n = 0; n < rendered.getNumSamples(); ++n)
            at30 += (double) rendered.getSample (0, n) * std::polar (1.0, -juce::MathConstants<double>::twoPi * 30.0 * n / rate);
        const auto measured = juce::Decibels::gainToDecibels (std::abs (at30));

        // The -200 dB floor loses to any real row, so peak stays at -200 only if no row falls
        // between 20 and 40 Hz.
        auto peak = -200.0;
        juce::StringArray lines;
        lines.addLines (csv.loadFileAsString());
        for (int i = 1; i < lines.size(); ++i)
            if (const auto hz = lines[i].upToFirstOccurrenceOf (",", false, false).getDoubleValue(); hz > 20.0 && hz < 40.0)
                peak = std::max (peak, lines[i].fromFirstOccurrenceOf (",", false, false).getDoubleValue());
        // The render itself must give the set 6 dB; then the table must agree with it, not just
        // with the setting.
        EXPECT_NEAR (measured, 6.0, 0.01);
        EXPECT_NEAR (peak, measured, 0.01);
    }
}

// A streamed render equals the processor run in memory, at block sizes that do and do not
// divide the tool's chunks, through files and through a pipe.
TEST_F (RenderFixture, StreamingMatchesTheProcessorBitForBit)
{
    // 48000 * 3 + 101 = 144101 frames leaves a remainder for every block size below, for example
    // 101 for 300 and 4101 for 20000.
    const auto input = ChainFixture::noise (2, 48000 * 3 + 101, 8);
    const auto in = write ("in.wav", input, 48000.0);

    for (const auto block : { 64, 300, 512, 20000 })
    {
        SCOPED_TRACE (block);
        // A fresh copy of the input and a fresh processor for each block size, so no filter state
        // carries between runs.
        juce::AudioBuffer<float> expected (input);
        TessaryFerroxAudioProcessor p;
        ASSERT_NO_FATAL_FAILURE (applySettings (p, settings));
        ferrox_render::render (p, expected, 48000.0, block);

        const auto out = dir.getChildFile ("out.wav"), piped = dir.getChildFile ("piped.wav");
        auto args = settings;
        args.addArray ({ "-y", in.getFullPathName(), out.getFullPathName(), "--block", juce::String (block) });
        ASSERT_EQ (runTool (args).exitCode, 0);

        // Through a pipe: standard input to standard output.
        auto command = "cat '" + in.getFullPathName() + "' | '" + FERROX_RENDER_PATH + "' - - --block " + juce::String (block);
        // settings holds flag/value pairs; each value is passed again after an explicit --set.
        for (int i = 0; i < settings.size(); i += 2)
            command << " --set " << settings[i + 1];
        command << " > '" << piped.getFullPathName() << "'";
        // The shell reports the status of the last command in the pipeline, which is the render
        // tool.
        ASSERT_EQ (std::system (command.toRawUTF8()), 0);

        // The file render and the piped render must both match the same in-memory result.
        for (const auto& file : { out, piped })
        {
            juce::AudioBuffer<float> actual;
            double rate = 0.0;
            ASSERT_FALSE (ferrox_render::readWholeFile (file.getFullPathName(), actual, rate).failed()) << file.getFileName();
            ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (std::memcmp (actual.getReadPointer (ch), expected.getReadPointer (ch), sizeof (float) * (size_t) actual.getNumSamples()), 0)
                    << file.getFileName();
        }
    }
}
