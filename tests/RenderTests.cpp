// The command-line renderer, run as users run it, against the processor in-process.
#include "ChainFixture.h"

#include <Render.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
struct Run
{
    int exitCode;
    juce::String output;
};

Run runTool (const juce::StringArray& args)
{
    juce::ChildProcess process;
    juce::StringArray command { FERROX_RENDER_PATH };
    command.addArray (args);
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "did not start" };
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), output };
}

struct RenderFixture : ::testing::Test
{
    juce::TemporaryFile dirHolder;
    juce::File dir = dirHolder.getFile();

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File write (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate)
    {
        const auto file = dir.getChildFile (name);
        EXPECT_FALSE (ferrox_render::writeFloatWav (file, audio, rate).failed());
        return file;
    }

    /** A FLAC file made from a WAV by the flac tool (Debian's flac), as users make theirs. */
    juce::File encodeFlac (const juce::File& wav)
    {
        const auto flac = wav.withFileExtension ("flac");
        juce::ChildProcess encode;
        EXPECT_TRUE (encode.start (juce::StringArray { "flac", "-s", "-f", "-o", flac.getFullPathName(), wav.getFullPathName() }));
        encode.waitForProcessToFinish (30000);
        EXPECT_TRUE (flac.existsAsFile()) << "the flac tool (Debian's flac) made no file";
        return flac;
    }
};

const juce::StringArray settings { "--set", "filter1GainID=4.5", "--set", "lowShelfToggleID=1", "--set", "filter3GainID=-6",
                                   "--set", "filter3CutoffID=3000", "--set", "hpCutoffID=40", "--set", "lpCutoffID=16000" };

/** Sets what `args` (pairs of "--set", "ID=value") set, the way the tool does. */
void applySettings (TessaryFerroxAudioProcessor& p, const juce::StringArray& args)
{
    for (int i = 0; i < args.size(); i += 2)
        ASSERT_FALSE (ferrox_render::setParameter (p, args[i + 1].upToFirstOccurrenceOf ("=", false, false),
                                                   args[i + 1].fromFirstOccurrenceOf ("=", false, false))
                          .failed())
            << args[i + 1];
}
} // namespace

TEST_F (RenderFixture, RenderedFileEqualsTheProcessorInProcess)
{
    for (const auto channels : { 1, 2 })
    {
        const auto input = write ("in.wav", ChainFixture::noise (channels, 44100 * 2 + 17, 5), 44100.0);
        const auto output = dir.getChildFile ("out.wav");
        auto args = settings;
        args.addArray ({ input.getFullPathName(), output.getFullPathName(), "--block", "300" });
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        juce::AudioBuffer<float> expected, actual;
        double rate = 0.0, outRate = 0.0;
        ASSERT_FALSE (ferrox_render::readWholeFile (input.getFullPathName(), expected, rate).failed());
        TessaryFerroxAudioProcessor p;
        ASSERT_NO_FATAL_FAILURE (applySettings (p, settings));
        ferrox_render::render (p, expected, rate, 300);

        ASSERT_FALSE (ferrox_render::readWholeFile (output.getFullPathName(), actual, outRate).failed());
        EXPECT_EQ (outRate, 44100.0);
        ASSERT_EQ (actual.getNumChannels(), channels);
        ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_EQ (std::memcmp (actual.getReadPointer (ch), expected.getReadPointer (ch), sizeof (float) * (size_t) actual.getNumSamples()), 0);

        // No fade-in on the user's file: the first samples come out at full level.
        EXPECT_GT (std::abs (actual.getSample (0, 0)), 0.0f);
    }
}

TEST_F (RenderFixture, BadInputGetsAClearAnswerAndNoFile)
{
    const auto good = write ("good.wav", ChainFixture::noise (2, 4800, 1), 48000.0);
    const auto threeChannels = write ("three.wav", ChainFixture::noise (3, 4800, 2), 48000.0);
    const auto garbage = dir.getChildFile ("garbage.wav");
    garbage.replaceWithText ("this is not audio");
    const auto badState = dir.getChildFile ("bad.state");
    badState.replaceWithText ("not a state");
    const auto out = dir.getChildFile ("out.wav");

    const struct
    {
        juce::StringArray args;
        const char* message;
    } cases[] = {
        { { good.getFullPathName(), out.getFullPathName(), "--set", "nope=1" }, "unknown parameter ID 'nope'; valid IDs: filter1GainID" },
        { { good.getFullPathName(), out.getFullPathName(), "--set", "filter1GainID=99" }, "outside its range -15 to 15" },
        { { good.getFullPathName(), out.getFullPathName(), "--set", "volumeID=loud" }, "'loud' is not a number" },
        { { good.getFullPathName(), out.getFullPathName(), "--set", "volumeID" }, "--set takes ID=VALUE" },
        { { dir.getChildFile ("missing.wav").getFullPathName(), out.getFullPathName() }, "input file does not exist" },
        { { garbage.getFullPathName(), out.getFullPathName() }, "cannot decode" },
        { { threeChannels.getFullPathName(), out.getFullPathName() }, "three.wav has 3 channels" },
        { { good.getFullPathName(), out.getFullPathName(), "--state", badState.getFullPathName() }, "is not a saved Ferrox state" },
        { { good.getFullPathName(), out.getFullPathName(), "--block", "0" }, "--block takes a whole number" },
        { { good.getFullPathName(), out.getFullPathName(), "--frobnicate" }, "unknown option --frobnicate" },
        { { good.getFullPathName() }, "expected an input and an output file" },
        { { "--write-demo", dir.getChildFile ("demo.flac").getFullPathName() }, "--write-demo writes a WAV file: name it .wav" },
        { { "--write-demo", dir.getChildFile ("demo.wav").getFullPathName(), good.getFullPathName(), out.getFullPathName() },
          "--write-demo writes the test signal and nothing else" },
        { { "--write-demo", dir.getChildFile ("demo.wav").getFullPathName(), "--set", "volumeID=3" }, "nothing else" },
        { { good.getFullPathName(), out.getFullPathName(), "--csv", "-" }, "--csv writes a file; '-' (standard output) is for audio only" },
        { { "--out-dir", dir.getFullPathName(), "--save-state", dir.getChildFile ("s.state").getFullPathName(), good.getFullPathName() },
          "describe one setting, not a batch" },
        { { good.getFullPathName(), out.getFullPathName(), "--help=yes" }, "--help takes no value" },
        { { good.getFullPathName(), out.getFullPathName(), "--set", "lowShelfToggleID=0.5" }, "lowShelfToggleID is a switch: 0 (off) or 1 (on)" },
    };

    for (const auto& c : cases)
    {
        const auto run = runTool (c.args);
        EXPECT_EQ (run.exitCode, 1) << c.message;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_FALSE (out.exists()) << c.message;
        EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, "*.tmp*").size(), 0) << "no temporary left behind";
    }
}

TEST_F (RenderFixture, ResponsePlotAndTable)
{
    const auto plot = dir.getChildFile ("response.png"), csv = dir.getChildFile ("response.csv");
    auto args = settings;
    args.addArray ({ "--response", plot.getFullPathName(), "--csv", csv.getFullPathName() });
    const auto run = runTool (args);
    ASSERT_EQ (run.exitCode, 0) << run.output;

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
    double deepest = 0.0, deepestHz = 0.0;
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto hz = lines[i].upToFirstOccurrenceOf (",", false, false).getDoubleValue();
        const auto db = lines[i].fromFirstOccurrenceOf (",", false, false).getDoubleValue();
        if (hz > 1000.0 && hz < 10000.0 && db < deepest)
            std::tie (deepest, deepestHz) = std::make_pair (db, hz);
    }
    EXPECT_NEAR (deepest, -6.0, 0.3);
    EXPECT_NEAR (deepestHz, 3000.0 * 6.28 / juce::MathConstants<double>::twoPi, 60.0);

    // At any rate the axis ends where the file does (20 kHz or Nyquist), so the curve runs to
    // the plot's right edge, and a pass filter's null there does not flatten a 5 dB band.
    for (const auto* rate : { "8000", "22050", "32000", "48000" })
    {
        SCOPED_TRACE (rate);
        ASSERT_EQ (runTool ({ "--response", plot.getFullPathName(), "--rate", rate, "--set", "filter3GainID=5", "--set", "lpCutoffID=8000" }).exitCode, 0);
        const auto drawn = juce::ImageFileFormat::loadFrom (plot);
        int highest = drawn.getHeight(), rightmost = 0;
        for (int y = 0; y < drawn.getHeight(); ++y)
            for (int x = 0; x < drawn.getWidth(); ++x)
                if (drawn.getPixelAt (x, y).getBlue() > 200 && drawn.getPixelAt (x, y).getRed() < 160)
                    std::tie (highest, rightmost) = std::make_pair (std::min (highest, y), std::max (rightmost, x));
        const auto centre = 20 + (600 - 60) / 2; // the plot's 0 dB line
        EXPECT_LT (highest, centre - 20) << "the +5 dB band is a visible bump";
        EXPECT_GE (rightmost, 1200 - 20 - 4) << "the curve reaches the axis' end";
    }
}

TEST_F (RenderFixture, FlacInputDecodesLikeTheSameWav)
{
    // 16-bit samples survive both containers exactly.
    const auto wav = dir.getChildFile ("in16.wav");
    {
        auto stream = std::make_unique<juce::FileOutputStream> (wav);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (ChainFixture::noise (2, 22050, 4), 0, 22050);
    }
    const auto flac = encodeFlac (wav);
    ASSERT_TRUE (flac.existsAsFile());

    juce::AudioBuffer<float> fromWav, fromFlac;
    double wavRate = 0.0, flacRate = 0.0;
    ASSERT_FALSE (ferrox_render::readWholeFile (wav.getFullPathName(), fromWav, wavRate).failed());
    ASSERT_FALSE (ferrox_render::readWholeFile (flac.getFullPathName(), fromFlac, flacRate).failed());
    EXPECT_EQ (flacRate, 44100.0);
    ASSERT_EQ (fromFlac.getNumSamples(), fromWav.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (fromFlac.getReadPointer (ch), fromWav.getReadPointer (ch), sizeof (float) * 22050), 0);
}

