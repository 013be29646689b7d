#pragma once

#include "Chunks.h"

namespace ferrox_render::input
{
/** How the samples of a WAV or AIFF data chunk are stored. */
struct PcmLayout
{
    int bits = 0;
    bool isFloat = false;
    bool bigEndian = false;
    bool signed8 = false; // AIFF's 8-bit words are signed, WAV's are offset by 128
    int bytesPerFrame (int channels) const noexcept { return channels * bits / 8; }

    /** Integer samples of 1 to 32 bits (20 say) are stored left-justified in whole bytes, the
        bits below them zero, so they read as the container they fill: false for any other. */
    bool setIntegerBits (int declaredBits) noexcept
    {
        if (declaredBits < 1 || declaredBits > 32)
            return false;
        bits = (declaredBits + 7) / 8 * 8;
        isFloat = false;
        return true;
    }
};

/** Integer or float samples as they are stored, read straight from the stream up to the
    length the header declared (DeclaredLength). */
class PcmInput : public AudioInput
{
public:
    /** declaredFrames: from DeclaredLength, -1 to read to the end. After that many frames,
        bytesAfterAudio more belong to the sound chunk (its pad byte among them); chunks that
        follow it are kept in metadata, which holds those found before it. */
    PcmInput (std::unique_ptr<juce::InputStream> stream, const juce::String& name, int channels, double rate,
              const PcmLayout& layout, juce::int64 declaredFrames, juce::int64 bytesAfterAudio, Metadata metadata);

    Error read (float* const* dest, int maxFrames, int& framesRead) override;

private:
    void decode (const uint8_t* src, float* const* dest, int frames);
    /** Reads the chunks after the audio into the metadata; another file there is an error. */
    Error keepChunksAfterAudio();

    template <int Bytes, bool BigEndian = false, typename ToFloat>
    void deinterleave (const uint8_t* src, float* const* dest, int frames, ToFloat toFloat) const noexcept;

    std::unique_ptr<juce::InputStream> stream;
    const PcmLayout layout;
    juce::int64 framesSoFar = 0;
    const juce::int64 bytesAfterAudio;
    bool ended = false;
    juce::MemoryBlock raw;
};

Error unsupportedEncoding (const juce::String& name, const juce::String& encoding);

} // namespace ferrox_render::input
