#pragma once

#include "AudioInput.h"

#include <juce_core/juce_core.h>

#include <functional>

/** What the containers' readers share: how bytes arrive, and the one rule for the lengths
    their headers declare. Only AudioInput.cpp and the readers include this. */
namespace ferrox_render::input
{
/** Reads until the buffer is full or the stream ends (pipes hand over what they have). */
int readFully (juce::InputStream& stream, void* dest, int numBytes);

/** A stream that only goes forward, as a pipe does: its length is unknown, and moving ahead
    reads and drops the bytes in between. */
class ForwardStream : public juce::InputStream
{
public:
    juce::int64 getTotalLength() override { return -1; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

    /** The descriptor of a regular file behind the stream, which a reader that must seek may
        read again from its start itself; -1 for a pipe, a terminal or bytes in memory. */
    virtual int seekableDescriptor() const { return -1; }

protected:
    juce::int64 position = 0;
};

/** A file, a pipe or a terminal, read front to back through its descriptor; it never seeks,
    so a FIFO, `<(...)` and /dev/stdin read as a file does. Exhausted only once a read found
    the end. */
class DescriptorInputStream : public ForwardStream
{
public:
    DescriptorInputStream (int fd, bool ownsDescriptor);
    ~DescriptorInputStream() override;

    bool isExhausted() override { return exhausted; }
    int read (void* dest, int numBytes) override;
    int seekableDescriptor() const override { return regularFile ? descriptor : -1; }

private:
    const int descriptor;
    const bool owned;
    bool regularFile = false;
    bool exhausted = false;
};

/** Bytes already read (to tell the container apart), then the rest of the stream. */
class PrefixedStream : public ForwardStream
{
public:
    PrefixedStream (juce::MemoryBlock prefixBytes, std::unique_ptr<juce::InputStream> rest)
        : prefix (std::move (prefixBytes)), tail (std::move (rest))
    {
    }

    bool isExhausted() override { return (size_t) position >= prefix.getSize() && tail->isExhausted(); }
    int read (void* dest, int numBytes) override;
    int seekableDescriptor() const override;

private:
    juce::MemoryBlock prefix;
    std::unique_ptr<juce::InputStream> tail;
};

/** A descriptor that reads the stream from its start, for a library that seeks: the file's own,
    or for a pipe an unnamed file in the temporary folder holding what the pipe carried (gone
    when it closes). The caller closes fd; when this fails, nothing is left open. A copy that
    reaches probeBytes asks probe, given the copy so far from its start, whether to go on:
    its error ends the copy. */
Error descriptorFromStart (ForwardStream& stream, const juce::String& name, int& fd, const std::function<Error (int)>& probe = {});

/** How much of a stream is copied before the probe of descriptorFromStart decides. */
constexpr juce::int64 probeBytes = 1 << 20;

/** Reads past an ID3v2 tag whose first four bytes are in magic (MP3s begin with one, and some
    programs put one before a WAV or a FLAC stream), then reads the four bytes after it into
    magic and their count into got. The whole tag is kept in tag when it is at most
    Metadata::largestChunk, else it is skipped and tag left empty. False when the stream ends
    inside the tag. */
bool skipId3 (juce::InputStream& stream, uint8_t (&magic)[4], int& got, juce::MemoryBlock& tag);

/** The length a header declares, read by one rule for every container and every source:
    a placeholder (0 or all ones, which recorders write before they know, or SoX's 0x7ffff000
    for a stream of unknown length) declares nothing, and the audio runs to the end of the
    input as an unfinished recording's does; any other length is the audio, so what follows
    it is not audio and an input that ends before it is cut short. One exception, WAV's: a
    data chunk of size 0 followed by another chunk (the reader looks ahead eight bytes) is an
    empty recording, not an unfinished one, since an unfinished recording has audio after its
    data chunk. */
struct DeclaredLength
{
    static bool isPlaceholder (juce::uint64 bytes) noexcept { return bytes == 0 || bytes == 0xFFFFFFFFull || bytes == 0x7FFFF000ull; }