//==============================================================================
// Damaged and odd inputs, outputs that must appear all together or not at all, pipes, batches.
namespace
{
/** A command line through bash, as a user types it, with its exit code and both outputs. */
Run runShell (const juce::String& command, int seconds = 60)
{
    juce::ChildProcess process;
    if (! process.start (juce::StringArray { "timeout", juce::String (seconds), "bash", "-c", command }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "did not start" };
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish ((seconds + 30) * 1000);
    return { (int) process.getExitCode(), output };
}

juce::String quoted (const juce::File& file) { return "'" + file.getFullPathName() + "'"; }
const juce::String tool = juce::String ("'") + FERROX_RENDER_PATH + "'";

struct WavFields
{
    int channels = 2, frames = 4800, tag = 3, bits = 32;
    juce::int64 dataSize = -1; // -1: the true size
};

/** A WAV file's bytes, written here so that every field can be set wrong on purpose. */
juce::MemoryBlock wavBytes (const WavFields& fields, const std::function<double (int, int)>& sample)
{
    juce::MemoryOutputStream out;
    const auto bytes = fields.bits / 8;
    const auto dataBytes = fields.frames * fields.channels * bytes;
    out.write ("RIFF", 4);
    out.writeInt (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) fields.tag);
    out.writeShort ((short) fields.channels);
    out.writeInt (48000);
    out.writeInt (48000 * fields.channels * bytes);
    out.writeShort ((short) (fields.channels * bytes));
    out.writeShort ((short) fields.bits);
    out.write ("data", 4);
    out.writeInt ((int) (fields.dataSize >= 0 ? fields.dataSize : dataBytes));
    for (int i = 0; i < fields.frames; ++i)
        for (int ch = 0; ch < fields.channels; ++ch)
        {
            const auto v = sample (ch, i);
            if (fields.tag == 3 && fields.bits == 64)
                out.writeDouble (v);
            else if (fields.tag == 3)
                out.writeFloat ((float) v);
            else if (fields.bits == 16)
                out.writeShort ((short) (v * 32767.0));
            else
                out.writeByte ((char) (v * 127.0));
        }
    return out.getMemoryBlock();
}

double noiseSample (int ch, int i)
{
    return std::sin (0.001 * (i + 1) * (ch + 3)) * 0.5;
}

juce::StringArray temporariesIn (const juce::File& dir)
{
    juce::StringArray names;
    for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, "*.tmp*"))
        names.add (f.getFileName());
    return names;
}

int framesIn (const juce::File& file)
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    return ! ferrox_render::readWholeFile (file.getFullPathName(), audio, rate).failed() ? audio.getNumSamples() : -1;
}

/** The same samples as RF64 writes them: sizes of 0xFFFFFFFF pointing to a ds64 chunk that
    declares dataBytes. */
juce::MemoryBlock rf64Bytes (const WavFields& fields, juce::uint64 dataBytes)
{
    const auto wav = wavBytes (fields, noiseSample);
    const auto* bytes = static_cast<const char*> (wav.getData());
    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    out.writeInt (-1);
    out.write ("WAVEds64", 8);
    out.writeInt (28);
    out.writeInt64 ((juce::int64) wav.getSize() + 36 - 8);
    out.writeInt64 ((juce::int64) dataBytes);
    out.writeInt64 (fields.frames);
    out.writeInt (0); // no table
    out.write (bytes + 12, 24 + 4); // the format chunk and the data chunk's id
    out.writeInt (-1);
    out.write (bytes + 44, wav.getSize() - 44);
    return out.getMemoryBlock();
}

juce::MemoryBlock withChunkAfter (juce::MemoryBlock bytes)
{
    bytes.append ("LIST\x0c\0\0\0INFOISFT\0\0\0\0", 20);
    return bytes;
}
} // namespace

// Every case through a file and through a pipe: the rule for the lengths a header declares
// is the same for both.
TEST_F (RenderFixture, DamagedAndOddInputs)
{
    const WavFields plain;
    auto truncated = wavBytes (plain, noiseSample);
    truncated.setSize (truncated.getSize() / 2);

    WavFields unknownLength = plain, zeroLength = plain, soxUnknown = plain, pastTheEnd = plain, doubles = plain, wma = plain,
              pcm16 = plain, noFrames = plain;
    unknownLength.dataSize = 0xFFFFFFFFll;
    zeroLength.dataSize = 0;
    soxUnknown.dataSize = 0x7FFFF000ll;
    pastTheEnd.dataSize = plain.frames * 8 * 3;
    doubles.bits = 64;
    wma.tag = 0x0161; // neither the WAV reader nor libsndfile decodes it
    wma.bits = 8;
    pcm16.tag = 1;
    pcm16.bits = 16;
    noFrames.frames = 0;

    auto rf64Cut = rf64Bytes (plain, 4800 * 8);
    rf64Cut.setSize (rf64Cut.getSize() - 8 * 100);

    WavFields withBadSamples = plain;
    const auto badSample = [] (int ch, int i) {
        if (ch == 0 && i == 100)
            return std::numeric_limits<double>::quiet_NaN();
        if (ch == 1 && i == 200)
            return std::numeric_limits<double>::infinity();
        if (ch == 0 && i == 300)
            return -std::numeric_limits<double>::infinity();
        return noiseSample (ch, i);
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        int exitCode;
        const char* message;
        int outputFrames; // -1: no output
    };
    const Case cases[] = {
        { "truncated data", truncated, 1, "is cut short: its header promises 4800 frames, the input holds 2397", -1 },
        { "data size all ones", wavBytes (unknownLength, noiseSample), 0, "rendered", 4800 },
        { "data size 0: an unfinished recording", wavBytes (zeroLength, noiseSample), 0, "rendered", 4800 },
        { "data size 0, then a chunk: an empty recording", withChunkAfter (wavBytes (noFrames, noiseSample)), 1, "holds no audio", -1 },
        { "SoX's length for a stream it cannot measure", wavBytes (soxUnknown, noiseSample), 0, "rendered", 4800 },
        { "a chunk after the data", withChunkAfter (wavBytes (plain, noiseSample)), 0, "rendered", 4800 },
        { "data size past the end", wavBytes (pastTheEnd, noiseSample), 1, "its header promises 14400 frames, the input holds 4800", -1 },
        { "RF64", rf64Bytes (plain, 4800 * 8), 0, "rendered", 4800 },
        { "RF64 with a chunk after the data", withChunkAfter (rf64Bytes (plain, 4800 * 8)), 0, "rendered", 4800 },
        { "RF64 declaring more than it holds", rf64Bytes (plain, 14400 * 8), 1, "its header promises 14400 frames, the input holds 4800", -1 },
        { "RF64 cut short", rf64Cut, 1, "its header promises 4800 frames, the input holds 4700", -1 },
        { "RF64 unfinished: ds64 not written yet", rf64Bytes (plain, 0), 0, "rendered", 4800 },
        { "64-bit float", wavBytes (doubles, noiseSample), 0, "rendered", 4800 },
        { "16-bit PCM", wavBytes (pcm16, noiseSample), 0, "rendered", 4800 },
        { "Windows Media Audio", wavBytes (wma, noiseSample), 1, "its encoding is format tag 0x0161", -1 },
        { "text named .wav", juce::MemoryBlock ("this is not audio at all", 24), 1, "not an audio file ferrox-render reads", -1 },
        { "nothing at all", juce::MemoryBlock(), 1, "is empty", -1 },
        { "NaN and infinities", wavBytes (withBadSamples, badSample), 0, "held 3 samples that were not finite", 4800 },
    };

    const auto in = dir.getChildFile ("in.wav"), out = dir.getChildFile ("out.wav");
    const std::pair<const char*, juce::String> sources[] = {
        { "file", tool + " " + quoted (in) + " " + quoted (out) },
        { "pipe", "cat " + quoted (in) + " | " + tool + " - " + quoted (out) },
    };
    for (const auto& c : cases)
        for (const auto& [source, command] : sources)
        {
            SCOPED_TRACE (juce::String (c.name) + " through a " + source);
            out.deleteFile();
            // JUCE deletes a file replaced by nothing; an empty input is a file of no bytes.
            in.deleteFile();
            ASSERT_TRUE (c.bytes.isEmpty() ? in.create().wasOk() : in.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
            const auto run = runShell (command + " --set filter2GainID=6");
            EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
            EXPECT_TRUE (run.output.contains (c.message)) << run.output;
            EXPECT_EQ (out.existsAsFile() ? framesIn (out) : -1, c.outputFrames);
            EXPECT_TRUE (temporariesIn (dir).isEmpty()) << temporariesIn (dir).joinIntoString (" ");

            if (out.existsAsFile())
            {
                juce::AudioBuffer<float> audio;
                double rate = 0.0;
                ASSERT_FALSE (ferrox_render::readWholeFile (out.getFullPathName(), audio, rate).failed());
                for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                    EXPECT_TRUE (juce::FloatVectorOperations::findMinAndMax (audio.getReadPointer (ch), audio.getNumSamples()).getLength() < 10.0f);
            }
        }

    // Asked for in so many words, a file cut short renders what it holds, with a warning; the
    // header on a pipe then promises nothing it cannot keep.
    ASSERT_TRUE (in.replaceWithData (truncated.getData(), truncated.getSize()));
    for (const auto& [source, command] : sources)
    {
        SCOPED_TRACE (source);
        out.deleteFile();
        const auto run = runShell (command + " --ignore-length");
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("warning: ") && run.output.contains ("is cut short") && run.output.contains ("rendered the 2397 frames")) << run.output;
        EXPECT_EQ (framesIn (out), 2397);
    }
    const auto piped = runShell ("cat " + quoted (in) + " | " + tool + " - - --ignore-length | " + tool + " - " + quoted (out));
    EXPECT_EQ (piped.exitCode, 0) << piped.output;
    EXPECT_EQ (framesIn (out), 2397);
}

// Every container reads from whatever a shell hands over: a FIFO, /dev/stdin, `<(...)`.
TEST_F (RenderFixture, EveryContainerReadsFromAStream)
{
    const auto wav = write ("in.wav", ChainFixture::noise (2, 9600, 6), 48000.0);
    const auto out = dir.getChildFile ("out.wav");
    for (const auto* container : { "wav", "aiff", "flac" })
    {
        const auto in = dir.getChildFile (juce::String ("in16.") + container);
        ASSERT_EQ (runTool ({ wav.getFullPathName(), in.getFullPathName(), "--bits", "16" }).exitCode, 0);
        const auto fifo = dir.getChildFile ("fifo");
        const juce::String commands[] = {
            tool + " <(cat " + quoted (in) + ") " + quoted (out),
            "cat " + quoted (in) + " | " + tool + " /dev/stdin " + quoted (out),
            "cat " + quoted (in) + " | " + tool + " - " + quoted (out),
            "rm -f " + quoted (fifo) + "; mkfifo " + quoted (fifo) + "; (cat " + quoted (in) + " > " + quoted (fifo) + " &); " + tool + " "
                + quoted (fifo) + " " + quoted (out),
        };
        for (const auto& command : commands)
        {
            SCOPED_TRACE (command);
            out.deleteFile();
            const auto run = runShell (command);
            EXPECT_EQ (run.exitCode, 0) << run.output;
            EXPECT_EQ (framesIn (out), 9600);
        }
    }
}

