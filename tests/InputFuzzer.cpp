// Feeds arbitrary bytes to the renderer's audio input: whatever a file holds, reading it must
// neither crash nor hang, and never yield more audio than its bytes could hold (a header can
// claim hours of audio in a file of a few kilobytes).
#include <AudioInput.h>
#include <InputReaders.h>

namespace
{
// Past this the input is real work, not a hang: a compressed stream of silence may be long.
constexpr juce::int64 maxFramesRead = 1 << 22;

/** The most frames these bytes can carry: a sample takes at least a byte in WAV and AIFF, and
    a FLAC frame of at least ten bytes carries at most 65535 samples a channel. */
juce::int64 framesTheBytesCanHold (const uint8_t* data, size_t size)
{
    const auto isFlac = size >= 4 && (std::memcmp (data, "fLaC", 4) == 0 || std::memcmp (data, "ID3", 3) == 0);
    return isFlac ? (juce::int64) (size / 10 + 1) * 65535 : (juce::int64) size;
}
/** Whether the bytes are a container parsed here, after an ID3 tag if one comes first. The
    formats handed to libsndfile are its own to harden, and are not fuzzed here. */
bool parsedHere (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream stream (data, size, false);
    uint8_t magic[4] = {};
    juce::MemoryBlock tag;
    auto got = ferrox_render::input::readFully (stream, magic, 4);
    if (got == 4 && std::memcmp (magic, "ID3", 3) == 0 && ! ferrox_render::input::skipId3 (stream, magic, got, tag))
        return true; // a tag cut short is ours to answer
    return got == 4 && (std::memcmp (magic, "RIFF", 4) == 0 || std::memcmp (magic, "RF64", 4) == 0 || std::memcmp (magic, "FORM", 4) == 0 || std::memcmp (magic, "fLaC", 4) == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (! parsedHere (data, size))
        return 0;
    {
        std::unique_ptr<ferrox_render::AudioInput> input;
        auto stream = std::make_unique<juce::MemoryInputStream> (data, size, false);
        if (ferrox_render::AudioInput::open (std::move (stream), "fuzz input", input).failed())
            return 0;

        if (input->numChannels() < 1 || input->numChannels() > 2 || ! (input->sampleRate() > 0.0))
            __builtin_trap();

        juce::AudioBuffer<float> buffer (2, 4096);
        juce::int64 total = 0;
        for (;;)
        {
            int frames = 0;
            const auto error = input->read (buffer.getArrayOfWritePointers(), 4096, frames);
            if (frames < 0 || frames > 4096)
                __builtin_trap();
            total += frames;
            if (error.failed() || frames == 0 || total > maxFramesRead)
                break;
        }

        if (total > maxFramesRead + 4096 || total * input->numChannels() > framesTheBytesCanHold (data, size) * 2)
            __builtin_trap();
    }
    return 0;
}
