/*
 * Opens an audio file or standard input and hands back its samples as float channels, one block at
 * a time. open reads the first four bytes to pick a container, then wraps them with the rest of
 * the stream in a PrefixedStream so the chosen parser sees the data from its start. WAV and AIFF
 * go to PcmInput, which walks chunks up to the samples and converts them itself; FLAC goes to
 * FlacInput, which drives libFLAC one frame at a time. Standard input accepts WAV alone, and any
 * WAV length read from it counts only as a hint. readWholeFile calls read until it returns no
 * frames.
 */
#include "AudioInput.h"

#include <tessary_dsp/tessary_dsp.h>

#include <FLAC/stream_decoder.h>

#include <unistd.h>

namespace ferrox_render
{
namespace
{
using Kind = Error::Kind;

/** Standard input as a stream that only goes forward: pipes cannot seek. */
class StandardInputStream : public juce::InputStream
{
public:
    // A length of -1 tells JUCE the length is unknown.
    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return exhausted; }
    juce::int64 getPosition() override { return position; }
    // Moving forward is done by reading and discarding bytes; moving back fails, since those bytes
    // are gone.
    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition < position)
            return false;
        skipNextBytes (newPosition - position);
        return position == newPosition;
    }

    int read (void* dest, int numBytes) override
    {
        auto* bytes = static_cast<char*> (dest);
        int done = 0;
        while (done < numBytes)
        {
            // ::read may return fewer bytes than asked, so the loop keeps going until numBytes
            // have arrived or the input ends.
            const auto n = ::read (STDIN_FILENO, bytes + done, (size_t) (numBytes - done));
            // A call interrupted by a signal is retried rather than taken as the end of input.
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means end of input and a negative value means a read error; both mark the
            // stream exhausted, and the bytes read so far are still returned.
            if (n <= 0)
            {
                exhausted = true;
                break;
            }
            done += (int) n;
        }
        position += done;
        return done;
    }

private:
    juce::int64 position = 0;
    bool exhausted = false;
};