TEST_F (RenderFixture, DamagedOrCutFlacSaysWhere)
{
    const auto wav = dir.getChildFile ("in16.wav");
    WavFields pcm16;
    pcm16.tag = 1;
    pcm16.bits = 16;
    pcm16.frames = 48000;
    const auto bytes = wavBytes (pcm16, [] (int ch, int i) { return juce::Random ((juce::int64) (i * 2 + ch)).nextFloat() - 0.5f; });
    ASSERT_TRUE (wav.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto flac = encodeFlac (wav);

    juce::MemoryBlock good;
    ASSERT_TRUE (flac.loadFileAsData (good));

    // Damaged bytes in the middle; and a stream whose frames all arrive but whose header
    // promises more, as a file cut at a frame boundary looks.
    auto damaged = good, cutAtAFrame = good;
    for (size_t i = damaged.getSize() / 2; i < damaged.getSize() / 2 + 64; ++i)
        damaged[i] = (char) (damaged[i] ^ 0x5a);
    auto* info = static_cast<uint8_t*> (cutAtAFrame.getData()) + 8 + 10; // STREAMINFO: rate, channels, bits, total
    uint64_t packed = 0;
    for (int i = 0; i < 8; ++i)
        packed = (packed << 8) | info[i];
    packed += 4096; // the 36 lowest bits count the samples
    for (int i = 7; i >= 0; --i, packed >>= 8)
        info[i] = (uint8_t) packed;

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* message;
    } cases[] = {
        { "damaged", damaged, "damaged FLAC stream at frame" },
        { "cut at a frame", cutAtAFrame, "is cut short: its header promises 52096 frames, the input holds 48000" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (flac.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto out = dir.getChildFile ("out.wav");
        const auto run = runTool ({ flac.getFullPathName(), out.getFullPathName() });
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_FALSE (out.exists());
        EXPECT_TRUE (temporariesIn (dir).isEmpty());
    }
}

TEST_F (RenderFixture, OutputsArriveTogetherOrNotAtAll)
{
    const auto in = write ("in.wav", ChainFixture::noise (2, 4800, 3), 48000.0);
    const auto out = dir.getChildFile ("out.wav");
    ASSERT_TRUE (out.replaceWithText ("the user's earlier render"));

    // The state's folder is missing: nothing at all changes.
    const auto run = runTool ({ in.getFullPathName(), out.getFullPathName(), "--save-state", dir.getChildFile ("no/such/folder/s.state").getFullPathName(),
                                "--response", dir.getChildFile ("plot.png").getFullPathName() });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("does not exist")) << run.output;
    EXPECT_EQ (out.loadFileAsString(), "the user's earlier render");
    EXPECT_FALSE (dir.getChildFile ("plot.png").exists());
    EXPECT_TRUE (temporariesIn (dir).isEmpty());

    // A folder is never replaced by a file.
    const auto folder = dir.getChildFile ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());
    const auto onFolder = runTool ({ in.getFullPathName(), folder.getFullPathName() });
    EXPECT_EQ (onFolder.exitCode, 1);
    EXPECT_TRUE (onFolder.output.contains ("is a folder")) << onFolder.output;
    EXPECT_TRUE (folder.isDirectory());

    // Nor is a device: root rendering to /dev/null must not replace it.
    const auto onDevice = runTool ({ "--save-state", "/dev/null" });
    EXPECT_EQ (onDevice.exitCode, 1);
    EXPECT_TRUE (onDevice.output.contains ("is not a regular file")) << onDevice.output;
    struct stat device {};
    EXPECT_TRUE (::stat ("/dev/null", &device) == 0 && S_ISCHR (device.st_mode));

    // A link is written through to its target, and an existing file keeps its mode.
    const auto target = dir.getChildFile ("target.wav"), link = dir.getChildFile ("link.wav");
    ASSERT_TRUE (target.replaceWithText ("old"));
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    const auto throughLink = runTool ({ in.getFullPathName(), link.getFullPathName() });
    EXPECT_EQ (throughLink.exitCode, 0) << throughLink.output;
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (framesIn (target), 4800);
    struct stat info {};
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
}

TEST_F (RenderFixture, ArgumentsAreCheckedStrictly)
{
    const auto in = write ("in.wav", ChainFixture::noise (1, 480, 3), 48000.0);
    const auto out = dir.getChildFile ("out.wav");
    const struct
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    } cases[] = {
        { { "--help" }, 0, "Usage: ferrox-render IN OUT" },
        { { "--version" }, 0, "ferrox-render 1." },
        { { in.getFullPathName(), out.getFullPathName(), "--block", "4294967808" }, 1, "--block takes a whole number from 1 to 65536" },
        { { in.getFullPathName(), out.getFullPathName(), "--block", "12x" }, 1, "--block takes a whole number" },
        { { in.getFullPathName(), out.getFullPathName(), "--bits", "20" }, 1, "--bits takes 16, 24 or 32" },
        { { in.getFullPathName(), out.getFullPathName(), "--rate", "96000" }, 1, "a render runs at IN's own rate" },
        { { in.getFullPathName(), dir.getChildFile ("out.mp3").getFullPathName() }, 1, "name it .wav, .aiff or .flac" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "filter1QID=0.05", "--set", "filter2QID=0.95",
            "--set", "hpCutoffID=20", "--set", "volumeID=-30" },
          0,
          "rendered" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "filter1QID=0.0499" }, 1, "outside its range" },
        { { "-h" }, 0, "Usage: ferrox-render IN OUT" },
        { { "--help" }, 0, "filter1CutoffID     30 to 400 Hz, default 80\n" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "volumeID=30" }, 0, "above full scale" },
        { { "-V" }, 0, "ferrox-render 1." },
        { { in.getFullPathName(), out.getFullPathName(), "--block=12x" }, 1, "--block takes a whole number" },
        { { in.getFullPathName(), out.getFullPathName(), "--block=256", "--set=volumeID=-3" }, 0, "rendered" },
        { { "--", in.getFullPathName(), out.getFullPathName() }, 0, "rendered" },
        { { in.getFullPathName(), "-out.wav" }, 1, "goes after --" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runTool (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
    }
}

// A streamed render equals the processor run in memory, at block sizes that do and do not
// divide the tool's chunks, through files and through a pipe.
TEST_F (RenderFixture, StreamingMatchesTheProcessorBitForBit)
{
    const auto input = ChainFixture::noise (2, 48000 * 3 + 101, 8);
    const auto in = write ("in.wav", input, 48000.0);

    for (const auto block : { 64, 300, 512, 20000 })
    {
        SCOPED_TRACE (block);
        juce::AudioBuffer<float> expected (input);
        TessaryFerroxAudioProcessor p;
        ASSERT_NO_FATAL_FAILURE (applySettings (p, settings));
        ferrox_render::render (p, expected, 48000.0, block);

        const auto out = dir.getChildFile ("out.wav"), piped = dir.getChildFile ("piped.wav");
        auto args = settings;
        args.addArray ({ in.getFullPathName(), out.getFullPathName(), "--block", juce::String (block) });
        ASSERT_EQ (runTool (args).exitCode, 0);

        // Through a pipe: standard input to standard output.
        auto command = "cat '" + in.getFullPathName() + "' | '" + FERROX_RENDER_PATH + "' - - --block " + juce::String (block);
        for (int i = 0; i < settings.size(); i += 2)
            command << " --set " << settings[i + 1];
        command << " > '" << piped.getFullPathName() << "'";
        ASSERT_EQ (std::system (command.toRawUTF8()), 0);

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

TEST_F (RenderFixture, IntegerFormatsDitherAndCountClips)
{
    const auto in = write ("in.wav", ChainFixture::noise (2, 9600, 4), 48000.0);
    const auto floatOut = dir.getChildFile ("float.wav");
    ASSERT_EQ (runTool ({ in.getFullPathName(), floatOut.getFullPathName(), "--set", "volumeID=-12" }).exitCode, 0);
    juce::AudioBuffer<float> reference;
    double rate = 0.0;
    ASSERT_FALSE (ferrox_render::readWholeFile (floatOut.getFullPathName(), reference, rate).failed());

    const struct
    {
        const char* name;
        const char* bits;
        float tolerance;
    } cases[] = {
        { "out16.wav", "16", 2.5f / 32768.0f },
        { "out24.wav", "24", 1.5f / 8388608.0f },
        { "out32.wav", "32", 1.0e-7f },
        { "out.aiff", "16", 2.5f / 32768.0f },
        { "out.aiff", "24", 1.5f / 8388608.0f },
        { "out.flac", "16", 2.5f / 32768.0f },
        { "out.flac", "24", 1.5f / 8388608.0f },
        { "out.aiff", "32", 1.0e-7f },
        { "out.flac", "32", 1.0e-7f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " " + c.bits);
        const auto out = dir.getChildFile (c.name);
        const auto run = runTool ({ in.getFullPathName(), out.getFullPathName(), "--set", "volumeID=-12", "--bits", c.bits });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_FALSE (run.output.contains ("clipped"));
        juce::AudioBuffer<float> actual;
        ASSERT_FALSE (ferrox_render::readWholeFile (out.getFullPathName(), actual, rate).failed());
        ASSERT_EQ (actual.getNumSamples(), reference.getNumSamples());
        auto worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < actual.getNumSamples(); ++i)
                worst = juce::jmax (worst, std::abs (actual.getSample (ch, i) - reference.getSample (ch, i)));
        EXPECT_LE (worst, c.tolerance);
    }

    const auto loud = runTool ({ in.getFullPathName(), dir.getChildFile ("loud.wav").getFullPathName(), "--set", "volumeID=30", "--bits", "16" });
    EXPECT_EQ (loud.exitCode, 0);
    EXPECT_TRUE (loud.output.contains ("samples clipped at full scale")) << loud.output;
}

TEST_F (RenderFixture, BatchEqualsSingleRendersAndFailsFilesAlone)
{
    const auto outDir = dir.getChildFile ("out");
    ASSERT_TRUE (outDir.createDirectory());
    const auto a = write ("a.wav", ChainFixture::noise (2, 7000, 1), 48000.0);
    const auto b = write ("b.wav", ChainFixture::noise (1, 5000, 2), 44100.0);
    const auto bad = dir.getChildFile ("bad.wav");
    bad.replaceWithText ("not audio");

    auto args = settings;
    args.addArray ({ "--out-dir", outDir.getFullPathName(), "-j", "2", a.getFullPathName(), bad.getFullPathName(), b.getFullPathName() });
    const auto run = runTool (args);
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("rendered 2 of 3 files")) << run.output;
    EXPECT_TRUE (run.output.contains (bad.getFullPathName())) << run.output;
    EXPECT_FALSE (outDir.getChildFile ("bad.wav").exists());

    for (const auto& in : { a, b })
    {
        const auto single = dir.getChildFile ("single-" + in.getFileName());
        auto singleArgs = settings;
        singleArgs.addArray ({ in.getFullPathName(), single.getFullPathName() });
        ASSERT_EQ (runTool (singleArgs).exitCode, 0);
        juce::MemoryBlock x, y;
        ASSERT_TRUE (single.loadFileAsData (x));
        ASSERT_TRUE (outDir.getChildFile (in.getFileName()).loadFileAsData (y));
        EXPECT_TRUE (x == y) << in.getFileName();
    }
}

