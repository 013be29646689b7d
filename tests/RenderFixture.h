#pragma once
// What the renderer's tests share: the tool run as users run it (directly and through bash),
// a folder of their own, and files written byte by byte so that any field can be wrong.
#include "ChainFixture.h"

#include <FloatWav.h>
#include <ParameterText.h>
#include <Render.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

struct Run
{
    int exitCode;
    juce::String output;
};

inline Run runTool (const juce::StringArray& args)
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
        EXPECT_FALSE (ferrox_render::writeFloatWav (file, audio, rate, ferrox_render::Existing::replace).failed());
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

inline const juce::StringArray settings { "--set", "filter1GainID=4.5", "--set", "lowShelfToggleID=1", "--set", "filter3GainID=-6",
                                          "--set", "filter3CutoffID=3000", "--set", "hpCutoffID=40", "--set", "lpCutoffID=16000" };

/** Sets what `args` (pairs of "--set", "ID=value") set, the way the tool does. */
inline void applySettings (TessaryFerroxAudioProcessor& p, const juce::StringArray& args)
{
    for (int i = 0; i < args.size(); i += 2)
        ASSERT_FALSE (ferrox_render::setParameter (p, args[i + 1].upToFirstOccurrenceOf ("=", false, false),
                                                   args[i + 1].fromFirstOccurrenceOf ("=", false, false))
                          .failed())
            << args[i + 1];
}

/** A command line through bash, as a user types it, with its exit code and both outputs. */
inline Run runShell (const juce::String& command, int seconds = 60)
{
    juce::ChildProcess process;
    if (! process.start (juce::StringArray { "timeout", juce::String (seconds), "bash", "-c", command }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "did not start" };
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish ((seconds + 30) * 1000);
    return { (int) process.getExitCode(), output };
}

inline juce::String quoted (const juce::File& file) { return "'" + file.getFullPathName() + "'"; }
inline const juce::String tool = juce::String ("'") + FERROX_RENDER_PATH + "'";

struct WavFields
{
    int channels = 2, frames = 4800, tag = 3, bits = 32, rate = 48000;
    juce::int64 dataSize = -1; // -1: the true size
};

/** A WAV file's bytes, written here so that every field can be set wrong on purpose. */
inline juce::MemoryBlock wavBytes (const WavFields& fields, const std::function<double (int, int)>& sample)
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
    out.writeInt (fields.rate);
    out.writeInt (fields.rate * fields.channels * bytes);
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

inline double noiseSample (int ch, int i)
{
    return std::sin (0.001 * (i + 1) * (ch + 3)) * 0.5;
}

inline juce::StringArray temporariesIn (const juce::File& dir)
{
    juce::StringArray names;
    for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, "*.tmp*"))
        names.add (f.getFileName());
    return names;
}

/** Waits until a temporary shows in folder (the render has started), sends the signal to the
    render, closes the writer of the FIFO it reads, and returns its exit status (-1 when it did
    not exit on its own). */
inline int stopMidway (pid_t pid, int signalNumber, const juce::File& folder, int writer)
{
    for (int i = 0; i < 500 && temporariesIn (folder).isEmpty(); ++i)
        juce::Thread::sleep (10);
    EXPECT_FALSE (temporariesIn (folder).isEmpty()) << "the render had started";
    ::kill (pid, signalNumber);
    int status = 0;
    ::waitpid (pid, &status, 0);
    ::close (writer);
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

inline int framesIn (const juce::File& file)
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    return ! ferrox_render::readWholeFile (file.getFullPathName(), audio, rate).failed() ? audio.getNumSamples() : -1;
}

/** The same samples as RF64 writes them: sizes of 0xFFFFFFFF pointing to a ds64 chunk that
    declares dataBytes. */
inline juce::MemoryBlock rf64Bytes (const WavFields& fields, juce::uint64 dataBytes)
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

inline juce::MemoryBlock withChunkAfter (juce::MemoryBlock bytes)
{
    bytes.append ("LIST\x0c\0\0\0INFOISFT\0\0\0\0", 20);
    return bytes;
}
