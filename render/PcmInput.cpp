/*
 * Reads raw integer or float PCM frames from a stream already placed at the first sample, and
 * turns them into one float array per channel. read fills a reusable byte buffer, decode picks a
 * converter for the word length and byte order, and deinterleave spreads the words over the
 * channels. Once the declared frame count is reached, read passes the chunks after the audio
 * through keepChunk into the metadata. The free helpers check a header's channels and rate, word
 * the common errors, and read chunk headers and bodies with the pad byte that keeps each body at
 * an even size.
 */
#include "PcmInput.h"

#include <tessary_dsp/tessary_dsp.h>

namespace ferrox_render::input
{
using Kind = Error::Kind;

// bytesAfter is the number of bytes keepChunksAfterAudio skips past the last sample before it
// looks for chunks.
PcmInput::PcmInput (std::unique_ptr<juce::InputStream> in, const juce::String& name, int numChannels, double sampleRate,
                    const PcmLayout& pcmLayout, juce::int64 declaredFrames, juce::int64 bytesAfter, Metadata metadata)
    : stream (std::move (in)), layout (pcmLayout), bytesAfterAudio (bytesAfter)
{
    displayName = name;
    channels = numChannels;
    rate = sampleRate;
    expected = declaredFrames;
    meta = std::move (metadata);
}

void PcmInput::keepChunksAfterAudio()
{
    // Whatever does not read as chunks (a writer's stray bytes) ends the search: the audio is
    // complete either way.
    stream->skipNextBytes (bytesAfterAudio);
    // The loop ends only by returning; each pass takes one header and its body.
    for (;;)
    {
        ChunkHeader chunk;
        if (! chunk.readFrom (*stream, layout.bigEndian) || ! chunk.hasPrintableId() || ! keepChunk (*stream, chunk, true, meta))
            return;
    }
}

Error PcmInput::read (float* const* dest, int maxFrames, int& framesRead)
{
    // Cleared first, so a call after the end reports 0 frames along with ok.
    framesRead = 0;
    if (ended)
        return Error::ok();

    const auto frameBytes = layout.bytesPerFrame (channels);
    // With a declared length, want is cut to what remains: expected 1000, framesSoFar 900 and
    // maxFrames 512 give 100.
    auto want = (juce::int64) maxFrames;
    if (expected >= 0)
        want = juce::jmin (want, expected - framesSoFar);

    auto frames = 0;
    if (want > 0)
    {
        // The buffer grows to the largest request and is reused afterwards.
        raw.ensureSize ((size_t) (want * frameBytes));
        // Integer division drops a partial last frame: stereo 16-bit has 4 bytes a frame, so 10
        // bytes read give 2 frames and 2 bytes are lost.
        frames = readFully (*stream, raw.getData(), (int) (want * frameBytes)) / frameBytes;
        decode (static_cast<const uint8_t*> (raw.getData()), dest, frames);
        framesSoFar += frames;
        framesRead = frames;
    }

    // A short read, or no frames left to want, ends the input; framesRead still holds any frames
    // of this call, so they come back together with the length check's result.
    if (frames < want || want <= 0)
    {
        ended = true;
        // Trailing chunks are read only when the audio ran exactly to its declared length, which
        // leaves the stream just past the last sample.
        if (expected >= 0 && framesSoFar == expected)
            keepChunksAfterAudio();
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
            // signed8 picks the reading of a byte: unsigned bytes centre on 128, so 0 gives -1.0,
            // 128 gives 0 and 255 gives 0.9921875.
            if (layout.signed8)
                deinterleave<1> (src, dest, frames, [] (uint64_t w) { return (float) (int8_t) w / 128.0f; });
            else
                deinterleave<1> (src, dest, frames, [] (uint64_t w) { return ((float) w - 128.0f) / 128.0f; });
            break;
        case 16:
            // The int16_t cast restores the sign: 0x8000 gives -1.0.
            big ? deinterleave<2, true> (src, dest, frames, [] (uint64_t w) { return (float) (int16_t) w / 32768.0f; })
                : deinterleave<2> (src, dest, frames, [] (uint64_t w) { return (float) (int16_t) w / 32768.0f; });
            break;
        case 24:
        {
            // Shifting left 8 and back sign-extends 24 bits: 0xFFFFFF becomes -1, then -1/8388608.
            const auto toFloat = [] (uint64_t w) { return (float) ((int32_t) ((uint32_t) w << 8) >> 8) / 8388608.0f; };
            big ? deinterleave<3, true> (src, dest, frames, toFloat) : deinterleave<3> (src, dest, frames, toFloat);
            break;
        }
        case 32:
            if (layout.isFloat)
            {
                // The bit pattern is copied unchanged into a float.
                const auto toFloat = [] (uint64_t w) { float f; const auto bits = (uint32_t) w; std::memcpy (&f, &bits, 4); return f; };
                big ? deinterleave<4, true> (src, dest, frames, toFloat) : deinterleave<4> (src, dest, frames, toFloat);
            }
            else
            {
                // Divided in double, since a float cannot hold every int32; 0x7FFFFFFF still
                // rounds to 1.0f.
                const auto toFloat = [] (uint64_t w) { return (float) ((double) (int32_t) (uint32_t) w / 2147483648.0); };
                big ? deinterleave<4, true> (src, dest, frames, toFloat) : deinterleave<4> (src, dest, frames, toFloat);
            }
            break;
        case 64:
        {
            // A 64-bit word is always read as a double, narrowed to float, whatever isFloat says.
            const auto toFloat = [] (uint64_t w) { double d; std::memcpy (&d, &w, 8); return (float) d; };
            big ? deinterleave<8, true> (src, dest, frames, toFloat) : deinterleave<8> (src, dest, frames, toFloat);
            break;
        }
        // Other word lengths write nothing into dest.
        default: jassertfalse; break;
    }

    // Only float input can hold NaN or infinity; allFinite screens a whole channel first, so the
    // per-sample count runs only for a channel that holds one.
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
        // Three-byte words are built byte by byte: big-endian puts p[0] highest, little-endian
        // p[2].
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

    // Stereo gets its own loop with two fixed destinations and a stride of two words.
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
        // Other channel counts walk the interleaved bytes frame by frame, one word per channel.
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch, src += Bytes)
                dest[ch][i] = toFloat (load (src));
    }
}

