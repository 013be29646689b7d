/*
 * Gathers the comment packet of an Ogg file's first stream and parses it into comments and
 * pictures. All reads use pread, so the descriptor's own position is left where it was.
 * commentPacket joins the lacing segments of that stream's second packet. readOggComments checks
 * for a Vorbis or Opus signature, skips the vendor string and splits each entry at its first '='.
 * pictureOf decodes METADATA_BLOCK_PICTURE values, and meta changes only when the whole packet
 * parses.
 */
#include "Bytes.h"
#include "InputReaders.h"
#include "Text.h"

#include <unistd.h>

namespace ferrox_render::input
{
namespace
{
/** The second packet of an Ogg file's first stream, where Vorbis and Opus keep their comments,
    put together from the pages' segments; false when the file ends first or the packet passes
    `largest` bytes. */
bool commentPacket (int fd, size_t largest, std::vector<uint8_t>& packet)
{
    // The first page's serial picks the stream, and pages of other serials that are interleaved
    // with it are passed over.
    uint32_t serial = 0;
    // Counts the packets of that stream completed so far. Segments are copied only while it is 1,
    // that is, during the second packet.
    int finished = 0;
    for (off_t page = 0;;)
    {
        uint8_t header[27 + 255];
        if (::pread (fd, header, 27, page) != 27 || std::memcmp (header, "OggS", 4) != 0)
            return false;
        const auto segments = header[26];
        if (::pread (fd, header + 27, segments, page + 27) != segments)
            return false;
        if (page == 0)
            serial = bytes::le32 (header + 14);
        // Segment data starts right after the lacing table, where each byte is one segment's
        // length.
        auto at = page + 27 + segments;
        for (int s = 0; s < segments; ++s)
        {
            const auto size = header[27 + s];
            if (bytes::le32 (header + 14) == serial && finished == 1)
            {
                const auto old = packet.size();
                packet.resize (old + size);
                // The size is checked before the read, so a packet that grows past largest stops
                // without its bytes being read.
                if (packet.size() > largest || ::pread (fd, packet.data() + old, size, at) != size)
                    return false;
            }
            at += size;
            // A segment under 255 bytes ends a packet: lacing 255, 255, 10 makes one packet of 520
            // bytes. That packet may carry on across pages, since finished moves only here.
            if (bytes::le32 (header + 14) == serial && size < 255 && ++finished == 2)
                return true;
        }
        // The next page begins right after this page's last segment.
        page = at;
    }
}

/** A FLAC picture block, as METADATA_BLOCK_PICTURE carries it in base64. */
bool pictureOf (const juce::String& base64, Metadata::Picture& picture)
{
    juce::MemoryOutputStream decoded;
    if (! juce::Base64::convertFromBase64 (decoded, base64))
        return false;
    const auto* p = static_cast<const uint8_t*> (decoded.getData());
    const auto size = decoded.getDataSize();
    size_t at = 0;
    const auto word = [&] (uint32_t& v) {
        if (at + 4 > size)
            return false;
        v = bytes::be32 (p + at);
        at += 4;
        return true;
    };
    const auto text = [&] (juce::String& s) {
        uint32_t length = 0;
        // The length is checked against what remains, size - at, which cannot wrap because at
        // never passes size; at + length could.
        if (! word (length) || length > size - at)
            return false;
        s = textOfBytes (p + at, length);
        at += length;
        return true;
    };
    uint32_t dataLength = 0;
    // The fields are read in a FLAC picture block's order, all big-endian: type, MIME text,
    // description, width, height, depth, colours, then the data's length.
    if (! word (picture.type) || ! text (picture.mimeType) || ! text (picture.description) || ! word (picture.width) || ! word (picture.height)
        || ! word (picture.depth) || ! word (picture.colours) || ! word (dataLength) || dataLength > size - at)
        return false;
    picture.data = juce::MemoryBlock (p + at, dataLength);
    return true;
}
} // namespace

bool readOggComments (int fd, Metadata& meta)
{
    std::vector<uint8_t> packet;
    if (! commentPacket (fd, Metadata::largestChunk, packet))
        return false;
    // Vorbis's comment header, or Opus's: a signature, the vendor, then the count of comments.
    size_t at = packet.size() >= 7 && std::memcmp (packet.data(), "\3vorbis", 7) == 0 ? 7
        : packet.size() >= 8 && std::memcmp (packet.data(), "OpusTags", 8) == 0       ? 8
                                                                                      : 0;
    // An at of 0 marks an unrecognised signature, so every read fails and the packet is refused.
    const auto word = [&] (uint32_t& v) {
        if (at == 0 || at + 4 > packet.size())
            return false;
        v = bytes::le32 (packet.data() + at);
        at += 4;
        return true;
    };
    uint32_t vendor = 0, count = 0;
    // The vendor string's length is checked against what remains, then the string is skipped
    // unread.
    if (! word (vendor) || vendor > packet.size() - at)
        return false;
    at += vendor;
    if (! word (count))
        return false;

    // Entries collect here and replace meta only once every one has parsed, so a malformed packet
    // leaves the caller's meta as it was.
    Metadata found;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t length = 0;
        if (! word (length) || length > packet.size() - at)
            return false;
        const auto entry = textOfBytes (packet.data() + at, length);
        at += length;
        // An entry with no '=' keeps the whole text as its field and gets an empty value.
        const auto field = entry.upToFirstOccurrenceOf ("=", false, false), value = entry.fromFirstOccurrenceOf ("=", false, false);
        Metadata::Picture picture;
        if (! field.equalsIgnoreCase ("METADATA_BLOCK_PICTURE"))
            found.comments.push_back ({ field, value });
        else if (pictureOf (value, picture))
            found.pictures.push_back (std::move (picture));
        else
            found.notKept.add ("a picture it could not read");
    }
    meta = std::move (found);
    return true;
}
} // namespace ferrox_render::input
