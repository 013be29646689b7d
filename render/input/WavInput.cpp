// WAV and RF64: a RIFF header, a format chunk, then the data chunk read as PcmInput reads it.
#include "PcmInput.h"

namespace ferrox_render::input
{
namespace
{
using Kind = Error::Kind;

juce::String wavEncodingName (int tag)
{
    switch (tag)
    {
        case 0x0002: return "Microsoft ADPCM";
        case 0x0006: return "A-law";
        case 0x0007: return "mu-law";
        case 0x0011: return "IMA ADPCM";
        // Unlisted tags are shown as four hex digits: tag 0x161 gives "format tag 0x0161".
        // toHexString leaves out leading zeros, which paddedLeft restores.
        case 0x0050: return "MPEG";
        case 0x0055: return "MP3";
        default:     return "format tag 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4);
    }
}

// The format chunk's values once parseFormat has checked them. channelMask stays 0 unless the
// chunk is the extensible form and long enough to carry one.
struct WavFormat
{
    int channels = 0;
    double rate = 0.0;
    PcmLayout layout;
    uint32_t channelMask = 0;
};

// Asks readHeaderChunk for at least 16 bytes of the chunk. It then fills format and fails unless
// the encoding, width, channels, rate and frame size all agree.
Error parseFormat (juce::InputStream& stream, const juce::String& name, const ChunkHeader& chunk, WavFormat& format)
{
    juce::HeapBlock<uint8_t> fmt;
    if (auto error = readHeaderChunk (stream, name, chunk, 16, fmt, "format"); error.failed())
        return error;

    auto tag = (int) le16 (fmt);
    // The extensible tag 0xFFFE carries a channel mask at byte 20 and the plain tag at byte 24. A
    // 0xFFFE chunk shorter than 40 bytes keeps 0xFFFE as its tag and is refused below as an
    // unknown encoding.
    if (tag == 0xFFFE && chunk.size >= 40)
    {
        format.channelMask = le32 (fmt + 20);
        tag = (int) le16 (fmt + 24); // the sub-format GUID starts with the plain tag
    }
    format.channels = (int) le16 (fmt + 2);
    format.rate = (double) le32 (fmt + 4);
    const auto blockAlign = (int) le16 (fmt + 12);
    auto& layout = format.layout;
    const auto declaredBits = (int) le16 (fmt + 14);
    layout.bits = declaredBits;

    // Float is readable only at 32 or 64 bits. Integer PCM is readable only when setIntegerBits
    // accepts the width, and that call is reached only for tag 1.
    layout.isFloat = tag == 3 && (declaredBits == 32 || declaredBits == 64);
    const auto readable = layout.isFloat || (tag == 1 && layout.setIntegerBits (declaredBits));
    // A known tag at an unusable width names the width, for example "integer PCM of 12 bits". Any
    // other tag is named through wavEncodingName.
    if (! readable && (tag == 1 || tag == 3))
        return unsupportedEncoding (name, (tag == 3 ? "float of " : "integer PCM of ") + juce::String (declaredBits) + " bits");
    if (! readable)
        return unsupportedEncoding (name, wavEncodingName (tag));

    if (auto error = checkChannelsAndRate (name, format.channels, format.rate); error.failed())
        return error;
    // The declared block size must equal the frame size the layout computes for this many
    // channels. Otherwise the chunk is called damaged rather than read with the wrong stride.
    if (blockAlign != layout.bytesPerFrame (format.channels))
        return Error::make (Kind::damaged, name + " has a damaged format chunk (frame size " + juce::String (blockAlign) + " for " + juce::String (format.channels) + " channels of " + juce::String (declaredBits) + " bits)");
    return Error::ok();
}

/** The chunk after an empty data chunk, read ahead and handed back with the rest. */
struct LookAhead
{
    // True when the 8 bytes read ahead were all there and begin with a chunk id.
    bool startsAChunk = false;
    std::unique_ptr<juce::InputStream> stream;
};

// Reads up to 8 bytes past an empty data chunk and tests them as a chunk header. It hands back a
// PrefixedStream that replays those bytes before the rest, so the reader loses nothing whichever
// way the test goes.
LookAhead lookPastEmptyData (std::unique_ptr<juce::InputStream> stream)
{
    uint8_t next[8];
    const auto got = readFully (*stream, next, 8);
    ChunkHeader header;
    std::memcpy (header.id, next, 4);
    return { got == 8 && header.hasChunkId(), std::make_unique<PrefixedStream> (juce::MemoryBlock (next, (size_t) got), std::move (stream)) };
}
} // namespace

// Needs 12 bytes with "WAVE" at offset 8. The first four bytes only decide whether sizes may come
// from a ds64 chunk.
Error openWav (std::unique_ptr<juce::InputStream> stream, const juce::String& name, std::unique_ptr<AudioInput>& result)
{
    uint8_t riff[12];
    if (readFully (*stream, riff, 12) != 12 || std::memcmp (riff + 8, "WAVE", 4) != 0)
        return notAudio (name);
    const auto isRf64 = std::memcmp (riff, "RF64", 4) == 0;

    WavFormat format;
    Metadata metadata;
    auto haveFormat = false;
    auto rf64DataBytes = (juce::uint64) 0;
    const auto noData = [&] { return Error::make (Kind::damaged, name + " has no audio data: the input ends before its data chunk"); };

    // Walks chunks in file order until the data chunk, so ds64 and fmt count only when they come
    // before it. keepChunk handles every other chunk into metadata, and a false from it ends the
    // input as having no data.
    for (;;)
    {
        ChunkHeader chunk;
        if (! chunk.readFrom (*stream, false))
            return noData();

        if (chunk.is ("ds64"))
        {
            // RF64's true sizes: the RIFF and data chunks say 0xFFFFFFFF and point here.
            juce::HeapBlock<uint8_t> ds64;
            if (auto error = readHeaderChunk (*stream, name, chunk, 24, ds64, "ds64"); error.failed())
                return error;
            // The data size is the 64-bit value at offset 8 of ds64.
            rf64DataBytes = le64 (ds64 + 8);
        }
        else if (chunk.is ("fmt "))
        {
            if (auto error = parseFormat (*stream, name, chunk, format); error.failed())
                return error;
            haveFormat = true;
        }
        else if (chunk.is ("data"))
        {
            if (! haveFormat)
                return Error::make (Kind::damaged, name + " has its data before its format chunk");

            // Only an RF64 file whose data chunk says 0xFFFFFFFF takes its size from ds64. Without
            // a ds64 chunk that size stays 0, which leads into the empty-data test below.
            const auto bytes = isRf64 && chunk.size == 0xFFFFFFFFu ? rf64DataBytes : (juce::uint64) chunk.size;
            const auto frameBytes = format.layout.bytesPerFrame (format.channels);
            auto declared = DeclaredLength::frames (bytes, frameBytes);

            // Size 0 is an unfinished recording when audio follows, an empty one when a chunk does.
            if (bytes == 0)
            {
                auto ahead = lookPastEmptyData (std::move (stream));
                stream = std::move (ahead.stream);
                if (ahead.startsAChunk)
                    declared = 0;
            }
            metadata.channelMask = format.channelMask;
            // Bytes after the last whole frame, plus a pad byte when the size is odd. With 4-byte
            // frames and 1001 bytes this gives 1 + 1 = 2. When no frames are declared it is 0.
            const auto bytesAfterAudio = declared > 0 ? (juce::int64) (bytes % (juce::uint64) frameBytes + (bytes & 1)) : 0;
            result = std::make_unique<PcmInput> (std::move (stream), name, format.channels, format.rate, format.layout, declared,
                                                 bytesAfterAudio, std::move (metadata));
            return Error::ok();
        }
        else if (! keepChunk (*stream, chunk, false, metadata))
        {
            return noData();
        }
    }
}
} // namespace ferrox_render::input
