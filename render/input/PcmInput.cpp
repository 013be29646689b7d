/*
 * Reads stored PCM frames from a stream, up to the frame count the header declared or to the
 * stream's end, and turns them into planar floats. read pulls whole frames into raw and hands them
 * to decode. decode picks a deinterleave instantiation for the layout's width and byte order, then
 * counts non-finite float samples. Once the audio ends at exactly the declared count,
 * keepChunksAfterAudio skips the rest of the sound chunk and keeps the chunks that follow as
 * metadata.
 */
#include "PcmInput.h"

#include <tessary_dsp/tessary_dsp.h>

namespace ferrox_render::input
{
using Kind = Error::Kind;

PcmInput::PcmInput (std::unique_ptr<juce::InputStream> in, const juce::String& name, int numChannels, double sampleRate,
                    const PcmLayout& pcmLayout, juce::int64 declaredFrames, juce::int64 bytesAfter, Metadata metadata)
    : stream (std::move (in)), layout (pcmLayout), bytesAfterAudio (bytesAfter)
{
    displayName = name;
    channels = numChannels;
    rate = sampleRate;
    // A value of -1 lets read go on until the stream runs short.
    expected = declaredFrames;
    meta = std::move (metadata);
}

Error PcmInput::keepChunksAfterAudio()
{
    // Whatever does not read as chunks (a writer's stray bytes) ends the search: the audio is
    // complete either way. A container's header where a chunk would be is the next file's.
    stream->skipNextBytes (bytesAfterAudio);
    for (;;)
    {
        // The position is kept so the error can say where a following file begins.
        const auto at = stream->getPosition();
        ChunkHeader chunk;
        if (! chunk.readFrom (*stream, layout.bigEndian) || ! chunk.hasPrintableId())
            return Error::ok();
        // The chunk id is tested as a file's opening bytes; a WAV or AIFF header there means a
        // second file was joined on.
        if (const auto format = formatOfFileStartingWith (reinterpret_cast<const uint8_t*> (chunk.id), 4); format == "WAV" || format == "AIFF")
            return anotherFileFollows (displayName, format, at);
        if (! keepChunk (*stream, chunk, true, meta))
            return Error::ok();
    }
}

Error PcmInput::read (float* const* dest, int maxFrames, int& framesRead)
{
    framesRead = 0;
    // Once ended, every later call returns no frames and no error, so the end checks run once.
    if (ended)
        return Error::ok();

    const auto frameBytes = layout.bytesPerFrame (channels);
    auto want = (juce::int64) maxFrames;
    // Capped at what the header still owes, so bytes after the declared audio are never decoded as
    // samples.
    if (expected >= 0)
        want = juce::jmin (want, expected - framesSoFar);

    auto frames = 0;
    if (want > 0)
    {
        raw.ensureSize ((size_t) (want * frameBytes));
        // A partial trailing frame is dropped. For 16-bit stereo (4 bytes per frame), 1025 bytes
        // read give 256 frames.
        frames = readFully (*stream, raw.getData(), (int) (want * frameBytes)) / frameBytes;
        decode (static_cast<const uint8_t*> (raw.getData()), dest, frames);
        framesSoFar += frames;
        framesRead = frames;
    }

    // With 1000 frames declared and 512 asked for: the first call reads 512 and the second 488.
    // Only the third, with want 0, sets ended and runs the end checks.
    if (frames < want || want <= 0)
    {
        ended = true;
        // Only when the declared audio was all read does the stream sit where bytesAfterAudio is
        // measured from.
        if (expected >= 0 && framesSoFar == expected)
            if (auto error = keepChunksAfterAudio(); error.failed())
                return error;
        return DeclaredLength::check (displayName, expected, framesSoFar);
    }
    return Error::ok();
}

void PcmInput::decode (const uint8_t* src, float* const* dest, int frames)
{
    const auto big = layout.bigEndian;
    switch (layout.bits)
    {
        case 8:
            // Unsigned words are offset by 128, so 0 gives -1.0 and 255 gives 0.9921875.
            if (layout.signed8)
                deinterleave<1> (src, dest, frames, [] (uint64_t w) { return (float) (int8_t) w / 128.0f; });
            else
                deinterleave<1> (src, dest, frames, [] (uint64_t w) { return ((float) w - 128.0f) / 128.0f; });
            break;
        case 16:
            big ? deinterleave<2, true> (src, dest, frames, [] (uint64_t w) { return (float) (int16_t) w / 32768.0f; })
                : deinterleave<2> (src, dest, frames, [] (uint64_t w) { return (float) (int16_t) w / 32768.0f; });
            break;
        case 24:
        {
            // Shifting left 8, then arithmetically right 8, sign-extends 24 bits: 0x800000 becomes
            // -8388608, which gives -1.0.
            const auto toFloat = [] (uint64_t w) { return (float) ((int32_t) ((uint32_t) w << 8) >> 8) / 8388608.0f; };
            big ? deinterleave<3, true> (src, dest, frames, toFloat) : deinterleave<3> (src, dest, frames, toFloat);
            break;
        }
        case 32:
            if (layout.isFloat)
            {
                const auto toFloat = [] (uint64_t w) { float f; const auto bits = (uint32_t) w; std::memcpy (&f, &bits, 4); return f; };
                big ? deinterleave<4, true> (src, dest, frames, toFloat) : deinterleave<4> (src, dest, frames, toFloat);
            }
            else
            {
                // The division is done in double, which holds every 32-bit integer exactly, and
                // narrowed to float once.
                const auto toFloat = [] (uint64_t w) { return (float) ((double) (int32_t) (uint32_t) w / 2147483648.0); };
                big ? deinterleave<4, true> (src, dest, frames, toFloat) : deinterleave<4> (src, dest, frames, toFloat);
            }
            break;
        case 64:
        {
            const auto toFloat = [] (uint64_t w) { double d; std::memcpy (&d, &w, 8); return (float) d; };
            big ? deinterleave<8, true> (src, dest, frames, toFloat) : deinterleave<8> (src, dest, frames, toFloat);
            break;
        }
        default: jassertfalse; break;
    }

    // Only float layouts can hold NaN or infinity. A channel is counted sample by sample only when
    // the guard does not pass it whole.
    if (layout.isFloat)
        for (int ch = 0; ch < channels; ++ch)
            if (! tessary_dsp::SampleGuard::allFinite (dest[ch], (size_t) frames))
                for (int i = 0; i < frames; ++i)
                    nonFinite += std::isfinite (dest[ch][i]) ? 0 : 1;
}

/** One loop per stored format, so each sample costs a load, a shift and a convert. */
template <int Bytes, bool BigEndian, typename ToFloat>
void PcmInput::deinterleave (const uint8_t* src, float* const* dest, int frames, ToFloat toFloat) const noexcept
{
    // Loads of the word's own width: a partial copy into a wider variable stalls on
    // store forwarding, which costs more than the whole conversion.
    const auto load = [] (const uint8_t* p) -> uint64_t {
        if constexpr (Bytes == 1)
            return p[0];
        else if constexpr (Bytes == 2)
        {
            uint16_t w;
            std::memcpy (&w, p, 2);
            return BigEndian ? __builtin_bswap16 (w) : w;
        }
        else if constexpr (Bytes == 3)
            return BigEndian ? ((uint32_t) p[0] << 16) | ((uint32_t) p[1] << 8) | p[2]
                             : ((uint32_t) p[2] << 16) | ((uint32_t) p[1] << 8) | p[0];
        else if constexpr (Bytes == 4)
        {
            uint32_t w;
            std::memcpy (&w, p, 4);
            return BigEndian ? __builtin_bswap32 (w) : w;
        }
        else
        {
            uint64_t w;
            std::memcpy (&w, p, 8);
            return BigEndian ? __builtin_bswap64 (w) : w;
        }
    };

    // Stereo gets its own loop, with both channel pointers held and src stepping one frame at a
    // time.
    if (channels == 2)
    {
        auto* left = dest[0];
        auto* right = dest[1];
        for (int i = 0; i < frames; ++i, src += 2 * Bytes)
        {
            left[i] = toFloat (load (src));
            right[i] = toFloat (load (src + Bytes));
        }
    }
    else
    {
        // Samples are interleaved frame by frame, so src advances one sample per channel within
        // each frame.
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch, src += Bytes)
                dest[ch][i] = toFloat (load (src));
    }
}

Error unsupportedEncoding (const juce::String& name, const juce::String& encoding)
{
    return Error::make (Kind::unsupportedEncoding, "cannot decode " + name + ": its encoding is " + encoding + "; ferrox-render reads integer PCM of 1 to 32 bits and float of 32 or 64 bits");
}

} // namespace ferrox_render::input