/** Reads until the buffer is full or the stream ends: pipes hand over what they have. */
int readFully (juce::InputStream& stream, void* dest, int numBytes)
{
    int done = 0;
    while (done < numBytes)
    {
        const auto n = stream.read (static_cast<char*> (dest) + done, numBytes - done);
        // A read that returns nothing ends the loop, so the result is short only at the end of the
        // stream or on an error.
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

/** The bytes already read to tell the container apart, then the rest of the stream. */
class PrefixedStream : public juce::InputStream
{
public:
    PrefixedStream (juce::MemoryBlock prefixBytes, std::unique_ptr<juce::InputStream> rest)
        : prefix (std::move (prefixBytes)), tail (std::move (rest)) {}

    juce::int64 getTotalLength() override { return -1; }
    // The stream counts as exhausted only once every prefix byte has been handed out and the
    // wrapped stream is exhausted too.
    bool isExhausted() override { return (size_t) position >= prefix.getSize() && tail->isExhausted(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition < position)
            return false;
        skipNextBytes (newPosition - position);
        return newPosition == position;
    }

    int read (void* dest, int numBytes) override
    {
        int done = 0;
        // For example, with a four-byte prefix, reading 10 bytes at position 0 copies the 4 prefix
        // bytes and then asks tail for the other 6.
        if ((size_t) position < prefix.getSize())
        {
            done = (int) juce::jmin ((size_t) numBytes, prefix.getSize() - (size_t) position);
            std::memcpy (dest, static_cast<const char*> (prefix.getData()) + position, (size_t) done);
        }
        if (done < numBytes)
            done += juce::jmax (0, tail->read (static_cast<char*> (dest) + done, numBytes - done));
        position += done;
        return done;
    }

private:
    juce::MemoryBlock prefix;
    std::unique_ptr<juce::InputStream> tail;
    juce::int64 position = 0;
};

// These helpers assemble multi-byte fields byte by byte, so the host's byte order does not matter:
// le32 of 44 AC 00 00 and be32 of 00 00 AC 44 both give 44100.
uint32_t le32 (const uint8_t* p) { return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24); }
uint16_t le16 (const uint8_t* p) { return (uint16_t) (p[0] | (p[1] << 8)); }
uint32_t be32 (const uint8_t* p) { return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | (uint32_t) p[3]; }
uint16_t be16 (const uint8_t* p) { return (uint16_t) ((p[0] << 8) | p[1]); }

/** How the samples of a WAV or AIFF data chunk are stored. */
struct PcmLayout
{
    // This is bits per sample as stored; the parsers admit only 8, 16, 24, 32 or 64, so
    // bytesPerFrame divides exactly, for example 2 * 24 / 8 = 6 bytes for stereo 24-bit.
    int bits = 0;
    bool isFloat = false;
    bool bigEndian = false;
    int bytesPerFrame (int channels) const noexcept { return channels * bits / 8; }
};

// Names the common compressed WAV encodings for the error message; any other tag is shown as four
// hex digits, so 0x161 becomes "format tag 0x0161".
juce::String wavEncodingName (int tag)
{
    switch (tag)
    {
        case 0x0002: return "Microsoft ADPCM";
        case 0x0006: return "A-law";
        case 0x0007: return "mu-law";
        case 0x0011: return "IMA ADPCM";
        case 0x0050: return "MPEG";
        case 0x0055: return "MP3";
        default:     return "format tag 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4);
    }
}

const char* const readableEncodings = "integer PCM of 8, 16, 24 or 32 bits and float of 32 or 64 bits";

/** WAV and AIFF: a header, then samples as they are stored, read straight from the stream. */
class PcmInput : public AudioInput
{
public:
    PcmInput (std::unique_ptr<juce::InputStream> in, const juce::String& label, bool trustLength)
        : stream (std::move (in)), lengthIsTrusted (trustLength)
    {
        // displayName appears in every error message this input returns.
        displayName = label;
    }

    /** RIFF and RF64 alike: RF64's real length sits in a chunk of its own, and its data
        chunk says "unknown", so the samples are read to the end. */
    Error parseWav()
    {
        uint8_t riff[12];
        // The 12-byte RIFF header holds the id already matched by open, a size that is not used,
        // and the form type, which must be WAVE.
        if (readFully (*stream, riff, 12) != 12 || std::memcmp (riff + 8, "WAVE", 4) != 0)
            return notAudio();

        bool haveFormat = false;
        for (;;)
        {
            char chunk[4];
            uint32_t size = 0;
            // Chunk headers are read little-endian; reaching the end of the file before a data
            // chunk is an error.
            if (! nextChunk (chunk, size, false))
                return Error::make (Kind::damaged, displayName + " has no audio data: the file ends before its data chunk");

            if (std::memcmp (chunk, "fmt ", 4) == 0)
            {
                uint8_t fmt[maxHeaderChunk];
                if (auto error = readHeaderChunk (size, 16, fmt, "format"); error.failed())
                    return error;

                // Fields are read at fixed offsets: tag at 0, channels at 2, sample rate at 4,
                // block align at 12 and bits per sample at 14.
                auto tag = (int) le16 (fmt);
                if (tag == 0xFFFE && size >= 40)
                    tag = (int) le16 (fmt + 24); // the sub-format GUID starts with the plain tag
                channels = (int) le16 (fmt + 2);
                rate = (double) le32 (fmt + 4);
                const auto blockAlign = (int) le16 (fmt + 12);
                layout.bits = (int) le16 (fmt + 14);

                // Tag 1 is integer PCM and tag 3 is IEEE float; only the widths decode handles
                // pass, and a known tag with another width gets its own message.
                if (tag == 1 && (layout.bits == 8 || layout.bits == 16 || layout.bits == 24 || layout.bits == 32))
                    layout.isFloat = false;
                else if (tag == 3 && (layout.bits == 32 || layout.bits == 64))
                    layout.isFloat = true;
                else if (tag == 1 || tag == 3)
                    return unsupported ((tag == 3 ? "float of " : "integer PCM of ") + juce::String (layout.bits) + " bits");
                else
                    return unsupported (wavEncodingName (tag));

                // After the channel and rate checks, the stored frame size must match the one the
                // bit depth implies; two channels of 16 bits need a block align of 4.
                if (auto error = checkChannelsAndRate(); error.failed())
                    return error;
                // clang-format off
                if (blockAlign != layout.bytesPerFrame (channels))
                    return Error::make (Kind::damaged, displayName + " has a damaged format chunk (frame size "
                                                           + juce::String (blockAlign) + " for " + juce::String (channels) + " channels of "
                                                           + juce::String (layout.bits) + " bits)");
                // clang-format on
                haveFormat = true;
            }
            else if (std::memcmp (chunk, "data", 4) == 0)
            {
                if (! haveFormat)
                    return Error::make (Kind::damaged, displayName + " has its data before its format chunk");
                // Recorders and pipes that do not know the length write 0 or all ones: read to the
                // end. Through a pipe any length is only a hint: SoX, for one, writes 0x7ffff000.
                const auto unknown = size == 0 || size == 0xFFFFFFFFu || ! lengthIsTrusted;
                // This is the number of frames the data chunk holds, or -1 to read to the end of
                // the stream; for example, 176400 bytes of 16-bit stereo gives 176400 / 4 = 44100
                // frames, and a trailing partial frame is dropped by the division.
                expected = unknown ? -1 : (juce::int64) (size / (uint32_t) layout.bytesPerFrame (channels));
                // The parser returns with the stream at the first sample byte, which is where read
                // starts.
                return Error::ok();
            }
            else
            {
                // Skipped chunks are padded to an even size, so an odd size skips one byte more.
                stream->skipNextBytes ((juce::int64) size + (size & 1));
                if (stream->isExhausted())
                    return Error::make (Kind::damaged, displayName + " has no audio data: the file ends before its data chunk");
            }
        }
    }

    Error parseAiff()
    {
        uint8_t form[12];
        if (readFully (*stream, form, 12) != 12)
            return notAudio();
        // AIFC is accepted along with AIFF; only its compression type, read below, decides whether
        // the samples are readable.
        const auto isAifc = std::memcmp (form + 8, "AIFC", 4) == 0;
        if (! isAifc && std::memcmp (form + 8, "AIFF", 4) != 0)
            return notAudio();
        // Big-endian is AIFF's default; a 'sowt' compression type below switches it to
        // little-endian.
        layout.bigEndian = true;

        bool haveFormat = false;
        for (;;)
        {
            char chunk[4];
            uint32_t size = 0;
            if (! nextChunk (chunk, size, true))
                return Error::make (Kind::damaged, displayName + " has no audio data: the file ends before its sound chunk");

            if (std::memcmp (chunk, "COMM", 4) == 0)
            {
                uint8_t comm[maxHeaderChunk];
                if (auto error = readHeaderChunk (size, 18, comm, "common"); error.failed())
                    return error;

                // COMM fields are big-endian: channels at 0, frame count at 2, bits at 6 and the
                // 80-bit extended rate at 8. Channels and bits are read as signed 16-bit values,
                // so a value with the top bit set comes out negative and fails the channel check
                // as damaged.
                channels = (int) (int16_t) be16 (comm);
                // AIFF always states its frame count, so read stops at it and a shorter file is
                // reported as truncated.
                expected = (juce::int64) be32 (comm + 2);
                layout.bits = (int) (int16_t) be16 (comm + 6);
                rate = extendedToDouble (comm + 8);

                juce::String compression ("NONE");
                // Plain AIFF has no compression field and counts as NONE; in AIFC the field is the
                // four bytes after the 18 standard ones, present only when the chunk is at least
                // 22 bytes.
                if (isAifc && size >= 22)
                    compression = juce::String::fromUTF8 ((const char*) comm + 18, 4);

                if (compression == "NONE" || compression == "twos" || compression == "sowt")
                {
                    layout.bigEndian = compression != "sowt";
                    if (layout.bits != 8 && layout.bits != 16 && layout.bits != 24 && layout.bits != 32)
                        return unsupported ("integer PCM of " + juce::String (layout.bits) + " bits");
                }
                else if (compression == "fl32" || compression == "FL32" || compression == "fl64" || compression == "FL64")
                {
                    layout.isFloat = true;
                    // Float widths come from the compression name and override the chunk's bits
                    // field.
                    layout.bits = compression.endsWith ("32") ? 32 : 64;
                }
                else
                {
                    return unsupported ("AIFF-C compression '" + compression + "'");
                }

                if (auto error = checkChannelsAndRate(); error.failed())
                    return error;
                haveFormat = true;
            }
            else if (std::memcmp (chunk, "SSND", 4) == 0)
            {
                if (! haveFormat)
                    return Error::make (Kind::damaged, displayName + " has its sound data before its common chunk");
                uint8_t offsets[8];
                if (readFully (*stream, offsets, 8) != 8)
                    return Error::make (Kind::damaged, displayName + " ends inside its sound chunk");
                // The first offset counts the padding bytes before the first sample; the second is
                // not used.
                stream->skipNextBytes (be32 (offsets));
                // Only AIFF reaches this line; its 8-bit samples are signed, while WAV's are
                // unsigned with 128 as zero.
                aiffSigned8 = true;
                return Error::ok();
            }
            else
            {
                stream->skipNextBytes ((juce::int64) size + (size & 1));
                if (stream->isExhausted())
                    return Error::make (Kind::damaged, displayName + " has no audio data: the file ends before its sound chunk");
            }
        }
    }

    Error read (float* const* dest, int maxFrames, int& framesRead) override
    {
        framesRead = 0;
        const auto frameBytes = layout.bytesPerFrame (channels);
        // read never asks for more than the header's count leaves; with expected 1000 and 900
        // frames already read, a request for 65536 reads 100.
        auto want = (juce::int64) maxFrames;
        if (expected >= 0)
            want = juce::jmin (want, expected - framesSoFar);
        // After the last promised frame, read returns zero frames, which readWholeFile takes as
        // the end.
        if (want <= 0)
            return Error::ok();

        // The scratch buffer grows on demand and is kept for later calls.
        raw.ensureSize ((size_t) (want * frameBytes));
        const auto got = readFully (*stream, raw.getData(), (int) (want * frameBytes));
        // A trailing partial frame at the end of the stream is read but not decoded.
        const auto frames = got / frameBytes;

        decode (static_cast<const uint8_t*> (raw.getData()), dest, frames);
        framesSoFar += frames;
        // framesRead reports the decoded frames even when the check below returns truncated, so
        // the caller still receives everything the file holds.
        framesRead = frames;

        // clang-format off
        if (frames < want && expected >= 0)
            return Error::make (Kind::truncated, displayName + " is cut short: its header promises " + juce::String (expected)
                                                     + " frames, the file holds " + juce::String (framesSoFar));
        // clang-format on
        return Error::ok();
    }

private:
    // This is the largest fmt or COMM chunk accepted; both are read whole into a stack buffer of
    // this size.
    static constexpr uint32_t maxHeaderChunk = 1024;

    /** Reads the next chunk's id and size (big-endian in AIFF); false at the end of the file. */
    bool nextChunk (char (&id)[4], uint32_t& size, bool bigEndian)
    {
        uint8_t header[8];
        if (readFully (*stream, header, 8) != 8)
            return false;
        std::memcpy (id, header, 4);
        size = bigEndian ? be32 (header + 4) : le32 (header + 4);
        return true;
    }

    /** Reads a format-describing chunk whole, with its pad byte. */
    Error readHeaderChunk (uint32_t size, uint32_t minimum, uint8_t* dest, const char* what)
    {
        // A chunk shorter than its fixed fields (16 bytes for fmt, 18 for COMM) or larger than the
        // buffer is treated as damaged.
        if (size < minimum || size > maxHeaderChunk)
            return Error::make (Kind::damaged, displayName + " has a damaged " + what + " chunk");
        if (readFully (*stream, dest, (int) size) != (int) size)
            return Error::make (Kind::damaged, displayName + " ends inside its " + what + " chunk");
        // An odd size carries a pad byte, which is skipped so the next chunk header is read from
        // the right place.
        if ((size & 1) != 0)
            stream->skipNextBytes (1);
        return Error::ok();
    }

    Error notAudio() const
    {
        return Error::make (Kind::notAudio, "cannot decode " + displayName + ": not a WAV, AIFF or FLAC file");
    }

    Error unsupported (const juce::String& encoding) const
    {
        return Error::make (Kind::unsupportedEncoding, "cannot decode " + displayName + ": its encoding is " + encoding + "; ferrox-render reads " + readableEncodings);
    }

    Error checkChannelsAndRate() const
    {
        // Zero or negative channels mean a damaged header, while three or more is a valid file
        // this tool does not handle, hence the two kinds.
        if (channels < 1 || channels > 2)
            return Error::make (channels < 1 ? Kind::damaged : Kind::channels,
                                displayName + " has " + juce::String (channels) + " channels; only mono and stereo are supported");
        // The negated range test also rejects a NaN rate, since NaN fails both comparisons.
        if (! (rate >= 1000.0 && rate <= 768000.0))
            return Error::make (Kind::damaged, displayName + " has a damaged header: sample rate " + juce::String (rate));
        return Error::ok();
    }

    static double extendedToDouble (const uint8_t* p)
    {
        // The sign bit is masked off, the bias is 16383 and the integer bit is explicit in the
        // 64-bit mantissa, so the value is mantissa * 2^(exponent - 16383 - 63). For example,
        // 44100 is stored with exponent 16398 and mantissa 0xAC44 shifted left 48 bits, which
        // gives 44100 * 2^48 * 2^-48 = 44100.
        const auto exponent = (int) (be16 (p) & 0x7fff);
        const auto mantissa = ((uint64_t) be32 (p + 2) << 32) | be32 (p + 6);
        // A zero exponent or mantissa returns 0, which checkChannelsAndRate then rejects.
        if (exponent == 0 || mantissa == 0)
            return 0.0;
        return std::ldexp ((double) mantissa, exponent - 16383 - 63);
    }

    void decode (const uint8_t* src, float* const* dest, int frames)
    {
        const auto big = layout.bigEndian;
        switch (layout.bits)
        {
            case 8:
                // 8-bit AIFF is signed two's complement and 8-bit WAV is unsigned around 128; both
                // scale by 1/128, so WAV's 0 becomes -1.0 and 255 becomes 127/128.
                if (aiffSigned8)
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
                // Shifting left 8 bits and then arithmetically right 8 bits extends the sign of
                // bit 23: 0xFFFFFF becomes -1/8388608 and 0x7FFFFF becomes 8388607/8388608.
                const auto toFloat = [] (uint64_t w) { return (float) ((int32_t) ((uint32_t) w << 8) >> 8) / 8388608.0f; };
                big ? deinterleave<3, true> (src, dest, frames, toFloat) : deinterleave<3> (src, dest, frames, toFloat);
                break;
            }
            case 32:
                if (layout.isFloat)
                {
                    // Float samples are reinterpreted bit for bit after any byte swap, not scaled.
                    const auto toFloat = [] (uint64_t w) { float f; const auto bits = (uint32_t) w; std::memcpy (&f, &bits, 4); return f; };
                    big ? deinterleave<4, true> (src, dest, frames, toFloat) : deinterleave<4> (src, dest, frames, toFloat);
                }
                else
                {
                    // The scale is 2^31, so the most negative value, -2147483648, maps to exactly
                    // -1.0.
                    const auto toFloat = [] (uint64_t w) { return (float) ((double) (int32_t) (uint32_t) w / 2147483648.0); };
                    big ? deinterleave<4, true> (src, dest, frames, toFloat) : deinterleave<4> (src, dest, frames, toFloat);
                }
                break;
            case 64:
            {
                // 64-bit float samples are narrowed to float here.
                const auto toFloat = [] (uint64_t w) { double d; std::memcpy (&d, &w, 8); return (float) d; };
                big ? deinterleave<8, true> (src, dest, frames, toFloat) : deinterleave<8> (src, dest, frames, toFloat);
                break;
            }
            default: jassertfalse; break;
        }

        // Only float formats can hold NaN or infinity. Each channel is first tested whole, and
        // only a channel that fails is counted sample by sample into nonFinite.
        if (layout.isFloat)
            for (int ch = 0; ch < channels; ++ch)
                if (! tessary_dsp::SampleGuard::allFinite (dest[ch], (size_t) frames))
                    for (int i = 0; i < frames; ++i)
                        nonFinite += std::isfinite (dest[ch][i]) ? 0 : 1;
    }

    /** One loop per stored format, so each sample costs a load, a shift and a convert. */
    template <int Bytes, bool BigEndian = false, typename ToFloat>
    void deinterleave (const uint8_t* src, float* const* dest, int frames, ToFloat toFloat) const noexcept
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
                // The plain load gives file order on a little-endian host; big-endian words are
                // byte-swapped after it.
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

        // Stereo frames alternate left and right, so each step advances two samples' width; mono
        // advances one.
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
            for (int i = 0; i < frames; ++i, src += Bytes)
                dest[0][i] = toFloat (load (src));
        }
    }

    std::unique_ptr<juce::InputStream> stream;
    const bool lengthIsTrusted;
    PcmLayout layout;
    bool aiffSigned8 = false;
    // This counts the frames returned so far; it is compared with expected to stop at the header's
    // count and to report truncation.
    juce::int64 framesSoFar = 0;
    // Scratch space for the raw interleaved bytes of one read call.
    juce::MemoryBlock raw;
};

