// What the renderer writes: whole or not at all, dithered only where rounding is needed,
// standard headers, everything around the audio, past 4 GiB.
#include "RenderFixture.h"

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

TEST_F (RenderFixture, OutputsArriveTogetherOrNotAtAll)
{
    const auto in = write ("in.wav", ChainFixture::noise (2, 4800, 3), 48000.0);
    const auto out = dir.getChildFile ("out.wav");
    ASSERT_TRUE (out.replaceWithText ("the user's earlier render"));

    // The state's folder is missing: nothing at all changes.
    const auto run = runTool ({ "-y", in.getFullPathName(), out.getFullPathName(), "--save-state", dir.getChildFile ("no/such/folder/s.state").getFullPathName(),
                                "--response", dir.getChildFile ("plot.png").getFullPathName() });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("does not exist")) << run.output;
    EXPECT_EQ (out.loadFileAsString(), "the user's earlier render");
    EXPECT_FALSE (dir.getChildFile ("plot.png").exists());
    EXPECT_TRUE (temporariesIn (dir).isEmpty());

    // A folder is never replaced by a file.
    const auto folder = dir.getChildFile ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());
    const auto onFolder = runTool ({ "-y", in.getFullPathName(), folder.getFullPathName() });
    EXPECT_EQ (onFolder.exitCode, 1);
    EXPECT_TRUE (onFolder.output.contains ("is a folder")) << onFolder.output;
    EXPECT_TRUE (folder.isDirectory());

    // Nor is a device: root rendering to /dev/null must not replace it.
    const auto onDevice = runTool ({ "-y", "--save-state", "/dev/null" });
    EXPECT_EQ (onDevice.exitCode, 1);
    EXPECT_TRUE (onDevice.output.contains ("is not a regular file")) << onDevice.output;
    struct stat device {};
    EXPECT_TRUE (::stat ("/dev/null", &device) == 0 && S_ISCHR (device.st_mode));

    // A link is written through to its target, and an existing file keeps its mode.
    const auto target = dir.getChildFile ("target.wav"), link = dir.getChildFile ("link.wav");
    ASSERT_TRUE (target.replaceWithText ("old"));
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    const auto throughLink = runTool ({ "-y", in.getFullPathName(), link.getFullPathName() });
    EXPECT_EQ (throughLink.exitCode, 0) << throughLink.output;
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (framesIn (target), 4800);
    struct stat info {};
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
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
        double lowestRms, highestRms; // of the error, in steps of the output's last bit
    } cases[] = {
        // TPDF dither (one step either way, triangular) plus rounding: an error of 0.5 step RMS,
        // where plain rounding leaves 0.29; 24 bits round plainly, and 32 bits hold float exactly.
        { "out16.wav", "16", 2.5f / 32768.0f, 0.45, 0.55 },
        { "out24.wav", "24", 1.5f / 8388608.0f, 0.25, 0.33 },
        { "out32.wav", "32", 1.0e-7f, 0.0, 0.33 },
        { "out.aiff", "16", 2.5f / 32768.0f, 0.45, 0.55 },
        { "out.aiff", "24", 1.5f / 8388608.0f, 0.25, 0.33 },
        { "out.flac", "16", 2.5f / 32768.0f, 0.45, 0.55 },
        { "out.flac", "24", 1.5f / 8388608.0f, 0.25, 0.33 },
        { "out.aiff", "32", 1.0e-7f, 0.0, 0.33 },
        { "out.flac", "32", 1.0e-7f, 0.0, 0.33 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " " + c.bits);
        const auto out = dir.getChildFile (c.name);
        const auto run = runTool ({ "-y", in.getFullPathName(), out.getFullPathName(), "--set", "volumeID=-12", "--bits", c.bits });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_FALSE (run.output.contains ("clipped"));
        juce::AudioBuffer<float> actual;
        ASSERT_FALSE (ferrox_render::readWholeFile (out.getFullPathName(), actual, rate).failed());
        ASSERT_EQ (actual.getNumSamples(), reference.getNumSamples());
        auto worst = 0.0f;
        auto squares = 0.0;
        const auto step = std::ldexp (1.0, 1 - juce::String (c.bits).getIntValue());
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < actual.getNumSamples(); ++i)
            {
                const auto error = actual.getSample (ch, i) - reference.getSample (ch, i);
                worst = juce::jmax (worst, std::abs (error));
                squares += (error / step) * (error / step);
            }
        EXPECT_LE (worst, c.tolerance);
        const auto rms = std::sqrt (squares / (2.0 * actual.getNumSamples()));
        EXPECT_GE (rms, c.lowestRms);
        EXPECT_LE (rms, c.highestRms);
    }

    const auto loud = runTool ({ in.getFullPathName(), dir.getChildFile ("loud.wav").getFullPathName(), "--set", "volumeID=30", "--bits", "16" });
    EXPECT_EQ (loud.exitCode, 0);
    EXPECT_TRUE (loud.output.contains ("samples clipped at full scale")) << loud.output;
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
        { { "-y", "--save-state", keep.getFullPathName() }, keep },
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

    const auto run = runTool ({ "-y", in.getFullPathName(), out.getFullPathName() });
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
        juce::StringArray args { "-y", in.getFullPathName(), out.getFullPathName() };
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

    ASSERT_EQ (runTool ({ "-y", mono.getFullPathName(), wav.getFullPathName() }).exitCode, 0);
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
        run = runTool ({ "-y", recorder.getFullPathName(), out.getFullPathName() });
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
    run = runTool ({ "-y", aiff.getFullPathName(), wav.getFullPathName() });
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
    run = runTool ({ "-y", flac.getFullPathName(), wav.getFullPathName() });
    EXPECT_TRUE (run.output.contains ("a picture") && run.output.contains ("the tag LYRICIST")) << run.output;
    EXPECT_TRUE (runShell ("ffprobe -v error -show_entries format_tags -of default=nw=1 " + quoted (wav)).output.contains ("TAG:title=Take"));

    // A tag an older tagger wrote in Latin-1 is read as Latin-1 and written as UTF-8; its
    // bytes, taken as UTF-8, once walked past the end of the text.
    // (metaflac writes no such tag, so one byte of the tag is changed in place.)
    const auto latin1 = dir.getChildFile ("latin1.flac");
    ASSERT_EQ (runShell ("LC_ALL=C sed 's/TITLE=Take/TITLE=T\\xe9ke/' " + quoted (flac) + " > " + quoted (latin1)).exitCode, 0);
    ASSERT_EQ (runTool ({ "-y", latin1.getFullPathName(), flacOut.getFullPathName() }).exitCode, 0);
    EXPECT_TRUE (runShell ("metaflac --list " + quoted (flacOut)).output.contains (juce::CharPointer_UTF8 ("TITLE=T\xc3\xa9ke")));

    // Left out on purpose: nothing carried, nothing said. Through a pipe, what follows the
    // audio cannot be counted in the header, and the note says so.
    run = runTool ({ "-y", recorder.getFullPathName(), wav.getFullPathName(), "--no-metadata" });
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

