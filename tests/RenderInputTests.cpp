// What the renderer reads: every container and source, damaged and odd inputs, the formats
// libsndfile reads.
#include "RenderFixture.h"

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

// Every case through a file and through a pipe: the rule for the lengths a header declares
// is the same for both.
TEST_F (RenderFixture, DamagedAndOddInputs)
{
    const WavFields plain;
    auto truncated = wavBytes (plain, noiseSample);
    truncated.setSize (truncated.getSize() / 2);

    WavFields unknownLength = plain, zeroLength = plain, soxUnknown = plain, pastTheEnd = plain, doubles = plain, wma = plain,
              pcm16 = plain, noFrames = plain, tooFast = plain;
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
    tooFast.rate = 1536000;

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
        { "a rate past what anything records at", wavBytes (tooFast, noiseSample), 1, "sample rate of 1536000 Hz; ferrox-render takes rates up to 768000 Hz", -1 },
        { "zeros, more than are looked at before the verdict", juce::MemoryBlock ((size_t) (3 << 20), true), 1, "not an audio file ferrox-render reads", -1 },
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
    const auto piped = runShell ("cat " + quoted (in) + " | " + tool + " - - --ignore-length | " + tool + " -y - " + quoted (out));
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

    // Cut inside a frame, as a copy that stopped halfway is; and an ID3v1 tag after the last
    // frame, as some taggers append one.
    const juce::MemoryBlock cutInAFrame (good.getData(), good.getSize() / 2 + 1234);
    auto taggedAfter = good;
    taggedAfter.append ("TAG", 3);
    taggedAfter.append (juce::String::repeatedString ("x", 125).toRawUTF8(), 125);

    // A stream of unknown length (total samples and checksum 0: `arecord | flac -` writes
    // neither, since it cannot seek back), cut inside a frame as a crash leaves it, or whole
    // with a tag after it.
    // A tone, whose frames are small: libFLAC ends quietly on one of them cut short.
    const auto toneWav = dir.getChildFile ("tone.wav");
    const auto tone = wavBytes (pcm16, [] (int ch, int i) { return 0.5 * std::sin (0.01 * i * (ch + 1)); });
    ASSERT_TRUE (toneWav.replaceWithData (tone.getData(), tone.getSize()));
    juce::MemoryBlock unknownLength;
    ASSERT_TRUE (encodeFlac (toneWav).loadFileAsData (unknownLength));
    auto* total = static_cast<uint8_t*> (unknownLength.getData()) + 8 + 10 + 3;
    total[0] &= 0xF0;
    std::fill (total + 1, total + 5 + 16, (uint8_t) 0);
    const juce::MemoryBlock unknownCutInAFrame (unknownLength.getData(), unknownLength.getSize() / 2 + 1234);
    auto unknownTaggedAfter = unknownLength;
    unknownTaggedAfter.append (taggedAfter.begin() + good.getSize(), 128);

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* option;
        int exitCode;
        const char* message;
    } cases[] = {
        { "damaged", damaged, nullptr, 1, "damaged FLAC stream at frame" },
        { "cut at a frame", cutAtAFrame, nullptr, 1, "is cut short: its header promises 52096 frames, the input holds 48000" },
        { "cut inside a frame", cutInAFrame, nullptr, 1, "is cut short inside a frame, after" },
        { "cut inside a frame", cutInAFrame, "--ignore-length", 0, "warning: " },
        { "a tag after the last frame", taggedAfter, nullptr, 0, "the bytes after its last frame" },
        { "of unknown length, cut inside a frame", unknownCutInAFrame, nullptr, 1, "is cut short inside a frame, after" },
        { "of unknown length, cut inside a frame", unknownCutInAFrame, "--ignore-length", 0, "warning: " },
        { "of unknown length, whole", unknownLength, nullptr, 0, "rendered" },
        { "of unknown length, a tag after the last frame", unknownTaggedAfter, nullptr, 0, "the bytes after its last frame" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " " + (c.option != nullptr ? c.option : ""));
        ASSERT_TRUE (flac.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto out = dir.getChildFile ("out.wav");
        out.deleteFile();
        juce::StringArray args { flac.getFullPathName(), out.getFullPathName() };
        if (c.option != nullptr)
            args.add (c.option);
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_TRUE (temporariesIn (dir).isEmpty());
        if (c.exitCode != 0)
        {
            EXPECT_FALSE (out.exists());
            continue;
        }
        // Every whole frame before the cut (the flac tool's frames hold 4096 samples a channel), or
        // all of them.
        const auto frames = framesIn (out);
        EXPECT_TRUE (frames == 48000 || (frames > 0 && frames < 48000 && frames % 4096 == 0)) << frames;
        EXPECT_EQ (frames == 48000, ! juce::String (c.name).contains ("cut"));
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
            args.addArray ({ "-y", in.getFullPathName(), out.getFullPathName() });
            const auto run = runTool (args);
            ASSERT_EQ (run.exitCode, 0) << run.output;
            ASSERT_EQ (framesIn (out), frames);
            ASSERT_TRUE (out.loadFileAsData (rendered[bits == 24 ? 1 : 0]));
        }
        EXPECT_TRUE (rendered[0] == rendered[1]);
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
        const auto run = runTool ({ "-y", in.getFullPathName(), out.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        juce::MemoryBlock bytes;
        out.loadFileAsData (bytes);
        if (f.lossless)
            EXPECT_TRUE (bytes == referenceBytes);
        else
            EXPECT_EQ (framesIn (out), 48000);
        const auto piped = runShell ("cat " + quoted (in) + " | " + tool + " -y - " + quoted (dir.getChildFile ("piped.wav")));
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

    // ADPCM WAVs as ffmpeg writes them (1017 frames a block, a fact chunk, a byte rate libsndfile
    // finds odd) are complete: they render as many frames as ffmpeg decodes.
    for (const auto* codec : { "adpcm_ima_wav", "adpcm_ms" })
    {
        SCOPED_TRACE (codec);
        const auto adpcm = dir.getChildFile (juce::String (codec) + ".wav"), rendered = dir.getChildFile (juce::String (codec) + "-out.wav");
        ASSERT_EQ (runShell ("ffmpeg -loglevel error -i " + quoted (source) + " -c:a " + codec + " " + quoted (adpcm)).exitCode, 0);
        const auto decoded = runShell ("ffmpeg -loglevel error -i " + quoted (adpcm) + " -f f32le -ac 2 - | wc -c").output.trim().getLargeIntValue() / 8;
        const auto run = runTool ({ adpcm.getFullPathName(), rendered.getFullPathName() });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (framesIn (rendered), decoded);
    }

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
    EXPECT_TRUE (batch.output.contains ("take.w64 and ") && batch.output.contains ("take.mp3 would both be rendered to")) << batch.output;
    const auto single = runTool ({ "-y", "--out-dir", dir.getChildFile ("od").getFullPathName(), dir.getChildFile ("take.opus").getFullPathName() });
    EXPECT_EQ (single.exitCode, 0) << single.output;
    EXPECT_EQ (framesIn (dir.getChildFile ("od/take.wav")), 48000);
}

// An Ogg file may be a chain of streams (cat a.ogg b.ogg, a streaming recorder): every link
// renders, from a file and from a pipe; links of another shape are refused, naming the link.
TEST_F (RenderFixture, ChainedOggRendersEveryLink)
{
    const auto encode = [&] (const juce::String& name, int channels, int rate, int frames, const juce::String& codec, const juce::String& title) {
        const auto wav = dir.getChildFile (name + ".wav"), encoded = dir.getChildFile (name);
        EXPECT_FALSE (ferrox_render::writeFloatWav (wav, ChainFixture::noise (channels, frames, frames), rate, ferrox_render::Existing::replace).failed());
        EXPECT_EQ (runShell ("ffmpeg -loglevel error -y -i " + quoted (wav) + " -c:a " + codec + " -metadata title=" + title + " " + quoted (encoded)).exitCode, 0);
        return encoded;
    };
    const struct
    {
        const char* name;
        const char* codec;
        int secondChannels, secondRate;
        const char* title; // the second link's: another title is named as not carried
        int exitCode;
        const char* message;
    } cases[] = {
        { "vorbis.ogg", "libvorbis", 2, 48000, "First", 0, "rendered" },
        { "retitled.ogg", "libvorbis", 2, 48000, "Second", 0, "comments of its later links" },
        { "rates.ogg", "libvorbis", 2, 44100, "First", 1, "link 2 (from 3.0 s) has 2 channels at 44100 Hz" },
        { "mono.ogg", "libvorbis", 1, 48000, "First", 1, "link 2 (from 3.0 s) has 1 channel at 48000 Hz" },
        { "opus.opus", "libopus", 2, 48000, "First", 0, "rendered" },
        { "mono.opus", "libopus", 1, 48000, "First", 1, "link 2 (from 3.0 s) has 1 channel" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::String name (c.name);
        const auto first = encode ("1-" + name, 2, 48000, 3 * 48000, c.codec, "First");
        const auto second = encode ("2-" + name, c.secondChannels, c.secondRate, 4 * c.secondRate, c.codec, c.title);
        const auto chain = dir.getChildFile (name), out = dir.getChildFile (name + ".wav");
        ASSERT_EQ (runShell ("cat " + quoted (first) + " " + quoted (second) + " > " + quoted (chain)).exitCode, 0);
        for (const auto& command : { tool + " -y " + quoted (chain) + " " + quoted (out), "cat " + quoted (chain) + " | " + tool + " -y - " + quoted (out) })
        {
            SCOPED_TRACE (command);
            out.deleteFile();
            const auto run = runShell (command + " --report -");
            EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
            EXPECT_TRUE (run.output.contains (c.message)) << run.output;
            EXPECT_EQ (framesIn (out), c.exitCode == 0 ? 7 * 48000 : -1);
            if (c.exitCode == 0)
            {
                EXPECT_TRUE (run.output.contains ("\"frames\": 336000")) << run.output;
            }
        }
    }

    // A stream that is not audio is refused from its start, not copied until the disk is full.
    const auto endless = runShell (tool + " /dev/zero " + quoted (dir.getChildFile ("zero.wav")) + "; yes | " + tool + " - " + quoted (dir.getChildFile ("text.wav")), 20);
    EXPECT_EQ (endless.exitCode, 1) << endless.output; // 124: still copying when the time ran out
    EXPECT_TRUE (endless.output.contains ("cannot decode /dev/zero: not an audio file") && endless.output.contains ("cannot decode standard input: not an audio file")) << endless.output;
}

// Files joined end to end (cat a.wav b.wav, a recorder's takes run together) are refused: each
// reader stops at its own file's end, and the second file's audio would be lost.
TEST_F (RenderFixture, FilesJoinedEndToEndAreRefused)
{
    const struct
    {
        const char* extension;
        const char* encoder; // ffmpeg's
        const char* format;
    } cases[] = {
        { "wav", "-c:a pcm_s16le", "WAV" },
        { "aiff", "-c:a pcm_s16be", "AIFF" },
        { "flac", "-c:a flac", "FLAC" },
        { "mp3", "-c:a libmp3lame", "MP3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extension);
        juce::StringArray parts;
        for (int i = 0; i < 2; ++i)
        {
            const auto wav = write ("part" + juce::String (i) + ".wav", ChainFixture::noise (2, 48000 + 4800 * i, i + 1), 48000.0);
            const auto part = wav.withFileExtension (juce::String ("encoded.") + c.extension);
            ASSERT_EQ (runShell ("ffmpeg -loglevel error -y -i " + quoted (wav) + " " + c.encoder + " " + quoted (part)).exitCode, 0);
            ASSERT_EQ (runTool ({ "-y", part.getFullPathName(), dir.getChildFile ("alone.wav").getFullPathName() }).exitCode, 0);
            parts.add (quoted (part));
        }
        const auto joined = dir.getChildFile (juce::String ("joined.") + c.extension), out = dir.getChildFile ("out.wav");
        ASSERT_EQ (runShell ("cat " + parts.joinIntoString (" ") + " > " + quoted (joined)).exitCode, 0);
        for (const auto& command : { tool + " " + quoted (joined) + " " + quoted (out), "cat " + quoted (joined) + " | " + tool + " - " + quoted (out) })
        {
            SCOPED_TRACE (command);
            const auto run = runShell (command);
            EXPECT_EQ (run.exitCode, 1) << run.output;
            EXPECT_TRUE (run.output.contains (juce::String ("holds another ") + c.format + " file after its own end")) << run.output;
            EXPECT_FALSE (out.exists());
        }
    }
}

// An MP3 renders to its true end, as many frames as ffmpeg decodes of it: one without a LAME
// header (VBR or CBR, as many programs write them) has a length only a count finds, and the
// estimate libsndfile goes by once rendered such a file short, or called a complete one cut short.
TEST_F (RenderFixture, Mp3sRenderToTheirTrueEnd)
{
    const auto source = dir.getChildFile ("source.wav");
    // Quiet passages and loud noise, so that a VBR encoder's frames differ in size.
    const auto bytes = wavBytes ({ 2, 48000 * 8, 1, 16 }, [] (int ch, int i) {
        const auto x = std::sin (i * 12.9898 + ch * 78.233) * 43758.5453;
        return (i / 48000) % 2 == 0 ? 0.01 * std::sin (i * 0.01) : (x - std::floor (x) - 0.5) * 0.8;
    });
    ASSERT_TRUE (source.replaceWithData (bytes.getData(), bytes.getSize()));

    const struct
    {
        const char* name;
        const char* encoder;
    } cases[] = {
        { "lame-header.mp3", "-c:a libmp3lame -q:a 2" },
        { "vbr-no-header.mp3", "-c:a libmp3lame -q:a 2 -write_xing 0" },
        { "cbr-no-header.mp3", "-c:a libmp3lame -b:a 128k -write_xing 0" },
        { "tagged-no-header.mp3", "-c:a libmp3lame -q:a 6 -write_xing 0 -metadata title=Take" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto in = dir.getChildFile (c.name), out = dir.getChildFile (juce::String (c.name) + ".wav");
        ASSERT_EQ (runShell ("ffmpeg -loglevel error -y -i " + quoted (source) + " " + c.encoder + " " + quoted (in)).exitCode, 0);
        const auto decoded = runShell ("ffmpeg -loglevel error -i " + quoted (in) + " -f f32le -ac 2 - | wc -c").output.trim().getLargeIntValue() / 8;
        ASSERT_GT (decoded, 48000 * 8 - 2000);
        for (const auto& command : { tool + " " + quoted (in) + " " + quoted (out), "cat " + quoted (in) + " | " + tool + " -y - " + quoted (out) })
        {
            const auto run = runShell (command);
            EXPECT_EQ (run.exitCode, 0) << run.output;
            EXPECT_EQ (framesIn (out), decoded) << command;
        }
    }
}
