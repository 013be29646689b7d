#pragma once

#include "Bytes.h"
#include "InputReaders.h"

/** What the chunked containers (WAV's RIFF and RF64, AIFF's IFF) share: chunk headers, and the chunks a render carries. */
namespace ferrox_render::input
{
using bytes::be16;
using bytes::be32;
using bytes::le16;
using bytes::le32;
using bytes::le64;

/** A chunk's id and size as WAV (little-endian) and AIFF (big-endian) store them. */
struct ChunkHeader
{
    char id[4] {};
    uint32_t size = 0;

    bool is (const char* name) const noexcept { return std::memcmp (id, name, 4) == 0; }

    /** Reads the next one; false at the end of the input. */
    bool readFrom (juce::InputStream& stream, bool bigEndian);

    /** Skips what follows the header, with its pad byte; false when the input ends first. */
    bool skipBody (juce::InputStream& stream) const;

    /** Reads what follows the header, skipping its pad byte; false when the input ends first. */
    bool readBody (juce::InputStream& stream, juce::MemoryBlock& body) const;

    /** True when the id is four characters a chunk id can have (letters, digits, space, '_'),
        as in "LIST", "cue " or "bext": how an empty data chunk is told from audio after it. */
    bool hasChunkId() const noexcept;

    /** True when the id is four printable ASCII characters, as every chunk a writer means is
        ("(c) " among them): what metadata keeps. */
    bool hasPrintableId() const noexcept;
};

/** Keeps a chunk that is not part of the samples' description in metadata, as a render
    carries it; one too large to keep is skipped and named in metadata.notKept. False when the
    input ends inside it. */
bool keepChunk (juce::InputStream& stream, const ChunkHeader& chunk, bool afterAudio, Metadata& metadata);

/** Reads a format-describing chunk whole (at most 1024 bytes), with its pad byte. */
Error readHeaderChunk (juce::InputStream& stream, const juce::String& name, const ChunkHeader& chunk, uint32_t minimum,
                       juce::HeapBlock<uint8_t>& dest, const char* what);
} // namespace ferrox_render::input