// A render stopped by a signal halfway leaves no temporary and no output.
TEST_F (RenderFixture, SignalsLeaveNoTemporary)
{
    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (signalNumber);
        // The input is a pipe the test feeds, so the render is surely mid-way when the signal comes.
        const auto fifo = dir.getChildFile ("in.wav"), out = dir.getChildFile ("out.wav");
        fifo.deleteFile();
        ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

        const auto pid = ::fork();
        ASSERT_GE (pid, 0);
        if (pid == 0)
        {
            ::execl (FERROX_RENDER_PATH, FERROX_RENDER_PATH, fifo.getFullPathName().toRawUTF8(), out.getFullPathName().toRawUTF8(), (char*) nullptr);
            ::_exit (127);
        }

        const auto writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY);
        ASSERT_GE (writer, 0);
        WavFields longFile;
        longFile.frames = 48000 * 60;
        longFile.dataSize = (juce::int64) longFile.frames * 8;
        WavFields firstSecond = longFile;
        firstSecond.frames = 48000;
        const auto bytes = wavBytes (firstSecond, noiseSample);
        ASSERT_EQ (::write (writer, bytes.getData(), bytes.getSize()), (ssize_t) bytes.getSize());

        for (int i = 0; i < 500 && temporariesIn (dir).isEmpty(); ++i)
            juce::Thread::sleep (10);
        EXPECT_FALSE (temporariesIn (dir).isEmpty()) << "the render had started";

        ::kill (pid, signalNumber);
        int status = 0;
        ::waitpid (pid, &status, 0);
        ::close (writer);
        ASSERT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), 128 + signalNumber);
        EXPECT_TRUE (temporariesIn (dir).isEmpty()) << temporariesIn (dir).joinIntoString (" ");
        EXPECT_FALSE (out.exists());
    }
}