// What other programs store around the audio goes where the output can hold it, and what it
// cannot is named: an MP3's ID3 frames and picture, a FLAC's cue sheet, an ID3 tag before a
// FLAC stream; tags that describe the input's levels stay behind, named.
// Every rate FLAC's format holds is written, those past its streamable subset (no frame header
// can name 705.6 or 768 kHz) as flac --lax writes them; the flac tool reads each back whole.
TEST_F (RenderFixture, FlacTakesEveryRateItsFormatHolds)
{
    for (const auto rate : { 44100, 192000, 384000, 705600, 768000 })
    {
        SCOPED_TRACE (rate);
        const auto in = write ("in.wav", ChainFixture::noise (2, rate / 10, 3), rate), out = dir.getChildFile ("out.flac");
        const auto run = runTool ({ "-y", in.getFullPathName(), out.getFullPathName() });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (runShell ("flac -s -t " + quoted (out)).exitCode, 0);
        juce::AudioBuffer<float> audio;
        double readRate = 0.0;
        ASSERT_FALSE (ferrox_render::readWholeFile (out.getFullPathName(), audio, readRate).failed());
        EXPECT_EQ (readRate, rate);
        EXPECT_EQ (audio.getNumSamples(), rate / 10);
    }
}

TEST_F (RenderFixture, OtherProgramsTagsAndCueSheetsAreCarriedOrNamed)
{
    const auto wav = dir.getChildFile ("cd.wav"), cue = dir.getChildFile ("cd.cue"), cover = dir.getChildFile ("cover.png");
    ASSERT_EQ (runShell ("sox -n -r 44100 -b 16 -c 2 " + quoted (wav) + " synth 3 sine 440 && convert -size 8x8 xc:blue " + quoted (cover)).exitCode, 0);
    ASSERT_TRUE (cue.replaceWithText ("FILE \"cd.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n"));
    const auto flac = dir.getChildFile ("cd.flac"), mp3 = dir.getChildFile ("tagged.mp3"), id3Flac = dir.getChildFile ("id3-before.flac");
    ASSERT_EQ (runShell ("flac -s -f --cuesheet=" + quoted (cue) + " -o " + quoted (flac) + " " + quoted (wav)).exitCode, 0);
    ASSERT_EQ (runShell ("ffmpeg -loglevel error -y -i " + quoted (wav) + " -i " + quoted (cover) + " -map 0 -map 1 -c:a libmp3lame -c:v copy "
                                                                                                    "-metadata title=Take -metadata MOOD=calm -metadata REPLAYGAIN_TRACK_GAIN=-3.2 -metadata:s:v comment='Cover (front)' "
                         + quoted (mp3))
                   .exitCode,
               0);
    // An Ogg Vorbis and an Opus file with a custom tag, a level tag and a picture, as FLAC pictures
    // go into Ogg comments (a base64 METADATA_BLOCK_PICTURE).
    juce::MemoryBlock png;
    ASSERT_TRUE (cover.loadFileAsData (png));
    juce::MemoryOutputStream block;
    for (const auto v : { 3, 9 })
        block.writeIntBigEndian (v);
    block.write ("image/png", 9);
    block.writeIntBigEndian (5);
    block.write ("Cover", 5);
    for (const auto v : { 8, 8, 24, 0, (int) png.getSize() })
        block.writeIntBigEndian (v);
    block << png;
    const auto pictureTag = "METADATA_BLOCK_PICTURE=" + juce::Base64::toBase64 (block.getData(), block.getDataSize());
    const auto ogg = dir.getChildFile ("tagged.ogg"), opus = dir.getChildFile ("tagged.opus");
    for (const auto& [file, codec] : { std::pair { ogg, "libvorbis" }, { opus, "libopus" } })
        ASSERT_EQ (runShell ("ffmpeg -loglevel error -y -i " + quoted (wav) + " -c:a " + codec + " -metadata title=Take -metadata MOOD=calm "
                                                                                                 "-metadata REPLAYGAIN_TRACK_GAIN=-3.2 -metadata "
                             + pictureTag + " " + quoted (file))
                       .exitCode,
                   0);

    ASSERT_EQ (runShell ("{ printf 'ID3\\4\\0\\0\\0\\0\\0\\0'; cat " + quoted (flac) + "; } > " + quoted (id3Flac)).exitCode, 0);

    // A podcast's ID3v2.4 tag (chapters with their table, a link, the podcast flag), and an
    // ID3v2.3 tag unsynchronised as a whole, as older taggers write one (its picture holds bytes
    // that the unsynchronisation changes), each before the same audio without a tag.
    const auto bare = dir.getChildFile ("bare.mp3"), podcast = dir.getChildFile ("podcast.mp3"), unsynchronised = dir.getChildFile ("unsync.mp3");
    ASSERT_EQ (runShell ("ffmpeg -loglevel error -y -i " + quoted (wav) + " -c:a libmp3lame -id3v2_version 0 " + quoted (bare)).exitCode, 0);
    juce::MemoryBlock audio;
    ASSERT_TRUE (bare.loadFileAsData (audio));
    const auto syncSafe = [] (juce::MemoryOutputStream& out, size_t n) {
        for (const auto shift : { 21, 14, 7, 0 })
            out.writeByte ((char) ((n >> shift) & 0x7f));
    };
    const auto frame = [&] (const char* id, const juce::MemoryBlock& body, bool version4) {
        juce::MemoryOutputStream out;
        out.write (id, 4);
        if (version4)
            syncSafe (out, body.getSize());
        else
            out.writeIntBigEndian ((int) body.getSize());
        out.writeShort (0);
        out << body;
        return out.getMemoryBlock();
    };
    const auto text = [&] (const char* id, const juce::String& value, bool version4) {
        juce::MemoryBlock body ("\3", 1);
        body.append (value.toRawUTF8(), value.getNumBytesAsUTF8());
        return frame (id, body, version4);
    };
    const auto tagged = [&] (const juce::File& file, int version, int flags, const juce::MemoryBlock& frames) {
        juce::MemoryOutputStream out;
        out.write ("ID3", 3);
        out.writeByte ((char) version);
        out.writeByte (0);
        out.writeByte ((char) flags);
        syncSafe (out, frames.getSize());
        out << frames << audio;
        return file.replaceWithData (out.getData(), out.getDataSize());
    };
    {
        juce::MemoryOutputStream frames;
        frames << text ("TIT2", "Episode", true);
        for (const auto& [element, start, end, title] : { std::tuple { "ch0", 0, 1500, "Intro" }, { "ch1", 1500, 3000, "Talk" } })
        {
            juce::MemoryOutputStream chapter;
            chapter.write (element, 4);
            for (const auto field : { start, end, -1, -1 })
                chapter.writeIntBigEndian (field);
            chapter << text ("TIT2", title, true);
            frames << frame ("CHAP", chapter.getMemoryBlock(), true);
        }
        static const char table[] = "toc\0\3\2ch0\0ch1", link[] = "\3\0https://podcast.example";
        frames << frame ("CTOC", juce::MemoryBlock (table, sizeof (table)), true);
        frames << frame ("WXXX", juce::MemoryBlock (link, sizeof (link) - 1), true);
        frames << frame ("PCST", juce::MemoryBlock (4, true), true);
        ASSERT_TRUE (tagged (podcast, 4, 0, frames.getMemoryBlock()));
    }
    {
        juce::MemoryOutputStream picture, frames;
        static const char head[] = "\0image/jpeg\0\3Cover";
        picture.write (head, sizeof (head));
        for (int i = 0; i < 512; ++i)
            picture.writeByte ((char) (i % 3 == 0 ? 0xff : i % 3 == 1 ? 0xe0
                                                                      : 0x00));
        for (const auto& [id, value] : { std::pair { "TIT2", "Old take" }, { "TPE1", "Artist" }, { "TALB", "Album" } })
        {
            juce::MemoryBlock body ("\0", 1);
            body.append (value, std::strlen (value));
            frames << frame (id, body, false);
        }
        frames << frame ("APIC", picture.getMemoryBlock(), false);
        // Every 0xFF followed by a byte of 0xE0 and over, or by 0, gets a 0 after it.
        const auto plain = frames.getMemoryBlock();
        juce::MemoryOutputStream unsynchronisedFrames;
        for (size_t i = 0; i < plain.getSize(); ++i)
        {
            unsynchronisedFrames.writeByte (plain[i]);
            if ((uint8_t) plain[i] == 0xff && (i + 1 == plain.getSize() || (uint8_t) plain[i + 1] >= 0xe0 || plain[i + 1] == 0))
                unsynchronisedFrames.writeByte (0);
        }
        ASSERT_TRUE (tagged (unsynchronised, 3, 0x80, unsynchronisedFrames.getMemoryBlock()));
    }

    // A cover larger than a FLAC block holds (16 MB: a photograph as a phone takes it, in PNG).
    const auto bigCover = dir.getChildFile ("big.png"), bigMp3 = dir.getChildFile ("big-cover.mp3");
    ASSERT_EQ (runShell ("convert -size 3000x3000 xc:gray +noise Random " + quoted (bigCover) + " && ffmpeg -loglevel error -y -i " + quoted (wav) + " -i "
                         + quoted (bigCover) + " -map 0 -map 1 -c:a libmp3lame -c:v copy -metadata title=Take " + quoted (bigMp3))
                   .exitCode,
               0);
    ASSERT_GT (bigCover.getSize(), 1 << 24);

    const struct
    {
        juce::File in;
        const char* out;
        const char* listCommand; // prints what the output holds
        juce::StringArray holds, named; // in what it prints; in the note
    } cases[] = {
        { flac, "cue.flac", "metaflac --export-cuesheet-to=- ", { "TRACK 02 AUDIO", "INDEX 01 00:01:00" }, {} },
        { flac, "cue.wav", "true ", {}, { "the FLAC CUESHEET block" } },
        { mp3, "mp3.flac", "metaflac --list ", { "TITLE=Take", "MOOD=calm", "type: 6 (PICTURE)", "type: 3 (Cover (front))" }, { "REPLAYGAIN_TRACK_GAIN", "levels" } },
        { mp3, "mp3.wav", "true ", {}, { "the tag MOOD", "a picture" } },
        { ogg, "ogg.flac", "metaflac --list ", { "TITLE=Take", "MOOD=calm", "type: 3 (Cover (front))", "description: Cover" }, { "REPLAYGAIN_TRACK_GAIN" } },
        { opus, "opus.flac", "metaflac --list ", { "TITLE=Take", "MOOD=calm", "description: Cover" }, { "REPLAYGAIN_TRACK_GAIN" } },
        { ogg, "ogg.wav", "true ", {}, { "the tag MOOD", "the picture 'Cover'" } },
        { id3Flac, "id3.flac", "metaflac --export-cuesheet-to=- ", { "TRACK 02 AUDIO" }, { "the ID3 tag before its audio" } },
        { bigMp3, "big-cover.flac", "metaflac --list ", { "TITLE=Take" }, { "a picture (", "a FLAC block holds less than 16 MB" } },
        { podcast, "podcast.flac", "metaflac --list ", { "TITLE=Episode", "CHAPTER001=00:00:00.000", "CHAPTER001NAME=Intro", "CHAPTER002=00:00:01.500", "CHAPTER002NAME=Talk" }, { "the ID3 frame WXXX", "the ID3 frame PCST" } },
        { unsynchronised, "unsync.flac", "metaflac --list ", { "TITLE=Old take", "ARTIST=Artist", "ALBUM=Album", "description: Cover", "data length: 512" }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.out);
        const auto out = dir.getChildFile (c.out);
        const auto run = runTool ({ c.in.getFullPathName(), out.getFullPathName() });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        const auto listed = runShell (juce::String (c.listCommand) + quoted (out)).output;
        for (const auto& thing : c.holds)
            EXPECT_TRUE (listed.contains (thing)) << thing << " in: " << listed;
        for (const auto& thing : c.named)
            EXPECT_TRUE (run.output.contains ("note: ") && run.output.contains (thing)) << thing << " in: " << run.output;
        if (c.named.isEmpty())
        {
            EXPECT_FALSE (run.output.contains ("note: ")) << run.output;
        }
    }
}