/** FLAC through the system's libFLAC (Debian's JUCE leaves its own copy out), one frame at a time. */
class FlacInput : public AudioInput
{
public:
    FlacInput (std::unique_ptr<juce::InputStream> in, const juce::String& label)
        : stream (std::move (in)), decoder (FLAC__stream_decoder_new(), FLAC__stream_decoder_delete)
    {
        displayName = label;
    }

    Error open()
    {
        if (decoder == nullptr)
            return Error::make (Kind::io, "cannot start a FLAC decoder for " + displayName);
        // With MD5 checking on, FLAC__stream_decoder_finish reports whether the decoded audio
        // matches the header's checksum; read depends on this at the end of the stream.
        FLAC__stream_decoder_set_md5_checking (decoder.get(), true);
        // Seek, tell and length callbacks are left null; decoding here only reads forward.
        if (FLAC__stream_decoder_init_stream (decoder.get(), onRead, nullptr, nullptr, nullptr, onEof, onWrite, onMetadata, onError, this)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return Error::make (Kind::io, "cannot start a FLAC decoder for " + displayName);

        // STREAMINFO arrives through onMetadata. An error already recorded by onError takes
        // precedence over the generic header message, and a stream without STREAMINFO is also
        // reported as damaged.
        if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder.get()) || streamError.failed() || ! haveInfo)
            return streamError.failed() ? streamError
                                        : Error::make (Kind::damaged, "cannot decode " + displayName + ": damaged FLAC header");