Error checkChannelsAndRate (const juce::String& name, int channels, double rate)
{
    if (channels < 1)
        return Error::make (Kind::damaged, name + " has a damaged header: " + juce::String (channels) + " channels");
    // Written as a negated range, so a NaN rate fails its test too.
    if (channels > AudioInput::maxChannels)
        return Error::make (Kind::channels, name + " has " + juce::String (channels) + " channels; ferrox-render takes up to " + juce::String (AudioInput::maxChannels));
    if (! (rate >= 1000.0 && rate <= 768000.0))
        return Error::make (Kind::damaged, name + " has a damaged header: sample rate " + juce::String (rate));
    return Error::ok();
}

Error notAudio (const juce::String& name)
{
    return Error::make (Kind::notAudio, "cannot decode " + name + ": not an audio file ferrox-render reads (WAV, AIFF, FLAC, or what libsndfile reads: MP3, Ogg Vorbis, Opus, CAF, W64 and more)");
}

Error unsupportedEncoding (const juce::String& name, const juce::String& encoding)
{
    return Error::make (Kind::unsupportedEncoding, "cannot decode " + name + ": its encoding is " + encoding + "; ferrox-render reads integer PCM of 1 to 32 bits and float of 32 or 64 bits");
}

bool ChunkHeader::readFrom (juce::InputStream& stream, bool bigEndian)
{
    uint8_t header[8];
    if (readFully (stream, header, 8) != 8)
        return false;
    std::memcpy (id, header, 4);
    // The 32-bit size follows the four id bytes, in the container's byte order.
    size = bigEndian ? be32 (header + 4) : le32 (header + 4);
    return true;
}

bool ChunkHeader::skipBody (juce::InputStream& stream) const
{
    // The body is padded to an even length: a size of 5 skips 6 bytes. A body that ends exactly at
    // the stream's end also returns false, which ends a chunk search there.
    stream.skipNextBytes ((juce::int64) size + (size & 1));
    return ! stream.isExhausted();
}

bool ChunkHeader::readBody (juce::InputStream& stream, juce::MemoryBlock& body) const
{
    body.setSize (size);
    if (readFully (stream, body.getData(), (int) size) != (int) size)
        return false;
    // The pad byte is skipped without being read.
    if ((size & 1) != 0)
        stream.skipNextBytes (1);
    return true;
}

bool keepChunk (juce::InputStream& stream, const ChunkHeader& chunk, bool afterAudio, Metadata& metadata)
{
    // What describes or pads the samples is the output's own to write; a peak chunk would
    // describe the input's levels, not the render's.
    static constexpr const char* ownIds[] = { "fmt ", "data", "fact", "ds64", "JUNK", "junk", "PAD ", "FLLR", "PEAK", "COMM", "SSND", "FVER" };
    // These ids are skipped without being recorded.
    for (const auto* own : ownIds)
        if (chunk.is (own))
            return chunk.skipBody (stream);
    if (! chunk.hasPrintableId())
        return chunk.skipBody (stream); // not a chunk any writer means to be read
    const auto id = juce::String (chunk.id, 4);
    if (chunk.size > Metadata::largestChunk)
    {
        // Its size is shown in whole MiB, rounded down: 3.5 MiB shows as 3.
        metadata.notKept.add ("the '" + id + "' chunk (" + juce::String (chunk.size >> 20) + " MiB)");
        return chunk.skipBody (stream);
    }
    // Records whether the chunk followed the audio.
    Metadata::Chunk kept { id, {}, afterAudio };
    // A body cut short by the stream's end returns false and records nothing.
    if (! chunk.readBody (stream, kept.body))
        return false;
    metadata.chunks.push_back (std::move (kept));
    return true;
}

bool ChunkHeader::hasPrintableId() const noexcept
{
    return std::all_of (std::begin (id), std::end (id), [] (char c) { return c >= 0x20 && c <= 0x7e; });
}

bool ChunkHeader::hasChunkId() const noexcept
{
    // Stricter than hasPrintableId: only letters, digits, space and underscore.
    return std::all_of (std::begin (id), std::end (id), [] (char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_';
    });
}

Error readHeaderChunk (juce::InputStream& stream, const juce::String& name, const ChunkHeader& chunk, uint32_t minimum,
                       juce::HeapBlock<uint8_t>& dest, const char* what)
{
    constexpr uint32_t largest = 1024;
    if (chunk.size < minimum || chunk.size > largest)
        return Error::make (Kind::damaged, name + " has a damaged " + what + " chunk");
    // dest is always zeroed to 1024 bytes, so fields past a short chunk's end read as 0.
    dest.calloc (largest);
    if (readFully (stream, dest.get(), (int) chunk.size) != (int) chunk.size)
        return Error::make (Kind::damaged, name + " ends inside its " + what + " chunk");
    if ((chunk.size & 1) != 0)
        stream.skipNextBytes (1);
    return Error::ok();
}
} // namespace ferrox_render::input
