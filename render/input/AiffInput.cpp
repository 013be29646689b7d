// AIFF and AIFF-C: a FORM header, a common chunk, then the sound chunk read as PcmInput reads it.
#include "PcmInput.h"
#include "Text.h"

namespace ferrox_render::input
{
namespace
{
using Kind = Error::Kind;

// AIFF stores its rate as an 80-bit extended float: a 15-bit biased exponent, then a 64-bit
// mantissa whose top bit is the integer bit. Its value is mantissa × 2^(exponent − 16383 − 63).
// For 44100 Hz the exponent is 16398 and the mantissa is 0xAC44 << 48, so 0xAC44 × 2^48 × 2^−48 =
// 44100.
double extendedToDouble (const uint8_t* p)
{
    const auto exponent = (int) (be16 (p) & 0x7fff);
    const auto mantissa = ((uint64_t) be32 (p + 2) << 32) | be32 (p + 6);
    if (exponent == 0 || mantissa == 0)
        return 0.0;
    return std::ldexp ((double) mantissa, exponent - 16383 - 63);
}

struct AiffFormat
{
    int channels = 0;
    double rate = 0.0;
    juce::int64 frames = 0;
    PcmLayout layout;
};

// The common chunk's first 18 bytes are channels (2), frames (4), bits per sample (2) and the
// extended rate (10). AIFF-C adds a four-byte compression type at offset 18, read only when the
// chunk is large enough to hold it.
Error parseCommon (juce::InputStream& stream, const juce::String& name, const ChunkHeader& chunk, bool isAifc, AiffFormat& format)
{
    juce::HeapBlock<uint8_t> comm;
    if (auto error = readHeaderChunk (stream, name, chunk, 18, comm, "common"); error.failed())
        return error;

    format.channels = (int) (int16_t) be16 (comm);
    format.frames = (juce::int64) be32 (comm + 2);
    auto& layout = format.layout;
    layout.bits = (int) (int16_t) be16 (comm + 6);
    layout.bigEndian = true;
    // AIFF's 8-bit samples are signed, unlike WAV's.
    layout.signed8 = true;
    format.rate = extendedToDouble (comm + 8);

    juce::String compression ("NONE");
    if (isAifc && chunk.size >= 22)
        compression = textOfBytes (comm.get() + 18, 4);

    if (compression == "NONE" || compression == "twos" || compression == "sowt")
    {
        // 'sowt' is the byte-swapped, little-endian form of integer PCM.
        layout.bigEndian = compression != "sowt";
        if (! layout.setIntegerBits (layout.bits))
            return unsupportedEncoding (name, "integer PCM of " + juce::String (layout.bits) + " bits");
    }
    else if (compression == "fl32" || compression == "FL32" || compression == "fl64" || compression == "FL64")
    {
        layout.isFloat = true;
        // For float, the sample size comes from the compression type and replaces the common
        // chunk's sample size.
        layout.bits = compression.endsWith ("32") ? 32 : 64;
    }
    else
    {
        return unsupportedEncoding (name, "AIFF-C compression '" + compression + "'");
    }
    return checkChannelsAndRate (name, format.channels, format.rate);
}
} // namespace

Error openAiff (std::unique_ptr<juce::InputStream> stream, const juce::String& name, std::unique_ptr<AudioInput>& result)
{
    uint8_t form[12];
    if (readFully (*stream, form, 12) != 12)
        return notAudio (name);
    const auto isAifc = std::memcmp (form + 8, "AIFC", 4) == 0;
    if (! isAifc && std::memcmp (form + 8, "AIFF", 4) != 0)
        return notAudio (name);

    AiffFormat format;
    Metadata metadata;
    metadata.container = Container::aiff;
    auto haveFormat = false;
    const auto noData = [&] { return Error::make (Kind::damaged, name + " has no audio data: the input ends before its sound chunk"); };

    // Chunks are taken in order and never revisited, so the common chunk has to come before the
    // sound chunk. The sound chunk ends the parse, leaving the audio in the stream.
    for (;;)
    {
        ChunkHeader chunk;
        if (! chunk.readFrom (*stream, true))
            return noData();

        if (chunk.is ("COMM"))
        {
            if (auto error = parseCommon (*stream, name, chunk, isAifc, format); error.failed())
                return error;
            haveFormat = true;
        }
        else if (chunk.is ("SSND"))
        {
            if (! haveFormat)
                return Error::make (Kind::damaged, name + " has its sound data before its common chunk");
            uint8_t offsets[8];
            if (readFully (*stream, offsets, 8) != 8)
                return Error::make (Kind::damaged, name + " ends inside its sound chunk");
            // The sound chunk begins with an offset and a block size. The offset bytes are
            // skipped, so reading starts at the first frame.
            stream->skipNextBytes (be32 (offsets));

            // The common chunk counts the frames; a sound chunk of placeholder size says the
            // writer did not know them yet, and the audio runs to the end.
            const auto declared = DeclaredLength::isPlaceholder (chunk.size) ? (juce::int64) -1 : format.frames;
            // The sound chunk may hold more than the frames (block alignment); its pad byte follows.
            const auto soundBytes = (juce::int64) chunk.size - 8 - (juce::int64) be32 (offsets);
            const auto audioBytes = declared * format.layout.bytesPerFrame (format.channels);
            // Only a known frame count with a sound chunk at least that large leaves bytes to
            // skip. Example: a chunk of size 4009 with offset 0 holds 4001 bytes, so 4000 bytes of
            // frames leave 1 extra byte plus the pad byte an odd size carries, 2 in all.
            const auto bytesAfterAudio = declared > 0 && soundBytes >= audioBytes ? soundBytes - audioBytes + (chunk.size & 1) : 0;
            result = std::make_unique<PcmInput> (std::move (stream), name, format.channels, format.rate, format.layout, declared,
                                                 bytesAfterAudio, std::move (metadata));
            return Error::ok();
        }
        else if (! keepChunk (*stream, chunk, false, metadata))
        {
            // Other chunks go into metadata, marked as coming before the audio. A false return
            // means the input ended inside one.
            return noData();
        }
    }
}
} // namespace ferrox_render::input
