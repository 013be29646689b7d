/*
 * Reads chunk headers and bodies for the chunked containers, in either byte order. Bodies are
 * padded to an even length, so every skip and read also consumes the pad byte after an odd size.
 * keepChunk sets apart chunks the output writes itself, unprintable ids and oversized bodies, and
 * copies the rest into Metadata. readHeaderChunk loads a bounded format chunk for the parsers.
 */
#include "Chunks.h"

namespace ferrox_render::input
{
using Kind = Error::Kind;

bool ChunkHeader::readFrom (juce::InputStream& stream, bool bigEndian)
{
    uint8_t header[8];
    if (readFully (stream, header, 8) != 8)
        return false;
    std::memcpy (id, header, 4);
    size = bigEndian ? be32 (header + 4) : le32 (header + 4);
    return true;
}

bool ChunkHeader::skipBody (juce::InputStream& stream) const
{
    stream.skipNextBytes ((juce::int64) size + (size & 1));
    return ! stream.isExhausted();
}

bool ChunkHeader::readBody (juce::InputStream& stream, juce::MemoryBlock& body) const
{
    body.setSize (size);
    if (readFully (stream, body.getData(), (int) size) != (int) size)
        return false;
    if ((size & 1) != 0)
        stream.skipNextBytes (1);
    return true;
}

bool keepChunk (juce::InputStream& stream, const ChunkHeader& chunk, bool afterAudio, Metadata& metadata)
{
    // What describes or pads the samples is the output's own to write; a peak chunk would
    // describe the input's levels, not the render's.
    static constexpr const char* ownIds[] = { "fmt ", "data", "fact", "ds64", "JUNK", "junk", "PAD ", "FLLR", "PEAK", "COMM", "SSND", "FVER" };
    for (const auto* own : ownIds)
        if (chunk.is (own))
            return chunk.skipBody (stream);
    if (! chunk.hasPrintableId())
        return chunk.skipBody (stream); // not a chunk any writer means to be read
    const auto id = juce::String (chunk.id, 4);
    if (chunk.size > Metadata::largestChunk)
    {
        // The size is shown in whole MiB, rounded down: 5,500,000 bytes >> 20 gives 5.
        metadata.notKept.add ("the '" + id + "' chunk (" + juce::String (chunk.size >> 20) + " MiB)");
        return chunk.skipBody (stream);
    }
    Metadata::Chunk kept { id, {}, afterAudio };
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
    // This is narrower than hasPrintableId: "(c) " passes that check but fails this one, since '('
    // and ')' are neither letters, digits, space nor '_'.
    return std::all_of (std::begin (id), std::end (id), [] (char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_';
    });
}

Error readHeaderChunk (juce::InputStream& stream, const juce::String& name, const ChunkHeader& chunk, uint32_t minimum,
                       juce::HeapBlock<uint8_t>& dest, const char* what)
{
    constexpr uint32_t largest = 1024;
    // Sizes outside minimum to 1024 are refused before any bytes are read, which bounds the read
    // that follows.
    if (chunk.size < minimum || chunk.size > largest)
        return Error::make (Kind::damaged, name + " has a damaged " + what + " chunk");
    // Each call that gets this far allocates 1024 zeroed bytes whatever the chunk's size. Parsers
    // can therefore read fixed offsets past the end of a short chunk and find zeros there.
    dest.calloc (largest);
    if (readFully (stream, dest.get(), (int) chunk.size) != (int) chunk.size)
        return Error::make (Kind::damaged, name + " ends inside its " + what + " chunk");
    if ((chunk.size & 1) != 0)
        stream.skipNextBytes (1);
    return Error::ok();
}
} // namespace ferrox_render::input
