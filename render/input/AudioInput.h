#pragma once

#include "Container.h"
#include "Metadata.h"
#include "RenderError.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace ferrox_render
{
/** A decoded audio stream, read front to back in pieces: a file of any length costs the
    same memory. Every reader checks what it gets against what the header promised. */
class AudioInput
{
public:
    virtual ~AudioInput() = default;

    /** The most channels an input may have. */
    static constexpr int maxChannels = 2;

    /** Opens a WAV (RIFF or RF64), AIFF or FLAC file, a FIFO or any other stream by its path,
        or standard input when path is "-". */
    static Error open (const juce::String& path, std::unique_ptr<AudioInput>& result);

    /** Opens a stream, read front to back and named in messages by name. Every source follows
        the same rule for the length its header declares (see InputReaders.h). */
    static Error open (std::unique_ptr<juce::InputStream> stream, const juce::String& name, std::unique_ptr<AudioInput>& result);

    /** Reads up to maxFrames frames into the first numChannels() channels of dest.
        framesRead is 0 only at the end; an error names the file and what is wrong. */
    virtual Error read (float* const* dest, int maxFrames, int& framesRead) = 0;

    int numChannels() const noexcept { return channels; }
    double sampleRate() const noexcept { return rate; }

    /** The frames the header promises, or -1 when it does not say (a stream of unknown length). */
    juce::int64 expectedFrames() const noexcept { return expected; }

    /** How many NaN or infinite samples a floating-point input held so far. */
    juce::int64 nonFiniteSamples() const noexcept { return nonFinite; }

    const juce::String& name() const noexcept { return displayName; }

    /** The container it was read from, by its contents whatever its name: what a batch writes
        its render as when the name does not say. */
    Container container() const noexcept { return readFrom; }

    /** What the input holds around its audio: complete once read() has found the end, since
        chunks may follow the samples. */
    const Metadata& metadata() const noexcept { return meta; }

protected:
    int channels = 0;
    double rate = 0.0;
    juce::int64 expected = -1;
    juce::int64 nonFinite = 0;
    juce::String displayName;
    Container readFrom = Container::wav;
    Metadata meta;
};

/** The input with its end taken where its bytes end, as SoX's --ignore-length does: an input
    cut short renders what it holds instead of failing, and cutShort receives the message that
    says so, for the caller to warn with. Its length counts as unknown, so that a header written
    before the end promises no frames that may never come. */
std::unique_ptr<AudioInput> ignoringDeclaredLength (std::unique_ptr<AudioInput> input, juce::String& cutShort);

/** Reads a whole file into memory: for tests and short files only. */
Error readWholeFile (const juce::String& path, juce::AudioBuffer<float>& audio, double& sampleRate);
} // namespace ferrox_render