    /** Frames declared by a chunk of this many bytes, or -1 to read to the end. */
    static juce::int64 frames (juce::uint64 bytes, int bytesPerFrame) noexcept
    {
        return isPlaceholder (bytes) ? -1 : (juce::int64) (bytes / (juce::uint64) bytesPerFrame);
    }

    /** The verdict at the end of the input: fewer frames than declared, or none at all, is an
        error naming the input. */
    static Error check (const juce::String& name, juce::int64 declared, juce::int64 got);
};

/** An input whose library decodes into interleaved floats (libsndfile, libmpg123): read()
    spreads the frames over the channels, counts them and the samples that are not finite, and
    asks the decoder for its verdict once the library has no more. */
class InterleavedInput : public AudioInput
{
public:
    Error read (float* const* dest, int maxFrames, int& framesRead) final;

protected:
    /** Decodes up to maxFrames frames into interleaved (room for maxFrames * numChannels());
        frames is 0 at the end. */
    virtual Error decode (float* interleaved, int maxFrames, int& frames) = 0;

    /** Whether the input was whole, once decode() found its end after framesSoFar frames. */
    virtual Error verdictAtEnd() = 0;

    juce::int64 framesSoFar = 0;

private:
    std::vector<float> interleaved;
    bool ended = false;
};

/** The format whose file begins with these bytes (at least 4): "WAV", "AIFF", "FLAC", "Ogg",
    "MP3" (an ID3 tag or an MPEG audio frame), or empty for bytes that begin no file we read. */
juce::String formatOfFileStartingWith (const uint8_t* bytes, size_t size);

/** The refusal of an input that holds another file after its own end (files joined with cat,
    a recorder's takes run together): its audio would be lost, so the input is not rendered. */
Error anotherFileFollows (const juce::String& name, const juce::String& format, juce::int64 atByte);

/** The checks every container's format passes: its channels and rate, named in the message. */
Error checkChannelsAndRate (const juce::String& name, int channels, double rate);

/** The answer for an input that no reader recognises. */
Error notAudio (const juce::String& name);

/** Readers of the containers: each parses its header from the stream and takes it over. */
Error openWav (std::unique_ptr<juce::InputStream> stream, const juce::String& name, std::unique_ptr<AudioInput>& result);
Error openAiff (std::unique_ptr<juce::InputStream> stream, const juce::String& name, std::unique_ptr<AudioInput>& result);
Error openFlac (std::unique_ptr<juce::InputStream> stream, const juce::String& name, std::unique_ptr<AudioInput>& result);

/** MPEG audio (an MP3, an MP2), with or without an ID3 tag before it, decoded by libmpg123 to
    its true end: a length no header declares is counted, never estimated. */
Error openMpeg (std::unique_ptr<ForwardStream> stream, const juce::String& name, std::unique_ptr<AudioInput>& result);

/** The ID3v2 tag at the start of the file (an MP3's) into meta: its text frames, comments and
    pictures, its chapters as CHAPTERnnn comments; every other frame is named in notKept. */
void readId3Tags (int fd, Metadata& meta);

/** The comments and pictures of an Ogg Vorbis or Opus file, read from its comment header into
    meta (libsndfile reports a few common tags alone); false when the file has none it can read. */
bool readOggComments (int fd, Metadata& meta);

/** Ogg Vorbis and Opus, every link of a chain (libvorbisfile, libopusfile), from the start of
    the file as openSndfile reads; other codecs in Ogg go to libsndfile. */
Error openOgg (std::unique_ptr<ForwardStream> stream, const juce::String& name, std::unique_ptr<AudioInput>& result);

/** Every other format libsndfile decodes (MP3, Ogg Vorbis, Opus, CAF, W64 and more), read
    from the start of the file; a stream that is not a regular file is first copied to an
    unnamed file in the temporary folder, since the library seeks. */
Error openSndfile (std::unique_ptr<ForwardStream> stream, const juce::String& name, std::unique_ptr<AudioInput>& result);
} // namespace ferrox_render::input
