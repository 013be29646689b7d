#include "Bytes.h"
#include "OutputWriters.h"
#include "Quantiser.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace ferrox_render::output
{
using Kind = Error::Kind;
using bytes::putBE;
using bytes::putLE;

namespace
{
/** WAV and AIFF: a header patched at the end, then the samples as they are stored. */
class PcmOutput : public AudioOutput
{
public:
    PcmOutput (std::unique_ptr<DescriptorStream> out, bool seekable, const OutputFormat& f, int numChannels, double rate, const Metadata& carried)
        : stream (std::move (out)), canSeek (seekable), format (f), channels (numChannels), sampleRate (rate), quantiser (f.bits),
          channelMask (carried.channelMask)
    {
        for (const auto& chunk : carried.chunks)
            if (! chunk.afterAudio)
                appendChunk (leadingChunks, chunk);
    }

    /** knownFrames: what the input promises, or -1. A stream that cannot seek gets it in its
        header now, since nothing can be patched later; a file gets the true count at the end. */
    Error start (juce::int64 knownFrames) { return writeHeader (canSeek ? -1 : knownFrames); }

    Error write (const float* const* src, int frames) override
    {
        const auto bytes = format.bits / 8;
        buffer.ensureSize ((size_t) (frames * channels * bytes));
        auto* p = static_cast<uint8_t*> (buffer.getData());
        const auto bigEndian = format.container == OutputFormat::Container::aiff;

        if (format.isFloat)
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (src[ch], frames);
                peak = juce::jmax (peak, -range.getStart(), range.getEnd());
            }

        if (format.isFloat && ! bigEndian)
            interleaveFloats (src, reinterpret_cast<float*> (p), frames);
        else
            encodeWords (src, p, frames, bytes, bigEndian);

        if (format.container == OutputFormat::Container::aiff
            && ! OutputFormat::aiffHolds ((frameCount + frames) * channels * bytes))
            return Error::make (Kind::usage, "AIFF holds at most 4 GiB of audio, and this render is longer: write WAV, which becomes RF64 past 4 GiB, or FLAC");
        frameCount += frames;
        stream->write (buffer.getData(), (size_t) (frames * channels * bytes));
        return stream->status();
    }

    Error finish (const Metadata& carried, juce::StringArray& notCarried) override
    {
        juce::MemoryOutputStream trailing;
        if ((frameCount * channels * (format.bits / 8)) % 2 != 0)
            trailing.writeByte (0); // the sound chunk's pad byte
        for (const auto& chunk : carried.chunks)
            if (chunk.afterAudio)
            {
                if (canSeek)
                    appendChunk (trailing, chunk);
                else
                    notCarried.add (chunk.name() + " (stored after the audio, which a pipe's header cannot count)");
            }
        trailingBytes = canSeek ? (juce::int64) trailing.getDataSize() : 0;
        if (trailingBytes > 0)
        {
            stream->write (trailing.getData(), trailing.getDataSize());
            if (auto error = stream->status(); error.failed())
                return error;
        }
        if (canSeek)
        {
            if (! stream->setPosition (0))
                return stream->status().failed() ? stream->status() : Error::make (Kind::io, "cannot complete the output's header");
            if (auto error = writeHeader (frameCount); error.failed())
                return error;
        }
        return stream->close();
    }

private:
    /** The common case, float as it is: a plain interleave. */
    void interleaveFloats (const float* const* src, float* out, int frames) const noexcept
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                out[i * channels + ch] = src[ch][i];
    }

    void encodeWords (const float* const* src, uint8_t* p, int frames, int bytes, bool bigEndian) noexcept
    {
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch, p += bytes)
            {
                uint32_t word;
                if (format.isFloat)
                    std::memcpy (&word, src[ch] + i, 4);
                else
                    word = (uint32_t) quantiser (src[ch][i], clipped);
                if (bigEndian)
                    putBE (p, word, bytes);
                else
                    putLE (p, word, bytes);
            }
    }

    /** frames < 0: the length is not known yet, and is marked unknown. */
    Error writeHeader (juce::int64 frames)
    {
        const auto bytesPerSample = format.bits / 8;
        const auto dataBytes = frames < 0 ? (juce::int64) -1 : frames * channels * bytesPerSample;
        const auto chunkBytes = (juce::int64) leadingChunks.getDataSize();
        uint8_t h[120] = {};
        uint8_t* p = h;
        juce::MemoryOutputStream header;

        if (format.container == OutputFormat::Container::aiff)
        {
            // FORM, COMM, the carried chunks, SSND, the samples, then the chunks that follow them.
            const auto formBytes = dataBytes + 46 + chunkBytes + trailingBytes;
            const auto fits = dataBytes >= 0 && OutputFormat::aiffHolds (formBytes - 46);
            std::memcpy (h, "FORM", 4);
            putBE (h + 4, fits ? (uint32_t) formBytes : 0xFFFFFFFFu, 4);
            std::memcpy (h + 8, "AIFFCOMM", 8);
            putBE (h + 16, 18, 4);
            putBE (h + 20, (uint32_t) channels, 2);
            putBE (h + 22, fits ? (uint32_t) frames : 0, 4);
            putBE (h + 26, (uint32_t) format.bits, 2);
            writeExtended (h + 28, sampleRate);
            header.write (h, 38);
            header << leadingChunks;
            std::memset (h, 0, sizeof (h));
            std::memcpy (h, "SSND", 4);
            putBE (h + 4, fits ? (uint32_t) (dataBytes + 8) : 0xFFFFFFFFu, 4);
            header.write (h, 16); // offset and block size stay 0
        }
        else
        {
            // Integer samples in the standard 40-byte WAVE_FORMAT_EXTENSIBLE, which every reader
            // takes for more than 16 bits; float as plain WAVE_FORMAT_IEEE_FLOAT, which SoX writes
            // itself and reads without the warning it gives every extensible float header,
            // unless the input's speaker positions need the extensible header to be kept.
            const auto extensible = ! format.isFloat || channelMask != 0;
            const auto fmtBytes = extensible ? 40u : 18u;
            const auto headerBytes = 12 + 8 + ds64Bytes + 8 + fmtBytes + chunkBytes + 12 + 8;
            const auto riffBytes = dataBytes + trailingBytes + headerBytes - 8;
            const auto fits = dataBytes >= 0 && riffBytes <= 0xFFFFFFFFll;
            // Past 4 GiB the file is RF64 (EBU Tech 3306): the chunk kept free for it at the
            // start becomes ds64 and holds the sizes that 32 bits cannot.
            const auto rf64 = dataBytes >= 0 && ! fits;
            const auto blockAlign = (uint32_t) (channels * bytesPerSample);
            std::memcpy (h, rf64 ? "RF64" : "RIFF", 4);
            putLE (h + 4, fits ? (uint32_t) riffBytes : 0xFFFFFFFFu, 4);
            std::memcpy (h + 8, rf64 ? "WAVEds64" : "WAVEJUNK", 8);
            putLE (h + 16, ds64Bytes, 4);
            if (rf64)
            {
                putLE (h + 20, (juce::uint64) riffBytes, 8);
                putLE (h + 28, (juce::uint64) dataBytes, 8);
                putLE (h + 36, (juce::uint64) frames, 8); // the fact chunk's count; no table follows
            }
            p = h + 20 + ds64Bytes;
            std::memcpy (p, "fmt ", 4);
            putLE (p + 4, fmtBytes, 4);
            putLE (p + 8, extensible ? 0xFFFEu : 3u, 2);
            putLE (p + 10, (uint32_t) channels, 2);
            putLE (p + 12, (uint32_t) sampleRate, 4);
            putLE (p + 16, (uint32_t) sampleRate * blockAlign, 4);
            putLE (p + 20, blockAlign, 2);
            putLE (p + 22, (uint32_t) format.bits, 2);
            putLE (p + 24, fmtBytes - 18, 2); // the extension's size
            p += 26;
            if (extensible)
            {
                static const uint8_t guidTail[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
                putLE (p, (uint32_t) format.bits, 2);
                putLE (p + 2, channelMask != 0 ? channelMask : Metadata::defaultMask (channels), 4);
                putLE (p + 6, format.isFloat ? 3u : 1u, 2); // float or integer PCM
                std::memcpy (p + 8, guidTail, sizeof (guidTail));
                p += 22;
            }
            header.write (h, (size_t) (p - h));
            header << leadingChunks;
            std::memset (h, 0, sizeof (h));
            std::memcpy (h, "fact", 4);
            putLE (h + 4, 4, 4);
            putLE (h + 8, fits ? (uint32_t) frames : 0xFFFFFFFFu, 4);
            std::memcpy (h + 12, "data", 4);
            putLE (h + 16, fits ? (uint32_t) dataBytes : 0xFFFFFFFFu, 4);
            header.write (h, 20);
        }

        stream->write (header.getData(), header.getDataSize());
        return stream->status();
    }

    /** A chunk as stored: id, size in the container's byte order, body, pad byte. */
    void appendChunk (juce::MemoryOutputStream& out, const Metadata::Chunk& chunk) const
    {
        uint8_t head[8];
        std::memcpy (head, chunk.id.toRawUTF8(), 4);
        const auto size = (uint32_t) chunk.body.getSize();
        if (format.container == OutputFormat::Container::aiff)
            putBE (head + 4, size, 4);
        else
            putLE (head + 4, size, 4);
        out.write (head, 8);
        out << chunk.body;
        if ((size & 1) != 0)
            out.writeByte (0);
    }

    /** The room kept at the start of every WAV for RF64's ds64 chunk (its sizes and no table). */
    static constexpr uint32_t ds64Bytes = 28;

    static void writeExtended (uint8_t* p, double value)
    {
        int exponent = 0;
        const auto mantissa = std::frexp (value, &exponent); // value = mantissa * 2^exponent, mantissa in [0.5, 1)
        putBE (p, (uint32_t) (exponent - 1 + 16383), 2);
        const auto bits = (uint64_t) std::ldexp (mantissa, 64);
        putBE (p + 2, (uint32_t) (bits >> 32), 4);
        putBE (p + 6, (uint32_t) bits, 4);
    }

    std::unique_ptr<DescriptorStream> stream;
    const bool canSeek;
    const OutputFormat format;
    const int channels;
    const double sampleRate;
    Quantiser quantiser;
    const uint32_t channelMask;
    juce::MemoryOutputStream leadingChunks;
    juce::int64 trailingBytes = 0;
    juce::int64 frameCount = 0;
    juce::MemoryBlock buffer;
};
} // namespace

Error createPcm (std::unique_ptr<DescriptorStream> stream, bool canSeek, const OutputFormat& format, int numChannels, double sampleRate,
                 juce::int64 knownFrames, const Metadata& carried, std::unique_ptr<AudioOutput>& result)
{
    auto output = std::make_unique<PcmOutput> (std::move (stream), canSeek, format, numChannels, sampleRate, carried);
    if (auto error = output->start (knownFrames); error.failed())
        return error;
    result = std::move (output);
    return Error::ok();
}
} // namespace ferrox_render::output