// Names as people give them: accents and spaces in inputs, outputs, folders and messages.
TEST_F (RenderFixture, Utf8NamesEverywhere)
{
    const auto in = write (juce::CharPointer_UTF8 ("caf\xc3\xa9.wav"), ChainFixture::noise (2, 4800, 1), 48000.0);
    const auto out = dir.getChildFile (juce::CharPointer_UTF8 ("\xc3\xa9 \xc3\xbc.wav"));
    const auto run = runTool ({ in.getFullPathName(), out.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (out.existsAsFile());
    EXPECT_EQ (framesIn (out), 4800);

    // A batch into a folder that does not exist yet: made on the way, as mkdir -p would.
    const auto outDir = dir.getChildFile (juce::CharPointer_UTF8 ("dir \xc3\xbc/mastered"));
    const auto batch = runTool ({ "--out-dir", outDir.getFullPathName(), in.getFullPathName() });
    EXPECT_EQ (batch.exitCode, 0) << batch.output;
    EXPECT_TRUE (batch.output.contains ("made the folder " + outDir.getFullPathName())) << batch.output;
    EXPECT_EQ (framesIn (outDir.getChildFile (in.getFileName())), 4800);

    const auto missing = dir.getChildFile (juce::CharPointer_UTF8 ("\xc3\xa9.wav"));
    const auto notThere = runTool ({ missing.getFullPathName(), out.getFullPathName() });
    EXPECT_EQ (notThere.exitCode, 1);
    EXPECT_TRUE (notThere.output.contains (missing.getFullPathName())) << notThere.output;
}

// A full disk is an error naming the output and the cause, and a file that was there stays.
TEST_F (RenderFixture, FullDiskFailsAndKeepsWhatWasThere)
{
    const auto disk = dir.getChildFile ("small-disk");
    ASSERT_TRUE (disk.createDirectory());
    if (::geteuid() != 0 || runShell ("mount -t tmpfs -o size=256k tmpfs " + quoted (disk)).exitCode != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    struct Unmount
    {
        juce::File disk;
        ~Unmount() { runShell ("umount " + quoted (disk)); }
    } unmount { disk };

    const auto in = write ("in.wav", ChainFixture::noise (2, 4800, 1), 48000.0);
    const auto keep = disk.getChildFile ("keep.state");
    ASSERT_TRUE (keep.replaceWithText ("the user's good state"));
    // Whatever room is left goes to a filler, so that every later write meets a full disk.
    runShell ("cat /dev/zero > " + quoted (disk.getChildFile ("filler")) + " 2>/dev/null");

    const struct
    {
        juce::StringArray args;
        juce::File output;
    } cases[] = {
        { { "--save-state", keep.getFullPathName() }, keep },
        { { "--response", disk.getChildFile ("plot.png").getFullPathName() }, disk.getChildFile ("plot.png") },
        { { "--csv", disk.getChildFile ("table.csv").getFullPathName() }, disk.getChildFile ("table.csv") },
        { { in.getFullPathName(), disk.getChildFile ("out.wav").getFullPathName() }, disk.getChildFile ("out.wav") },
        { { in.getFullPathName(), disk.getChildFile ("out.flac").getFullPathName() }, disk.getChildFile ("out.flac") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runTool (c.args);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains ("cannot write " + c.output.getFullPathName() + ": No space left on device")) << run.output;
        EXPECT_FALSE (run.output.contains ("wrote")) << run.output;
        EXPECT_TRUE (temporariesIn (disk).isEmpty()) << temporariesIn (disk).joinIntoString (" ");
        EXPECT_TRUE (c.output == keep || ! c.output.exists());
    }
    EXPECT_EQ (keep.loadFileAsString(), "the user's good state");

    // A pipe in a format that libsndfile reads is copied to the temporary folder first.
    const auto au = dir.getChildFile ("in.au");
    ASSERT_EQ (runShell ("ffmpeg -loglevel error -i " + quoted (in) + " " + quoted (au)).exitCode, 0);
    const auto piped = runShell ("cat " + quoted (au) + " | TMPDIR=" + quoted (disk) + " " + tool + " - " + quoted (dir.getChildFile ("piped.wav")));
    EXPECT_EQ (piped.exitCode, 1) << piped.output;
    EXPECT_TRUE (piped.output.contains ("cannot copy standard input to the temporary folder " + disk.getFullPathName() + " to decode it: No space left on device"))
        << piped.output;
    EXPECT_FALSE (dir.getChildFile ("piped.wav").exists());
}

// Shell habits: closed descriptors, a reader that stops early, lengths through pipes.
TEST_F (RenderFixture, PipesAndClosedDescriptors)
{
    const auto in = write ("in.wav", ChainFixture::noise (2, 48000 * 2, 1), 48000.0);
    const auto out = dir.getChildFile ("out.wav"), state = dir.getChildFile ("s.state");
    const struct
    {
        juce::String command;
        int exitCode;
        const char* message;
    } cases[] = {
        { tool + " " + quoted (in) + " - >&-", 1, "standard output is closed" },
        { tool + " - " + quoted (out) + " <&-", 1, "standard input is closed" },
        { tool + " " + quoted (in) + " " + quoted (out) + " --report - >&-", 1, "standard output is closed" },
        { tool + " --out-dir " + quoted (dir.getChildFile ("od")) + " --files-from - " + " <&-", 1, "the list of files standard input: it is empty" },
        // A reader that goes away ends the render as it ends any member of a pipeline.
        { tool + " " + quoted (in) + " - --save-state " + quoted (state) + " | head -c 100 > /dev/null; exit ${PIPESTATUS[0]}", 141, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        const auto run = runShell (c.command);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_FALSE (out.exists());
        EXPECT_FALSE (state.exists());
        EXPECT_TRUE (temporariesIn (dir).isEmpty()) << temporariesIn (dir).joinIntoString (" ");
    }

    // When IN's length is known, the header on standard output says it, as a file's would.
    const auto piped = dir.getChildFile ("piped.wav");
    ASSERT_EQ (runShell (tool + " " + quoted (in) + " - > " + quoted (piped)).exitCode, 0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (piped.loadFileAsData (bytes));
    juce::MemoryInputStream header (bytes, false);
    header.setPosition (4);
    EXPECT_EQ ((juce::int64) (juce::uint32) header.readInt() + 8, (juce::int64) bytes.getSize());
    EXPECT_EQ (framesIn (piped), 48000 * 2);
}

// Samples already on the target's grid are written as they are: dither is for rounding.
TEST_F (RenderFixture, NothingExactIsDithered)
{
    const auto in = write ("in.wav", ChainFixture::noise (2, 9600, 4), 48000.0);
    juce::AudioBuffer<float> zeros (2, 9600);
    zeros.clear();
    const auto silence = write ("silence.wav", zeros, 48000.0);
    const auto in16 = dir.getChildFile ("in16.wav");
    ASSERT_EQ (runTool ({ in.getFullPathName(), in16.getFullPathName(), "--bits", "16" }).exitCode, 0);

    for (const auto* name : { "again16.wav", "again16.flac", "again16.aiff" })
    {
        SCOPED_TRACE (name);
        const auto again = dir.getChildFile (name);
        ASSERT_EQ (runTool ({ in16.getFullPathName(), again.getFullPathName(), "--bits", "16" }).exitCode, 0);
        juce::AudioBuffer<float> before, after;
        double rate = 0.0;
        ASSERT_FALSE (ferrox_render::readWholeFile (in16.getFullPathName(), before, rate).failed());
        ASSERT_FALSE (ferrox_render::readWholeFile (again.getFullPathName(), after, rate).failed());
        ASSERT_EQ (after.getNumSamples(), before.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (before.getReadPointer (ch), after.getReadPointer (ch), sizeof (float) * (size_t) before.getNumSamples()), 0);
    }

    const auto silent16 = dir.getChildFile ("silent16.wav");
    ASSERT_EQ (runTool ({ silence.getFullPathName(), silent16.getFullPathName(), "--bits", "16" }).exitCode, 0);
    juce::AudioBuffer<float> result;
    double rate = 0.0;
    ASSERT_FALSE (ferrox_render::readWholeFile (silent16.getFullPathName(), result, rate).failed());
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (result.findMinMax (ch, 0, result.getNumSamples()), juce::Range<float>()) << "silence stays silent";
}

// The rename that puts an output in place asks only the folder; the file's own permission is
// asked first, so a file the user may not write is refused before any work.
TEST_F (RenderFixture, AnOutputTheUserMayNotWriteIsRefused)
{
    const auto in = write ("in.wav", ChainFixture::noise (2, 4800, 1), 48000.0);
    const auto out = dir.getChildFile ("locked.wav");
    ASSERT_TRUE (out.replaceWithText ("the user's locked file"));
    // Root may write any mode, but not an immutable file.
    const auto locked = ::geteuid() == 0 ? runShell ("chattr +i " + quoted (out)).exitCode == 0
                                         : ::chmod (out.getFullPathName().toRawUTF8(), 0444) == 0;
    if (! locked)
        GTEST_SKIP() << "cannot make a file this user may not write here";

    const auto run = runTool ({ in.getFullPathName(), out.getFullPathName() });
    if (::geteuid() == 0)
        runShell ("chattr -i " + quoted (out));
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("cannot write " + out.getFullPathName())) << run.output;
    EXPECT_EQ (out.loadFileAsString(), "the user's locked file");
    EXPECT_TRUE (temporariesIn (dir).isEmpty());
}

// Headers as every reader takes them: float as plain IEEE float, integers as the standard
// 40-byte extensible format; SoX, where it is installed, reads each without a word.
TEST_F (RenderFixture, WavHeadersAreStandard)
{
    const auto in = write ("in.wav", ChainFixture::noise (2, 4800, 1), 48000.0);
    const struct
    {
        const char* bits;
        int fmtBytes, tag;
    } cases[] = { { "0", 18, 3 }, { "16", 40, 0xFFFE }, { "24", 40, 0xFFFE }, { "32", 40, 0xFFFE } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bits);
        const auto out = dir.getChildFile ("out.wav");
        juce::StringArray args { in.getFullPathName(), out.getFullPathName() };
        if (juce::String (c.bits) != "0")
            args.addArray ({ "--bits", c.bits });
        ASSERT_EQ (runTool (args).exitCode, 0);
        // The room for RF64's sizes first, kept as JUNK while the file stays under 4 GiB.
        juce::FileInputStream header (out);
        header.setPosition (12);
        EXPECT_EQ (header.readString().substring (0, 4), "JUNK");
        header.setPosition (16);
        EXPECT_EQ (header.readInt(), 28);
        header.setPosition (48);
        EXPECT_EQ (header.readString().substring (0, 4), "fmt ");
        header.setPosition (52);
        EXPECT_EQ (header.readInt(), c.fmtBytes);
        EXPECT_EQ ((int) (juce::uint16) header.readShort(), c.tag);
        EXPECT_EQ (framesIn (out), 4800);
        if (juce::File ("/usr/bin/sox").existsAsFile())
        {
            const auto sox = runShell ("sox " + quoted (out) + " -n");
            EXPECT_EQ (sox.exitCode, 0);
            EXPECT_TRUE (sox.output.isEmpty()) << sox.output;
        }
    }
}

// Nothing a user gave is replaced by mistake: an output that is an input or another output
// (by any name, a link, a hard link) is refused before any work, and so is a batch that would
// render over its own inputs; writing over an input happens only when asked for in so many words.
TEST_F (RenderFixture, NothingGivenIsReplacedByMistake)
{
    // Each case runs in a folder of its own holding these files; "@name" in a case is the path
    // of that name there.
    const auto longName = juce::String::repeatedString ("a", 251) + ".wav"; // 255 bytes, the most a name may have
    const auto makeFiles = [&] (const juce::File& folder) {
        EXPECT_TRUE (folder.createDirectory());
        EXPECT_FALSE (ferrox_render::writeFloatWav (folder.getChildFile ("c.wav"), ChainFixture::noise (2, 4800, 7), 48000.0).failed());
        EXPECT_TRUE (folder.getChildFile ("c.wav").copyFileTo (folder.getChildFile (longName)));
        EXPECT_TRUE (folder.getChildFile ("o.wav").replaceWithText ("the user's earlier render"));
        EXPECT_EQ (runTool ({ "--set", "volumeID=-6", "--save-state", folder.getChildFile ("s.state").getFullPathName() }).exitCode, 0);
        EXPECT_TRUE (folder.getChildFile ("empty.state").create());
        EXPECT_TRUE (folder.getChildFile ("c.wav").createSymbolicLink (folder.getChildFile ("link.wav"), true));
        EXPECT_EQ (::link (folder.getChildFile ("c.wav").getFullPathName().toRawUTF8(), folder.getChildFile ("hard.png").getFullPathName().toRawUTF8()), 0);
    };
    const juce::StringArray given { "c.wav", "o.wav", "s.state", longName };

    const struct
    {
        juce::StringArray args;
        int exitCode;
        juce::StringArray message; // every one of these words
        juce::StringArray changed; // of the given files, the ones the call may change; the rest keep their bytes
        juce::StringArray made;    // files or folders there afterwards, "!name" for one that must not be
    } cases[] = {
        { { "@c.wav", "@o.wav", "--save-state", "@c.wav" }, 1, { "--save-state", "same file as IN" }, {}, {} },
        { { "@c.wav", "@o.wav", "--response", "@hard.png" }, 1, { "--response", "same file as IN" }, {}, {} },
        { { "@c.wav", "@o.wav", "--csv", "@o.wav" }, 1, { "--csv", "same file as OUT" }, {}, {} },
        { { "@c.wav", "@link.wav" }, 1, { "OUT", "same file as IN" }, {}, {} },
        { { "--response", "@p.png", "--csv", "@p.png" }, 1, { "--csv", "same file as --response" }, {}, { "!p.png" } },
        { { "--state", "@s.state", "@c.wav", "@s.state" }, 1, { "OUT", "same file as --state" }, {}, {} },
        { { "@c.wav", "@c.wav", "--set", "volumeID=-6" }, 0, { "rendered" }, { "c.wav" }, {} },
        { { "--state", "@s.state", "--set", "volumeID=-3", "--save-state", "@s.state" }, 0, { "wrote" }, { "s.state" }, {} },
        { { "--out-dir", "@", "@c.wav" }, 1, { "the render of", "would replace it", "--replace-inputs" }, {}, {} },
        { { "--out-dir", "@.", "@c.wav", "@o.wav" }, 1, { "the renders of", "c.wav", "1 more", "--replace-inputs" }, {}, {} },
        { { "--out-dir", "@", "--replace-inputs", "--set", "volumeID=-6", "@c.wav" }, 0, { "rendered 1 of 1" }, { "c.wav" }, {} },
        { { "@c.wav", "@o.wav", "--replace-inputs" }, 1, { "--replace-inputs goes with --out-dir" }, {}, {} },
        { { "--out-dir", "@out", "-j2", "@c.wav", "@" + longName }, 0, { "rendered 2 of 2" }, {}, { "out/c.wav", "out/" + longName } },
        { { "--out-dir", "@out", "-j=2", "@c.wav" }, 0, { "rendered 1 of 1" }, {}, { "out/c.wav" } },
        { { "--out-dir", "@out", "@missing.wav", "@o.wav" }, 1, { "rendered 0 of 2" }, {}, { "!out" } },
        { { "--out-dir", "@c.wav/sub", "@link.wav" }, 1, { "c.wav is a file" }, {}, {} },
        { { "@c.wav", "@" + longName.replace ("a.wav", "b.wav") }, 0, { "rendered" }, {}, { longName.replace ("a.wav", "b.wav") } },
        { { "@c.wav", "@out/" }, 1, { "is a folder", "--out-dir" }, {}, { "!out" } },
        { { "@c.wav", "@o.wav", "@s.state" }, 1, { "not 3 files", "--out-dir" }, {}, {} },
        { { "--response", "@p.jpg" }, 1, { "name it .png" }, {}, { "!p.jpg" } },
        { { "--csv", "/dev/null" }, 1, { "not a regular file" }, {}, {} },
        { { "--state", "@none.state", "--save-state", "@t.state" }, 1, { "none.state", "No such file" }, {}, { "!t.state" } },
        { { "--state", "@", "--save-state", "@t.state" }, 1, { "is a folder" }, {}, {} },
        { { "--state", "@empty.state", "--save-state", "@t.state" }, 1, { "is empty" }, {}, {} },
        { { "--state", "-", "-", "@o.wav" }, 1, { "both read standard input" }, {}, {} },
        { { "--csv", "@nofolder/t.csv", "--response", "@t.png" }, 1, { "does not exist" }, {}, { "!t.png" } },
    };

    int index = 0;
    for (const auto& c : cases)
    {
        const auto folder = dir.getChildFile ("case" + juce::String (index++));
        makeFiles (folder);
        std::map<juce::String, juce::MemoryBlock> before;
        for (const auto& name : given)
            folder.getChildFile (name).loadFileAsData (before[name]);

        juce::StringArray args;
        for (const auto& arg : c.args)
            args.add (arg.startsWith ("@") ? folder.getFullPathName() + "/" + arg.substring (1) : arg);
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        for (const auto& word : c.message)
            EXPECT_TRUE (run.output.contains (word)) << word << " in: " << run.output;
        for (const auto& name : given)
        {
            juce::MemoryBlock after;
            folder.getChildFile (name).loadFileAsData (after);
            if (! c.changed.contains (name))
            {
                EXPECT_TRUE (after == before[name]) << name << " changed";
            }
            else if (c.exitCode == 0)
            {
                EXPECT_FALSE (after == before[name]) << name << " was not rendered";
            }
        }
        for (const auto& made : c.made)
            EXPECT_EQ (folder.getChildFile (made.trimCharactersAtStart ("!")).exists(), ! made.startsWith ("!")) << made;
        EXPECT_TRUE (temporariesIn (folder).isEmpty()) << temporariesIn (folder).joinIntoString (" ");
    }
}

// A state is read as audio is, from a pipe or standard input too, and new files are made as
// any program's are, by the umask.
TEST_F (RenderFixture, StatesFromPipesAndNewFilesByTheUmask)
{
    const auto state = dir.getChildFile ("s.state");
    ASSERT_EQ (runTool ({ "--set", "volumeID=-6", "--save-state", state.getFullPathName() }).exitCode, 0);

    const struct
    {
        juce::String shell; // run by bash, with the tool as $0's neighbour in "tool"
        juce::String made;
        int mode;
    } cases[] = {
        { "umask 027; " + tool + " --state <(cat " + quoted (state) + ") --save-state " + quoted (dir.getChildFile ("a.state")), "a.state", 0640 },
        { "umask 002; " + tool + " --state - --save-state " + quoted (dir.getChildFile ("b.state")) + " < " + quoted (state), "b.state", 0664 },
        { "umask 022; " + tool + " --state " + quoted (state) + " --response " + quoted (dir.getChildFile ("c.png")), "c.png", 0644 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shell);
        juce::ChildProcess shell;
        ASSERT_TRUE (shell.start (juce::StringArray { "bash", "-c", c.shell }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto output = shell.readAllProcessOutput();
        shell.waitForProcessToFinish (60000);
        EXPECT_EQ (shell.getExitCode(), 0u) << output;
        struct stat info {};
        ASSERT_EQ (::stat (dir.getChildFile (c.made).getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ ((int) (info.st_mode & 0777), c.mode);
        if (c.made.endsWith (".state"))
        {
            EXPECT_TRUE (dir.getChildFile (c.made).hasIdenticalContentTo (state)) << c.made;
        }
    }
}

// Integer samples narrower than their bytes (20 bits in 3, as SoX and recorders write them)
// read as the container they fill, in WAV and AIFF alike.
TEST_F (RenderFixture, TwentyBitSamplesReadAsTheirContainer)
{
    constexpr int frames = 2400, channels = 2;
    const auto samples = [] (bool bigEndian) {
        juce::MemoryOutputStream data;
        for (int i = 0; i < frames * channels; ++i)
        {
            // 20 bits, left-justified: the low four bits of the 24 are zero.
            const auto word = (uint32_t) ((int32_t) (noiseSample (i % channels, i / channels) * 524287.0) << 4);
            const uint8_t bytes[] = { (uint8_t) word, (uint8_t) (word >> 8), (uint8_t) (word >> 16) };
            for (int b = 0; b < 3; ++b)
                data.writeByte ((char) bytes[bigEndian ? 2 - b : b]);
        }
        return data.getMemoryBlock();
    };
    const auto wav = [&] (int bits) {
        juce::MemoryOutputStream out;
        const auto data = samples (false);
        out.write ("RIFF", 4);
        out.writeInt (36 + (int) data.getSize());
        out.write ("WAVEfmt ", 8);
        for (const auto value : { 16, 1 | (channels << 16), 48000, 48000 * channels * 3, (channels * 3) | (bits << 16) })
            out.writeInt (value);
        out.write ("data", 4);
        out.writeInt ((int) data.getSize());
        out << data;
        return out.getMemoryBlock();
    };
    const auto aiff = [&] (int bits) {
        juce::MemoryOutputStream out;
        const auto data = samples (true);
        const uint8_t rate48k[10] = { 0x40, 0x0E, 0xBB, 0x80 }; // 48000 as an 80-bit float
        out.write ("FORM", 4);
        out.writeIntBigEndian (4 + 26 + 16 + (int) data.getSize());
        out.write ("AIFFCOMM", 8);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian (channels);
        out.writeIntBigEndian (frames);
        out.writeShortBigEndian ((short) bits);
        out.write (rate48k, 10);
        out.write ("SSND", 4);
        out.writeIntBigEndian (8 + (int) data.getSize());
        out.writeInt64 (0); // offset and block size
        out << data;
        return out.getMemoryBlock();
    };

    for (const auto& [extension, make] : { std::pair<const char*, std::function<juce::MemoryBlock (int)>> { "wav", wav }, { "aiff", aiff } })
    {
        SCOPED_TRACE (extension);
        juce::MemoryBlock rendered[2];
        for (const auto bits : { 20, 24 })
        {
            const auto in = dir.getChildFile (juce::String (bits) + "." + extension), out = dir.getChildFile ("out" + juce::String (bits) + ".wav");
            const auto bytes = make (bits);
            ASSERT_TRUE (in.replaceWithData (bytes.getData(), bytes.getSize()));
            auto args = settings;
            args.addArray ({ in.getFullPathName(), out.getFullPathName() });
            const auto run = runTool (args);
            ASSERT_EQ (run.exitCode, 0) << run.output;
            ASSERT_EQ (framesIn (out), frames);
            ASSERT_TRUE (out.loadFileAsData (rendered[bits == 24 ? 1 : 0]));
        }
        EXPECT_TRUE (rendered[0] == rendered[1]);
    }
}

// A batch writes each render in its input's container when the name does not say one (an
// AIFF-C named .aifc, a Broadcast Wave named .bwf), or all in the one --type names.
TEST_F (RenderFixture, BatchOutputsTakeTheirInputsContainer)
{
    const auto wav = write ("in.bwf", ChainFixture::noise (2, 4800, 5), 48000.0);
    const auto aiff = dir.getChildFile ("take.aifc");
    ASSERT_EQ (runTool ({ wav.getFullPathName(), dir.getChildFile ("take.aiff").getFullPathName(), "--bits", "16" }).exitCode, 0);
    ASSERT_TRUE (dir.getChildFile ("take.aiff").moveFileTo (aiff));

    const auto magicOf = [] (const juce::File& f) {
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        return bytes.getSize() >= 4 ? juce::String::fromUTF8 ((const char*) bytes.getData(), 4) : juce::String();
    };
    const struct
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
        std::vector<std::pair<const char*, const char*>> outputs; // name, its first four bytes
    } cases[] = {
        { { "--out-dir", "@od", "@take.aifc", "@in.bwf" }, 0, "rendered 2 of 2", { { "od/take.aifc", "FORM" }, { "od/in.bwf", "RIFF" } } },
        { { "--out-dir", "@od", "--type", "flac", "@take.aifc", "@in.bwf" }, 0, "rendered 2 of 2", { { "od/take.flac", "fLaC" }, { "od/in.flac", "fLaC" } } },
        { { "--out-dir", "@od", "--type=aiff", "@in.bwf" }, 0, "rendered 1 of 1", { { "od/in.aiff", "FORM" } } },
        { { "@in.bwf", "@single.bwf" }, 0, "rendered", { { "single.bwf", "RIFF" } } },
        { { "--type", "flac", "@in.bwf", "@o.wav" }, 1, "--type goes with --out-dir", {} },
        { { "--out-dir", "@od", "--type", "mp3", "@in.bwf" }, 1, "--type takes wav, aiff or flac", {} },
    };
    for (const auto& c : cases)
    {
        dir.getChildFile ("od").deleteRecursively();
        juce::StringArray args;
        for (const auto& arg : c.args)
            args.add (arg.startsWith ("@") ? dir.getChildFile (arg.substring (1)).getFullPathName() : arg);
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        for (const auto& [name, magic] : c.outputs)
        {
            EXPECT_EQ (magicOf (dir.getChildFile (name)), magic) << name;
            EXPECT_EQ (framesIn (dir.getChildFile (name)), 4800) << name;
        }
    }
}

// The formats users have that the renderer does not parse itself go through libsndfile, made
// here by ffmpeg as users get them (an MP3 with its ID3 tag among them): lossless ones render
// exactly as the same WAV does, lossy ones keep their length, a pipe reads as the file, and one
// cut short says so (or, with --ignore-length, renders what it holds).
TEST_F (RenderFixture, OtherFormatsReadThroughLibsndfile)
{
    const auto source = dir.getChildFile ("source.wav");
    // Noise, so that the encoded audio outweighs the headers and half a file cuts the audio.
    const auto sourceBytes = wavBytes ({ 2, 48000, 1, 16 }, [] (int ch, int i) {
        const auto x = std::sin (i * 12.9898 + ch * 78.233) * 43758.5453;
        return (x - std::floor (x) - 0.5) * 0.8;
    });
    ASSERT_TRUE (source.replaceWithData (sourceBytes.getData(), sourceBytes.getSize()));
    const auto reference = dir.getChildFile ("reference.wav");
    ASSERT_EQ (runTool ({ source.getFullPathName(), reference.getFullPathName() }).exitCode, 0);
    juce::MemoryBlock referenceBytes;
    reference.loadFileAsData (referenceBytes);

    const struct
    {
        const char* name;
        const char* encoder;
        bool lossless;
        bool opensCut; // libsndfile refuses some cut files outright, as damaged or cut short
    } formats[] = {
        { "take.w64", "-c:a pcm_s16le", true, true },
        { "take.caf", "-c:a pcm_s16be", true, false },
        { "take.au", "-c:a pcm_s16be", true, true },
        { "take.mp3", "-c:a libmp3lame -metadata title=Take", false, true },
        { "take.ogg", "-c:a libvorbis", false, true },
        { "take.opus", "-c:a libopus", false, false },
    };
    for (const auto& f : formats)
    {
        SCOPED_TRACE (f.name);
        const auto in = dir.getChildFile (f.name);
        const auto out = dir.getChildFile ("out.wav");
        ASSERT_EQ (runShell ("ffmpeg -loglevel error -y -i " + quoted (source) + " " + f.encoder + " " + quoted (in)).exitCode, 0);
        const auto run = runTool ({ in.getFullPathName(), out.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        juce::MemoryBlock bytes;
        out.loadFileAsData (bytes);
        if (f.lossless)
            EXPECT_TRUE (bytes == referenceBytes);
        else
            EXPECT_EQ (framesIn (out), 48000);
        const auto piped = runShell ("cat " + quoted (in) + " | " + tool + " - " + quoted (dir.getChildFile ("piped.wav")));
        EXPECT_EQ (piped.exitCode, 0) << piped.output;
        EXPECT_TRUE (out.hasIdenticalContentTo (dir.getChildFile ("piped.wav")));

        // Half the file: an MP3 shorter than its LAME header says, an Ogg stream without its
        // last page, a header that declares more than the file holds.
        const auto cut = dir.getChildFile (juce::String ("cut-") + f.name);
        juce::MemoryBlock whole;
        in.loadFileAsData (whole);
        ASSERT_TRUE (cut.replaceWithData (whole.getData(), whole.getSize() / 2));
        const auto cutOut = dir.getChildFile (juce::String ("cut-") + f.name + ".wav");
        const auto refused = runTool ({ cut.getFullPathName(), cutOut.getFullPathName() });
        EXPECT_EQ (refused.exitCode, 1) << refused.output;
        EXPECT_TRUE (refused.output.contains (cut.getFullPathName()) && refused.output.contains ("cut short")) << refused.output;
        EXPECT_FALSE (cutOut.exists());
        if (! f.opensCut)
            continue;
        const auto kept = runTool ({ cut.getFullPathName(), cutOut.getFullPathName(), "--ignore-length" });
        EXPECT_EQ (kept.exitCode, 0) << kept.output;
        EXPECT_TRUE (kept.output.contains ("warning: " + cut.getFullPathName() + " is cut short")) << kept.output;
    }

    // An encoding the WAV reader does not decode goes to libsndfile when the file can be read
    // again; through a pipe it cannot, and the refusal names the encoding.
    const auto muLaw = dir.getChildFile ("mu-law.wav");
    ASSERT_EQ (runShell ("sox " + quoted (source) + " -e u-law " + quoted (muLaw)).exitCode, 0);
    const auto fromFile = runTool ({ muLaw.getFullPathName(), dir.getChildFile ("mu-out.wav").getFullPathName() });
    EXPECT_EQ (fromFile.exitCode, 0) << fromFile.output;
    EXPECT_EQ (framesIn (dir.getChildFile ("mu-out.wav")), 48000);
    const auto fromPipe = runShell ("cat " + quoted (muLaw) + " | " + tool + " - " + quoted (dir.getChildFile ("mu-pipe.wav")));
    EXPECT_EQ (fromPipe.exitCode, 1) << fromPipe.output;
    EXPECT_TRUE (fromPipe.output.contains ("its encoding is")) << fromPipe.output;

    // Some programs put an ID3 tag before a WAV: the WAV after it is what renders.
    juce::MemoryOutputStream tagged;
    const char frame[] = "TIT2\0\0\0\6\0\0\0Take";
    tagged.write ("ID3\4\0\0\0\0\0\x10", 10);
    tagged.write (frame, 16);
    tagged << sourceBytes;
    const auto taggedWav = dir.getChildFile ("tagged.wav");
    ASSERT_TRUE (taggedWav.replaceWithData (tagged.getData(), tagged.getDataSize()));
    EXPECT_EQ (runTool ({ taggedWav.getFullPathName(), dir.getChildFile ("tagged-out.wav").getFullPathName() }).exitCode, 0);
    EXPECT_TRUE (dir.getChildFile ("tagged-out.wav").hasIdenticalContentTo (reference));

    // A batch writes the render of a format it does not write as WAV, named so.
    const auto batch = runTool ({ "--out-dir", dir.getChildFile ("od").getFullPathName(), dir.getChildFile ("take.mp3").getFullPathName(),
                                  dir.getChildFile ("take.w64").getFullPathName() });
    EXPECT_EQ (batch.exitCode, 1) << batch.output;
    EXPECT_TRUE (batch.output.contains ("another input of the batch has the same name take.wav")) << batch.output;
    const auto single = runTool ({ "--out-dir", dir.getChildFile ("od").getFullPathName(), dir.getChildFile ("take.opus").getFullPathName() });
    EXPECT_EQ (single.exitCode, 0) << single.output;
    EXPECT_EQ (framesIn (dir.getChildFile ("od/take.wav")), 48000);
}

//==============================================================================
// What a file holds around its audio travels with the render.
namespace
{
/** A chunk of a WAV or an AIFF as the file stores it; a list is named with its type. */
struct StoredChunk
{
    juce::String name;
    juce::MemoryBlock body;
    bool afterAudio;
};

void putChunk (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& body, bool bigEndian)
{
    out.write (id, 4);
    const auto size = (uint32_t) body.getSize();
    bigEndian ? out.writeIntBigEndian ((int) size) : out.writeInt ((int) size);
    out << body;
    if ((size & 1) != 0)
        out.writeByte (0);
}

juce::MemoryBlock textBlock (const juce::String& text, bool terminated)
{
    juce::MemoryBlock block (text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (terminated)
        block.append ("", 1);
    return block;
}

std::vector<StoredChunk> chunksOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* b = static_cast<const uint8_t*> (bytes.getData());
    const auto big = bytes.getSize() >= 4 && std::memcmp (b, "FORM", 4) == 0;
    std::vector<StoredChunk> chunks;
    auto afterAudio = false;
    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        const auto size = big ? juce::ByteOrder::bigEndianInt (b + at + 4) : juce::ByteOrder::littleEndianInt (b + at + 4);
        auto name = juce::String ((const char*) b + at, 4);
        const auto length = juce::jmin ((size_t) size, bytes.getSize() - at - 8);
        if (name == "LIST" && length >= 4)
            name << "/" << juce::String ((const char*) b + at + 8, 4);
        chunks.push_back ({ name, juce::MemoryBlock (b + at + 8, length), afterAudio });
        afterAudio = afterAudio || name == "data" || name == "SSND";
        at += 8 + length + (length & 1);
    }
    return chunks;
}

const StoredChunk* find (const std::vector<StoredChunk>& chunks, const juce::String& name)
{
    for (const auto& c : chunks)
        if (c.name == name)
            return &c;
    return nullptr;
}

/** A recorder's WAV: 16-bit WAVE_FORMAT_EXTENSIBLE with a speaker mask, bext (its time
    reference), iXML and LIST/INFO before the samples; markers, their labels and an ID3 tag
    after them, as Pro Tools and Reaper store them. */
juce::MemoryBlock recorderWav (int channels, uint32_t mask)
{
    const auto frames = 4800;
    juce::MemoryOutputStream fmt, bext, info, data, cue, labels;
    fmt.writeShort ((short) 0xFFFE);
    fmt.writeShort ((short) channels);
    fmt.writeInt (48000);
    fmt.writeInt (48000 * 2 * channels);
    fmt.writeShort ((short) (2 * channels));
    fmt.writeShort (16);
    fmt.writeShort (22);
    fmt.writeShort (16);
    fmt.writeInt ((int) mask);
    const uint8_t pcmGuid[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71 };
    fmt.write (pcmGuid, 16);
    bext.write ("Scene 4 take 2", 14);
    bext.writeRepeatedByte (0, 256 + 32 + 32 - 14);
    bext.write ("2026-12-1312:00:00", 18);
    bext.writeInt64 (123456789); // the time reference, in samples since midnight
    bext.writeShort (1);
    bext.writeRepeatedByte (0, 64 + 10 + 180);
    info.write ("INFO", 4);
    putChunk (info, "INAM", textBlock (juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 take")), true), false);
    putChunk (info, "IART", textBlock ("Ann", true), false);
    putChunk (info, "IENG", textBlock ("Bob", true), false);
    for (int i = 0; i < frames * channels; ++i)
        data.writeShort ((short) (8000.0 * std::sin (i * 0.05)));
    cue.writeInt (1);
    for (const int v : { 1, 2400 })
        cue.writeInt (v);
    cue.write ("data", 4);
    for (const int v : { 0, 0, 2400 })
        cue.writeInt (v);
    labels.write ("adtl", 4);
    juce::MemoryOutputStream label;
    label.writeInt (1);
    label << textBlock ("Marker one", true);
    putChunk (labels, "labl", label.getMemoryBlock(), false);

    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);
    putChunk (body, "fmt ", fmt.getMemoryBlock(), false);
    putChunk (body, "bext", bext.getMemoryBlock(), false);
    putChunk (body, "iXML", textBlock ("<BWFXML><PROJECT>Film</PROJECT></BWFXML>", false), false);
    putChunk (body, "LIST", info.getMemoryBlock(), false);
    putChunk (body, "data", data.getMemoryBlock(), false);
    putChunk (body, "cue ", cue.getMemoryBlock(), false);
    putChunk (body, "LIST", labels.getMemoryBlock(), false);
    putChunk (body, "id3 ", juce::MemoryBlock ("ID3\4\0\0\0\0\0\0", 10), false);
    juce::MemoryOutputStream riff;
    riff.write ("RIFF", 4);
    riff.writeInt ((int) body.getDataSize());
    riff << body.getMemoryBlock();
    return riff.getMemoryBlock();
}

/** An AIFF with its text chunks, a comment and markers, as a DAW exports it. */
juce::MemoryBlock taggedAiff()
{
    const auto frames = 4800;
    juce::MemoryOutputStream comm, sound, body;
    comm.writeShortBigEndian (2);
    comm.writeIntBigEndian (frames);
    comm.writeShortBigEndian (16);
    const uint8_t rate48k[10] = { 0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0 };
    comm.write (rate48k, 10);
    sound.writeIntBigEndian (0);
    sound.writeIntBigEndian (0);
    for (int i = 0; i < frames * 2; ++i)
        sound.writeShortBigEndian ((short) (8000.0 * std::sin (i * 0.05)));
    juce::MemoryOutputStream marker;
    marker.writeShortBigEndian (1);
    marker.writeShortBigEndian (1);
    marker.writeIntBigEndian (2400);
    marker.writeByte (4);
    marker.write ("Verse", 5); // a count byte and five letters: even, so no pad

    body.write ("AIFF", 4);
    putChunk (body, "COMM", comm.getMemoryBlock(), true);
    putChunk (body, "NAME", textBlock ("Take", false), true);
    putChunk (body, "AUTH", textBlock ("Ann", false), true);
    putChunk (body, "ANNO", textBlock ("first pass", false), true);
    putChunk (body, "MARK", marker.getMemoryBlock(), true);
    putChunk (body, "SSND", sound.getMemoryBlock(), true);
    juce::MemoryOutputStream form;
    form.write ("FORM", 4);
    form.writeIntBigEndian ((int) body.getDataSize());
    form << body.getMemoryBlock();
    return form.getMemoryBlock();
}

uint32_t maskOf (const std::vector<StoredChunk>& chunks)
{
    const auto* fmt = find (chunks, "fmt ");
    return fmt != nullptr && fmt->body.getSize() >= 24 ? juce::ByteOrder::littleEndianInt (static_cast<const char*> (fmt->body.getData()) + 20) : 0;
}
} // namespace

TEST_F (RenderFixture, MetadataTravelsWithTheAudio)
{
    const auto recorder = dir.getChildFile ("recorder.wav"), mono = dir.getChildFile ("mono.wav"), aiff = dir.getChildFile ("daw.aiff");
    for (const auto& [file, bytes] : { std::pair { recorder, recorderWav (2, 0x30) }, { mono, recorderWav (1, 0x1) }, { aiff, taggedAiff() } })
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto input = chunksOf (recorder);

    // Into a WAV, every chunk unchanged and where it was, the speaker positions too; the length
    // stays what other programs read.
    const auto wav = dir.getChildFile ("out.wav");
    auto run = runTool ({ recorder.getFullPathName(), wav.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_FALSE (run.output.contains ("note")) << run.output;
    const auto output = chunksOf (wav);
    for (const auto* name : { "bext", "iXML", "LIST/INFO", "cue ", "LIST/adtl", "id3 " })
    {
        SCOPED_TRACE (name);
        ASSERT_NE (find (output, name), nullptr);
        EXPECT_TRUE (find (output, name)->body == find (input, name)->body);
        EXPECT_EQ (find (output, name)->afterAudio, find (input, name)->afterAudio);
    }
    EXPECT_EQ (maskOf (output), 0x30u);
    EXPECT_EQ (runShell ("soxi -s " + quoted (wav) + " 2>/dev/null").output.trim(), "4800");
    EXPECT_EQ (runShell ("ffprobe -v error -show_entries format_tags=time_reference -of csv=p=0 " + quoted (wav)).output.trim(), "123456789");

    ASSERT_EQ (runTool ({ mono.getFullPathName(), wav.getFullPathName() }).exitCode, 0);
    EXPECT_EQ (maskOf (chunksOf (wav)), 0x1u) << "mono on the front left stays there";

    // Into FLAC and AIFF, the common tags by their names there, and a note of the rest.
    const struct
    {
        const char* name;
        const char* tagsCommand; // prints the output's tags, one a line
        std::vector<const char*> tags; // UTF-8
        juce::StringArray notCarried;
    } crossings[] = {
        { "out.flac", "metaflac --export-tags-to=- ", { "TITLE=Caf\xc3\xa9 take", "ARTIST=Ann", "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0030" }, { "the 'bext' chunk", "the 'iXML' chunk", "the 'cue ' chunk", "the LIST/adtl chunk", "the 'id3 ' chunk", "the INFO tag IENG" } },
        { "out.aiff", "ffprobe -v error -show_entries format_tags -of default=nw=1 ", { "TAG:title=Caf\xc3\xa9 take", "TAG:author=Ann" }, { "the 'bext' chunk", "the INFO tag IENG", "the channel mask 0x30" } },
    };
    for (const auto& c : crossings)
    {
        SCOPED_TRACE (c.name);
        const auto out = dir.getChildFile (c.name);
        run = runTool ({ recorder.getFullPathName(), out.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto tags = runShell (juce::String (c.tagsCommand) + quoted (out)).output;
        for (const auto* tag : c.tags)
            EXPECT_TRUE (tags.contains (juce::String::fromUTF8 (tag))) << tag << " in\n"
                                                                       << tags;
        EXPECT_EQ (run.output.indexOf ("note: " + out.getFullPathName()), run.output.lastIndexOf ("note: ")) << "one note a file";
        for (const auto& thing : c.notCarried)
            EXPECT_TRUE (run.output.contains (thing)) << thing << " in\n"
                                                      << run.output;
    }

    // An AIFF keeps its chunks into an AIFF, and gives its text to a WAV's INFO.
    const auto aiffOut = dir.getChildFile ("out.aif");
    ASSERT_EQ (runTool ({ aiff.getFullPathName(), aiffOut.getFullPathName() }).exitCode, 0);
    for (const auto* name : { "NAME", "AUTH", "ANNO", "MARK" })
        EXPECT_TRUE (find (chunksOf (aiffOut), name) != nullptr && find (chunksOf (aiffOut), name)->body == find (chunksOf (aiff), name)->body) << name;
    run = runTool ({ aiff.getFullPathName(), wav.getFullPathName() });
    EXPECT_TRUE (run.output.contains ("the 'MARK' chunk")) << run.output;
    EXPECT_TRUE (runShell ("ffprobe -v error -show_entries format_tags -of default=nw=1 " + quoted (wav)).output.contains ("TAG:comment=first pass"));

    // A FLAC's tags and picture go into a FLAC; a WAV takes the tags it has names for.
    const auto picture = dir.getChildFile ("cover.png"), flac = dir.getChildFile ("tagged.flac");
    ASSERT_EQ (runShell ("convert -size 4x4 xc:red " + quoted (picture) + " && flac -s --channel-map=none --tag=TITLE=Take --tag=LYRICIST=Bob --picture="
                         + quoted (picture) + " " + quoted (recorder) + " -o " + quoted (flac))
                   .exitCode,
               0);
    const auto flacOut = dir.getChildFile ("retagged.flac");
    ASSERT_EQ (runTool ({ flac.getFullPathName(), flacOut.getFullPathName() }).exitCode, 0);
    const auto blocks = runShell ("metaflac --list " + quoted (flacOut)).output;
    EXPECT_TRUE (blocks.contains ("type: 6 (PICTURE)") && blocks.contains ("comment[0]: TITLE=Take") && blocks.contains ("LYRICIST=Bob")) << blocks;
    run = runTool ({ flac.getFullPathName(), wav.getFullPathName() });
    EXPECT_TRUE (run.output.contains ("a picture") && run.output.contains ("the tag LYRICIST")) << run.output;
    EXPECT_TRUE (runShell ("ffprobe -v error -show_entries format_tags -of default=nw=1 " + quoted (wav)).output.contains ("TAG:title=Take"));

    // Left out on purpose: nothing carried, nothing said. Through a pipe, what follows the
    // audio cannot be counted in the header, and the note says so.
    run = runTool ({ recorder.getFullPathName(), wav.getFullPathName(), "--no-metadata" });
    EXPECT_FALSE (run.output.contains ("note")) << run.output;
    EXPECT_EQ (find (chunksOf (wav), "bext"), nullptr);
    EXPECT_EQ (maskOf (chunksOf (wav)), 0u);
    run = runShell (tool + " " + quoted (recorder) + " - > " + quoted (wav));
    EXPECT_TRUE (run.output.contains ("note: standard output cannot carry") && run.output.contains ("the 'cue ' chunk (stored after the audio")) << run.output;
    EXPECT_NE (find (chunksOf (wav), "bext"), nullptr);
}

// Past 4 GiB a WAV is RF64, which other programs read to its last frame: from a stream whose
// header declares its length into a file (the header's room turned into ds64 at the end), and
// onto standard output (RF64 from the first byte, since the length is known). AIFF, which
// cannot hold it, is refused before the render. About 4.6 GB is written and removed.
TEST_F (RenderFixture, LongerThan4GiBIsRf64)
{
    constexpr juce::int64 frames = 575'000'000; // 2.3 GB of 16-bit stereo in, 4.6 GB of float out
    WavFields declared;
    declared.tag = 1;
    declared.bits = 16;
    declared.frames = 0;
    declared.dataSize = frames * 4;
    const auto header = dir.getChildFile ("header.wav");
    const auto headerBytes = wavBytes (declared, noiseSample);
    ASSERT_TRUE (header.replaceWithData (headerBytes.getData(), headerBytes.getSize()));
    const auto stream = "{ cat " + quoted (header) + "; head -c " + juce::String (frames * 4) + " /dev/zero; } | ";

    const auto aiff = dir.getChildFile ("long.aiff");
    const auto refused = runShell (stream + tool + " - " + quoted (aiff) + " --bits 32");
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (refused.output.contains ("AIFF holds at most 4 GiB")) << refused.output;
    EXPECT_FALSE (aiff.exists());

    const auto piped = runShell (stream + tool + " - - --set filter2GainID=3 | head -c 48 | od -A n -t x1", 120);
    auto bytes = juce::StringArray::fromTokens (piped.output, " \n", "");
    bytes.removeEmptyStrings();
    ASSERT_GE (bytes.size(), 48) << piped.output;
    EXPECT_EQ (bytes.joinIntoString ("", 0, 4), "52463634") << "RF64";
    EXPECT_EQ (bytes.joinIntoString ("", 12, 4), "64733634") << "ds64";
    juce::uint64 dataSize = 0; // ds64's, little-endian
    for (int i = 7; i >= 0; --i)
        dataSize = (dataSize << 8) | (juce::uint64) bytes[28 + i].getHexValue32();
    EXPECT_EQ (dataSize, (juce::uint64) frames * 8);

    const auto out = dir.getChildFile ("long.wav");
    const auto run = runShell (stream + tool + " - " + quoted (out) + " --set filter2GainID=3", 600);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // Counted as it streams: the file is larger than a test should hold in memory.
    std::unique_ptr<ferrox_render::AudioInput> reader;
    ASSERT_FALSE (ferrox_render::AudioInput::open (out.getFullPathName(), reader).failed());
    EXPECT_EQ (reader->expectedFrames(), frames);
    juce::AudioBuffer<float> chunk (2, 1 << 16);
    juce::int64 counted = 0;
    for (int got = 0;; counted += got)
    {
        ASSERT_FALSE (reader->read (chunk.getArrayOfWritePointers(), chunk.getNumSamples(), got).failed());
        if (got == 0)
            break;
    }
    EXPECT_EQ (counted, frames);
    if (juce::File ("/usr/bin/ffprobe").existsAsFile())
    {
        const auto probe = runShell ("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 " + quoted (out));
        EXPECT_EQ (probe.output.trim().getLargeIntValue(), frames) << probe.output;
    }
    if (juce::File ("/usr/bin/soxi").existsAsFile())
    {
        const auto soxi = runShell ("soxi -s " + quoted (out) + " 2>&1", 300);
        EXPECT_EQ (soxi.output.trim().getLargeIntValue(), frames) << soxi.output;
    }
    out.deleteFile();
}

// A library of files spread by a job runner: inputs from a list (lines or NUL-ended names),
// a JSON line a file saying what came of it, and GNU parallel running one render a file gives
// the same bytes as a batch.
TEST_F (RenderFixture, JobRunnersGetListsReportsAndTheSameBytes)
{
    const juce::StringArray names { "a b.wav", juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9.wav")), "mono.wav" };
    juce::StringArray inputs;
    for (int i = 0; i < names.size(); ++i)
        inputs.add (write (names[i], ChainFixture::noise (i == 2 ? 1 : 2, 4000 + 100 * i, i + 1), 48000.0).getFullPathName());
    const auto bad = dir.getChildFile ("bad.wav");
    ASSERT_TRUE (bad.replaceWithText ("not audio"));
    const auto list0 = dir.getChildFile ("list0"), list = dir.getChildFile ("list");
    {
        juce::MemoryOutputStream withZeros;
        for (const auto& in : inputs)
        {
            withZeros << in;
            withZeros.writeByte (0);
        }
        withZeros << bad.getFullPathName();
        withZeros.writeByte (0);
        ASSERT_TRUE (list0.replaceWithData (withZeros.getData(), withZeros.getDataSize()));
    }
    ASSERT_TRUE (list.replaceWithText (inputs.joinIntoString ("\r\n") + "\r\n", false, false, "\n")); // a list written on Windows too

    auto args = settings;
    const auto batchDir = dir.getChildFile ("batch"), report = dir.getChildFile ("report.jsonl");
    args.addArray ({ "--out-dir", batchDir.getFullPathName(), "--files0-from", list0.getFullPathName(), "--report", report.getFullPathName() });
    const auto batch = runTool (args);
    EXPECT_EQ (batch.exitCode, 1) << batch.output; // the bad file fails alone
    EXPECT_TRUE (batch.output.contains ("rendered 3 of 4")) << batch.output;

    juce::StringArray lines;
    lines.addLines (report.loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 4) << report.loadFileAsString();
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = juce::JSON::parse (lines[i]);
        const auto failed = i == 3;
        EXPECT_EQ (line["input"].toString(), failed ? bad.getFullPathName() : inputs[i]);
        EXPECT_EQ (line["output"].toString(), batchDir.getChildFile (failed ? "bad.wav" : names[i]).getFullPathName());
        EXPECT_EQ (line["status"].toString(), failed ? "failed" : "ok");
        EXPECT_EQ ((juce::int64) line["frames"], failed ? 0 : 4000 + 100 * i);
        EXPECT_EQ ((juce::int64) line["clipped"], 0);
        EXPECT_EQ (line["message"].toString().contains ("not an audio file"), failed) << lines[i];
    }

    // A list on standard input, a line a name, and the report on standard output.
    const auto fromStdin = runShell (tool + " --out-dir " + quoted (dir.getChildFile ("stdin")) + " --files-from - --report - < " + quoted (list));
    EXPECT_EQ (fromStdin.exitCode, 0) << fromStdin.output;
    EXPECT_EQ (juce::StringArray::fromLines (fromStdin.output).joinIntoString ("\n").retainCharacters ("{").length(), 3) << fromStdin.output;

    if (! juce::File ("/usr/bin/parallel").existsAsFile())
    {
        GTEST_SKIP() << "GNU parallel (Debian's parallel) is not installed";
    }
    const auto perFile = dir.getChildFile ("parallel");
    ASSERT_TRUE (perFile.createDirectory());
    const auto joblog = dir.getChildFile ("joblog");
    const auto parallel = runShell ("tr -d '\\r' < " + quoted (list) + " | tr '\\n' '\\0' | parallel -0 --will-cite --joblog " + quoted (joblog) + " -j 2 " + tool + " {} "
                                    + quoted (perFile) + "/{/} " + settings.joinIntoString (" "));
    EXPECT_EQ (parallel.exitCode, 0) << parallel.output;
    EXPECT_EQ (juce::StringArray::fromLines (joblog.loadFileAsString().trim()).size(), 4) << joblog.loadFileAsString();
    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (perFile.getChildFile (name).hasIdenticalContentTo (batchDir.getChildFile (name)));
    }
}