        // pending holds two FIFOs, so this limit also bounds the channel indices that onWrite and
        // read use.
        if (channels < 1 || channels > 2)
            return Error::make (Kind::channels, displayName + " has " + juce::String (channels) + " channels; only mono and stereo are supported");
        if (! (rate >= 1000.0 && rate <= 768000.0))
            return Error::make (Kind::damaged, "cannot decode " + displayName + ": damaged FLAC header (sample rate " + juce::String (rate) + ")");
        // Any FLAC frame, whose block size is at most 65535 samples, then fits without
        // reallocating.
        for (auto& fifo : pending)
            fifo.reserve (65536);
        return Error::ok();
    }

    Error read (float* const* dest, int maxFrames, int& framesRead) override
    {
        framesRead = 0;
        while (framesRead < maxFrames)
        {
            // Samples left over from the last decoded frame go out first; pending[0].size() is the
            // frame count, since every channel receives the same number.
            if (pendingStart < pending[0].size())
            {
                const auto n = (int) juce::jmin ((size_t) (maxFrames - framesRead), pending[0].size() - pendingStart);
                for (int ch = 0; ch < channels; ++ch)
                    std::memcpy (dest[ch] + framesRead, pending[(size_t) ch].data() + pendingStart, (size_t) n * sizeof (float));
                pendingStart += (size_t) n;
                framesRead += n;
                continue;
            }

            if (ended)
                break;

            // pending is emptied only once it is fully drained, so a frame larger than the request
            // is handed out over several calls.
            for (auto& fifo : pending)
                fifo.clear();
            pendingStart = 0;

            // Each call decodes one frame or metadata block, and onWrite appends the samples to
            // pending.
            const auto ok = FLAC__stream_decoder_process_single (decoder.get());
            if (streamError.failed())
                return streamError;
            const auto state = FLAC__stream_decoder_get_state (decoder.get());
            if (! ok || state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
            {
                ended = true;
                // Anything but a clean end of stream, including a process_single failure, is
                // reported as damage at the current frame count.
                if (state != FLAC__STREAM_DECODER_END_OF_STREAM)
                    return damagedAt ("the decoder stopped");
                // finish is where the MD5 comparison happens.
                if (! FLAC__stream_decoder_finish (decoder.get()))
                    return damagedAt ("its checksum does not match the audio");
                // clang-format off
                if (expected > 0 && decoded < expected)
                    return Error::make (Kind::truncated, displayName + " is cut short: its header promises " + juce::String (expected)
                                                             + " frames, the file holds " + juce::String (decoded));
                // clang-format on
            }
        }
        // After a clean end this still returns the frames copied in this call; the next call finds
        // ended set and pending empty, and returns none.
        return Error::ok();
    }

private:
    Error damagedAt (const juce::String& why) const
    {
        return Error::make (Kind::damaged, "cannot decode " + displayName + ": damaged FLAC stream at frame " + juce::String (decoded) + " (" + why + ")");
    }

    static FLAC__StreamDecoderReadStatus onRead (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* context)
    {
        auto& self = *static_cast<FlacInput*> (context);
        // Each request is capped at 1 MiB so the byte count fits the int that InputStream::read
        // takes.
        const auto n = self.stream->read (buffer, (int) juce::jmin (*bytes, (size_t) 1 << 20));
        *bytes = (size_t) juce::jmax (0, n);
        // A read that returns nothing is reported to libFLAC as the end of the stream.
        return n > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__bool onEof (const FLAC__StreamDecoder*, void* context)
    {
        return static_cast<FlacInput*> (context)->stream->isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus onWrite (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                   const FLAC__int32* const buffer[], void* context)
    {
        auto& self = *static_cast<FlacInput*> (context);
        const auto& header = frame->header;
        // Every frame must match the STREAMINFO channel count, since pending and dest were sized
        // from it, and must have a sample width the scale below can handle.
        if ((int) header.channels != self.channels || header.bits_per_sample < 4 || header.bits_per_sample > 32)
        {
            self.streamError = self.damagedAt ("a frame's layout differs from the stream's");
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        // Samples are scaled by the frame's own bit depth, so full scale maps to about ±1; 16-bit
        // samples are multiplied by 1/32768 and 24-bit ones by 1/8388608.
        const auto scale = (float) (1.0 / (double) (1ull << (header.bits_per_sample - 1)));
        for (int ch = 0; ch < self.channels; ++ch)
            for (unsigned i = 0; i < header.blocksize; ++i)
                self.pending[(size_t) ch].push_back ((float) buffer[ch][i] * scale);
        // decoded counts frames across the whole stream; it feeds the truncation check and the
        // frame number in damagedAt.
        self.decoded += header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void onMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* context)
    {
        auto& self = *static_cast<FlacInput*> (context);
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        const auto& info = metadata->data.stream_info;
        self.channels = (int) info.channels;
        self.rate = (double) info.sample_rate;
        // STREAMINFO uses 0 total samples for an unknown length; -1 then turns off the truncation
        // check in read.
        self.expected = info.total_samples > 0 ? (juce::int64) info.total_samples : -1;
        self.haveInfo = true;
    }

    static void onError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* context)
    {
        auto& self = *static_cast<FlacInput*> (context);
        // clang-format off
        if (! self.streamError.failed())
            self.streamError = self.haveInfo ? self.damagedAt (FLAC__StreamDecoderErrorStatusString[status])
                                             : Error::make (Kind::damaged, "cannot decode " + self.displayName + ": damaged FLAC header ("
                                                                               + FLAC__StreamDecoderErrorStatusString[status] + ")");
        // clang-format on
    }

    std::unique_ptr<juce::InputStream> stream;
    std::unique_ptr<FLAC__StreamDecoder, void (*) (FLAC__StreamDecoder*)> decoder;
    std::array<std::vector<float>, 2> pending;
    // This is the index of the first frame in pending not yet handed to read's caller.
    size_t pendingStart = 0;
    juce::int64 decoded = 0;
    bool haveInfo = false, ended = false;
    Error streamError;
};
} // namespace

Error AudioInput::open (const juce::String& path, std::unique_ptr<AudioInput>& result)
{
    std::unique_ptr<juce::InputStream> stream;
    juce::String label;
    if (path == "-")
    {
        stream = std::make_unique<StandardInputStream>();
        label = "standard input";
    }
    else
    {
        // Relative paths resolve against the current directory; label becomes the full path used
        // in every message.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        label = file.getFullPathName();
        // The folder and missing-file checks come before opening, so each gets its own error kind.
        if (file.isDirectory())
            return Error::make (Kind::usage, "input " + label + " is a folder, not an audio file");
        if (! file.existsAsFile())
            return Error::make (Kind::missingFile, "input file does not exist: " + label);
        auto fileStream = std::make_unique<juce::FileInputStream> (file);
        if (! fileStream->openedOk())
            return Error::make (Kind::io, "cannot open " + label + ": " + fileStream->getStatus().getErrorMessage());
        stream = std::move (fileStream);
    }

    // The path "-" alone marks a pipe.
    return open (std::move (stream), label, path == "-", result);
}

Error AudioInput::open (std::unique_ptr<juce::InputStream> stream, const juce::String& label, bool isPipe,
                        std::unique_ptr<AudioInput>& result)
{
    // The first bytes say which container it is; a pipe cannot be rewound, so they are kept.
    char magic[4] = {};
    // A file shorter than four bytes leaves got below 4, so none of the is() tests match and the
    // final error is returned.
    const auto got = readFully (*stream, magic, 4);
    const auto is = [&] (const char* m) { return got == 4 && std::memcmp (magic, m, 4) == 0; };
    // Whatever was read, even fewer than four bytes, becomes the prefix, so the parser chosen next
    // starts reading at byte 0.
    auto joined = std::make_unique<PrefixedStream> (juce::MemoryBlock (magic, (size_t) juce::jmax (0, got)), std::move (stream));

    if (is ("RIFF") || is ("RF64"))
    {
        // Over a pipe the WAV data length is not trusted, so the samples are read to the end of
        // the input.
        auto input = std::make_unique<PcmInput> (std::move (joined), label, ! isPipe);
        if (auto error = input->parseWav(); error.failed())
            return error;
        result = std::move (input);
        return Error::ok();
    }
    // AIFF and FLAC are accepted only from files, not from standard input.
    if (! isPipe && is ("FORM"))
    {
        auto input = std::make_unique<PcmInput> (std::move (joined), label, true);
        if (auto error = input->parseAiff(); error.failed())
            return error;
        result = std::move (input);
        return Error::ok();
    }
    // A file opening with an ID3 tag is also passed to the FLAC decoder.
    if (! isPipe && (is ("fLaC") || (got >= 3 && std::memcmp (magic, "ID3", 3) == 0)))
    {
        auto input = std::make_unique<FlacInput> (std::move (joined), label);
        if (auto error = input->open(); error.failed())
            return error;
        result = std::move (input);
        return Error::ok();
    }
    return Error::make (Kind::notAudio, "cannot decode " + label + (isPipe ? ": standard input takes WAV only" : ": not a WAV, AIFF or FLAC file"));
}

Error readWholeFile (const juce::String& path, juce::AudioBuffer<float>& audio, double& sampleRate)
{
    std::unique_ptr<AudioInput> input;
    if (auto error = AudioInput::open (path, input); error.failed())
        return error;

    sampleRate = input->sampleRate();
    // Up to 65536 frames are read into piece on each call and then appended to audio.
    const auto chunk = 1 << 16;
    audio.setSize (input->numChannels(), 0);
    juce::AudioBuffer<float> piece (input->numChannels(), chunk);
    for (;;)
    {
        int frames = 0;
        // On any error, including truncation, the function returns at once; audio keeps the frames
        // from earlier calls, and the failing call's frames are not appended.
        if (auto error = input->read (piece.getArrayOfWritePointers(), chunk, frames); error.failed())
            return error;
        // A read that returns no frames and no error marks the end of the input.
        if (frames == 0)
            return Error::ok();
        const auto at = audio.getNumSamples();
        // audio grows by the frames just read and keeps its existing content.
        audio.setSize (audio.getNumChannels(), at + frames, true, false, false);
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            audio.copyFrom (ch, at, piece, ch, 0, frames);
    }
}
} // namespace ferrox_render
