#include "Metadata.h"
#include "Bytes.h"
#include "Text.h"

namespace ferrox_render
{
namespace
{
/** The tags with a standard name in each container: a WAV's LIST/INFO, a FLAC's Vorbis
    comments, an AIFF's text chunks (the mapping ffmpeg and libsndfile use). */
const struct
{
    const char* comment;
    const char* info;
    const char* aiff; // nullptr: AIFF has no chunk for it
} commonTags[] = {
    { "TITLE", "INAM", "NAME" },
    { "ARTIST", "IART", "AUTH" },
    { "COPYRIGHT", "ICOP", "(c) " },
    { "COMMENT", "ICMT", "ANNO" },
    { "DATE", "ICRD", nullptr },
    { "GENRE", "IGNR", nullptr },
    { "ALBUM", "IPRD", nullptr },
    { "TRACKNUMBER", "ITRK", nullptr },
};

/** What names the program that wrote the input (a WAV's ISFT, a Vorbis comment's ENCODER):
    not carried into another container, whose own writer is the render. */
bool namesTheWriter (const juce::String& name)
{
    return name.equalsIgnoreCase ("ENCODER") || name == "ISFT";
}

/** Tags that describe the input's levels (ReplayGain's, Opus's R128 gains, iTunes' Sound
    Check): the render has levels of its own, which they would misstate. */
bool describesLevels (const juce::String& name)
{
    return name.startsWithIgnoreCase ("REPLAYGAIN_") || name.startsWithIgnoreCase ("R128_") || name.equalsIgnoreCase ("iTunNORM");
}

/** Vorbis comment that carries a WAV's speaker positions, as the flac tool writes it. */
constexpr const char* maskComment = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK";

/** A tag of the input: the Vorbis comment name it goes by (empty for one with none), whether
    every container has a name for it, and how the input names it. */
struct Tag
{
    juce::String field, sourceName, value;
    bool afterAudio = false, common = false;
};

bool isInfoList (const Metadata::Chunk& chunk)
{
    return chunk.id == "LIST" && chunk.body.getSize() >= 4 && std::memcmp (chunk.body.getData(), "INFO", 4) == 0;
}

/** The tags of a LIST/INFO chunk. */
void infoTags (const Metadata::Chunk& chunk, std::vector<Tag>& tags)
{
    const auto* p = static_cast<const uint8_t*> (chunk.body.getData());
    const auto size = chunk.body.getSize();
    for (size_t at = 4; at + 8 <= size;)
    {
        const auto id = juce::String (reinterpret_cast<const char*> (p + at), 4);
        const auto length = juce::jmin ((size_t) bytes::le32 (p + at + 4), size - at - 8);
        Tag tag { {}, "INFO tag " + id, textOfBytes (p + at + 8, length), chunk.afterAudio };
        for (const auto& t : commonTags)
            if (id == t.info)
            {
                tag.field = t.comment;
                tag.common = true;
            }
        if (! namesTheWriter (id))
            tags.push_back (tag);
        at += 8 + length + (length & 1);
    }
}

std::vector<Tag> tagsOf (const Metadata& m)
{
    std::vector<Tag> tags;
    for (const auto& [field, value] : m.comments)
    {
        Tag tag { field.toUpperCase(), "tag " + field, value, false };
        for (const auto& t : commonTags)
            if (field.equalsIgnoreCase (t.comment))
                tag.common = true;
        if (! field.equalsIgnoreCase (maskComment) && ! namesTheWriter (field) && ! describesLevels (field))
            tags.push_back (tag);
    }
    for (const auto& chunk : m.chunks)
    {
        if (isInfoList (chunk))
            infoTags (chunk, tags);
        for (const auto& t : commonTags)
            if (t.aiff != nullptr && m.container == Container::aiff && chunk.id == t.aiff)
                tags.push_back ({ t.comment, "'" + chunk.id + "' chunk", textOfBytes (chunk.body.getData(), chunk.body.getSize()), chunk.afterAudio, true });
    }
    return tags;
}

bool isTagChunk (const Metadata& m, const Metadata::Chunk& chunk)
{
    if (m.container == Container::wav)
        return isInfoList (chunk);
    for (const auto& t : commonTags)
        if (t.aiff != nullptr && chunk.id == t.aiff)
            return true;
    return false;
}

void appendText (juce::MemoryOutputStream& out, const juce::String& text, bool terminated)
{
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (terminated)
        out.writeByte (0);
}

/** A LIST/INFO chunk of the tags WAV has names for. */
Metadata::Chunk infoChunk (const std::vector<Tag>& tags)
{
    juce::MemoryOutputStream body;
    body.write ("INFO", 4);
    for (const auto& tag : tags)
        for (const auto& t : commonTags)
            if (tag.field == t.comment)
            {
                const auto bytes = tag.value.getNumBytesAsUTF8() + 1;
                body.write (t.info, 4);
                body.writeInt ((int) bytes);
                appendText (body, tag.value, true);
                if ((bytes & 1) != 0)
                    body.writeByte (0);
            }
    return { "LIST", body.getMemoryBlock(), false };
}

uint32_t maskOf (const Metadata& m)
{
    for (const auto& [field, value] : m.comments)
        if (field.equalsIgnoreCase (maskComment))
            return (uint32_t) value.fromFirstOccurrenceOf ("0x", false, true).getHexValue32();
    return m.channelMask;
}
} // namespace

juce::String Metadata::Chunk::name() const
{
    if (id == "LIST" && body.getSize() >= 4)
        return "the LIST/" + textOfBytes (body.getData(), 4).trim() + " chunk";
    return "the '" + id + "' chunk";
}

Metadata Metadata::carriedInto (Container to, int channels, juce::StringArray& notCarried) const
{
    Metadata out;
    out.container = to;
    notCarried.addArray (notKept);
    for (const auto& [field, value] : comments)
        if (describesLevels (field))
            notCarried.add ("the tag " + field + " (it describes the input's levels, not the render's)");
    const auto mask = maskOf (*this);
    const auto tags = tagsOf (*this);
    const auto sameContainer = to == container && (! chunks.empty() || to == Container::flac);

    // Chunks travel between files of their own container only; the tags among them are mapped.
    for (const auto& chunk : chunks)
    {
        if (sameContainer && to != Container::flac)
            out.chunks.push_back (chunk);
        else if (! isTagChunk (*this, chunk))
            notCarried.add (chunk.name());
    }

    if (to == Container::flac)
    {
        if (container == Container::flac)
            std::copy_if (comments.begin(), comments.end(), std::back_inserter (out.comments), [] (const auto& c) { return ! describesLevels (c.first); });
        else
            for (const auto& tag : tags)
            {
                if (tag.afterAudio)
                    notCarried.add ("the " + tag.sourceName + " (stored after the audio)");
                else if (tag.field.isNotEmpty())
                    out.comments.push_back ({ tag.field, tag.value });
                else
                    notCarried.add ("the " + tag.sourceName);
            }
        if (container == Container::flac)
            out.flacBlocks = flacBlocks;
        if (container != Container::flac && mask != 0 && mask != defaultMask (channels))
            out.comments.push_back ({ maskComment, "0x" + juce::String::toHexString ((int) mask).paddedLeft ('0', 4).toUpperCase() });
        out.pictures = pictures;
        return out;
    }

    for (const auto& block : flacBlocks)
        notCarried.add (block.name);
    for (const auto& picture : pictures)
        notCarried.add (picture.description.isNotEmpty() ? "the picture '" + picture.description + "'" : juce::String ("a picture"));
    if (! sameContainer)
    {
        std::vector<Tag> mapped;
        for (const auto& tag : tags)
        {
            auto fits = tag.common;
            for (const auto& t : commonTags)
                if (to == Container::aiff && tag.field == t.comment && t.aiff == nullptr)
                    fits = false;
            if (fits)
                mapped.push_back (tag);
            else
                notCarried.add ("the " + tag.sourceName);
        }
        if (to == Container::wav && ! mapped.empty())
            out.chunks.push_back (infoChunk (mapped));
        if (to == Container::aiff)
            for (const auto& tag : mapped)
                for (const auto& t : commonTags)
                    if (tag.field == t.comment)
                    {
                        juce::MemoryOutputStream text;
                        appendText (text, tag.value, false);
                        out.chunks.push_back ({ t.aiff, text.getMemoryBlock(), false });
                    }
    }

    if (mask != 0 && mask != defaultMask (channels))
    {
        if (to == Container::wav)
            out.channelMask = mask;
        else
            notCarried.add ("the channel mask 0x" + juce::String::toHexString ((int) mask).toUpperCase());
    }
    return out;
}
} // namespace ferrox_render
