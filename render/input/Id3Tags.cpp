// An MP3's ID3v2 tag through TagLib, which reads every version (2.2 to 2.4), unsynchronisation
// and every frame, where libmpg123's reader exposes a few kinds and cut an unsynchronised
// tag's pictures short.
#include "InputReaders.h"
#include "Bytes.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <unistd.h>

namespace ferrox_render::input
{
namespace
{
// Converts TagLib's string to UTF-8 (toCString with true) and builds the JUCE string from those
// bytes, so text in any ID3 encoding arrives intact.
juce::String textOf (const TagLib::String& s)
{
    return juce::String::fromUTF8 (s.toCString (true));
}

/** ID3v2 text frames under the names Vorbis comments (and ffmpeg) give them. TagLib reads an
    ID3v2.3 tag's TYER and TORY as 2.4's TDRC and TDOR. */
const std::pair<const char*, const char*> id3Names[] = {
    { "TIT2", "TITLE" },
    { "TPE1", "ARTIST" },
    { "TALB", "ALBUM" },
    { "TPE2", "ALBUMARTIST" },
    { "TCOM", "COMPOSER" },
    { "TCON", "GENRE" },
    { "TRCK", "TRACKNUMBER" },
    { "TPOS", "DISCNUMBER" },
    { "TYER", "DATE" },
    { "TDRC", "DATE" },
    { "TCOP", "COPYRIGHT" },
    { "TPUB", "ORGANIZATION" },
    { "TENC", "ENCODEDBY" },
    { "TSRC", "ISRC" },
    { "TBPM", "BPM" },
    { "TIT1", "GROUPING" },
    { "TIT3", "SUBTITLE" },
    { "TEXT", "LYRICIST" },
    { "TPE3", "CONDUCTOR" },
    { "TPE4", "REMIXER" },
    { "TLAN", "LANGUAGE" },
    { "TKEY", "KEY" },
    { "TMOO", "MOOD" },
    { "TSSE", "ENCODER" },
    { "TSOA", "ALBUMSORT" },
    { "TSOP", "ARTISTSORT" },
    { "TSOT", "TITLESORT" },
    { "TDOR", "ORIGINALDATE" },
};

/** A chapter's start as the CHAPTERnnn comments players read give it: HH:MM:SS.mmm. */
juce::String timeOf (unsigned int milliseconds)
{
    // Each field is taken from the full count by division and remainder, e.g. 3723004 ms gives
    // 01:02:03.004; a chapter past 99 hours simply gets a wider hour field.
    return juce::String::formatted ("%02u:%02u:%02u.%03u", milliseconds / 3600000, milliseconds / 60000 % 60, milliseconds / 1000 % 60, milliseconds % 1000);
}

/** The chapters (CHAP frames) as CHAPTER001, CHAPTER001NAME... in the order they start. */
void keepChapters (std::vector<const TagLib::ID3v2::ChapterFrame*> chapters, Metadata& meta)
{
    // stable_sort keeps chapters that start at the same time in the order the tag lists them.
    std::stable_sort (chapters.begin(), chapters.end(), [] (const auto* a, const auto* b) { return a->startTime() < b->startTime(); });
    int number = 0;
    for (const auto* chapter : chapters)
    {
        // The counter starts at 1, so the first key is CHAPTER001; padding only widens to three
        // digits, so the thousandth is CHAPTER1000.
        const auto key = "CHAPTER" + juce::String (++number).paddedLeft ('0', 3);
        meta.comments.push_back ({ key, timeOf (chapter->startTime()) });
        // Every TIT2 embedded in the chapter adds its own NAME entry under the same key; a chapter
        // without one gets only its start time.
        for (const auto* embedded : chapter->embeddedFrameList ("TIT2"))
            meta.comments.push_back ({ key + "NAME", textOf (embedded->toString()) });
    }
}
} // namespace

void readId3Tags (int fd, Metadata& meta)
{
    uint8_t header[10];
    // pread reads at an explicit offset and leaves the descriptor's own position alone, so a
    // decoder sharing fd is not disturbed; anything not starting with "ID3" has no tag to read.
    if (::pread (fd, header, 10, 0) != 10 || std::memcmp (header, "ID3", 3) != 0)
        return;
    // The size is syncsafe, 7 bits a byte, e.g. bytes 00 00 02 01 give 2 << 7 | 1 = 257; it
    // excludes the 10-byte header.
    const auto size = ((size_t) (header[6] & 0x7f) << 21) | ((size_t) (header[7] & 0x7f) << 14) | ((size_t) (header[8] & 0x7f) << 7) | (header[9] & 0x7f);
    // Flag 0x10 of byte 5 announces a 10-byte footer after the tag.
    const auto whole = 10 + size + ((header[5] & 0x10) != 0 ? 10 : 0);
    if (whole > Metadata::largestChunk)
    {
        // The shift rounds down, so a tag of 1.5 MiB is reported as 1 MiB.
        meta.notKept.add ("the ID3 tag (" + juce::String ((juce::int64) (whole >> 20)) + " MiB)");
        return;
    }
    // The buffer holds exactly the tag and no audio, so TagLib parses only these bytes.
    TagLib::ByteVector bytes ((unsigned int) whole, 0);
    if (::pread (fd, bytes.data(), whole, 0) != (ssize_t) whole)
        return;
    TagLib::ByteVectorStream stream (bytes);
    // The final false skips audio properties, which this tag-only stream could not give.
    TagLib::MPEG::File file (&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    // Null means TagLib found no usable ID3v2 tag in the bytes, and nothing is added to meta.
    const auto* tag = file.ID3v2Tag();
    if (tag == nullptr)
        return;

    std::vector<const TagLib::ID3v2::ChapterFrame*> chapters;
    for (const auto* frame : tag->frameList())
    {
        const auto id = juce::String (frame->frameID().data(), (size_t) frame->frameID().size());
        const auto* name = std::find_if (std::begin (id3Names), std::end (id3Names), [&] (const auto& n) { return id == n.first; });
        // TXXX frames are keyed by their own description in upper case; only the field after the
        // description is kept, and an empty value is kept when there is none.
        if (const auto* user = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame*> (frame))
        {
            const auto fields = user->fieldList();
            meta.comments.push_back ({ textOf (user->description()).toUpperCase(), fields.size() > 1 ? textOf (fields[1]) : juce::String() });
        }
        else if (name != std::end (id3Names))
        {
            // Table names win over the frame kinds tested below; TYER and TDRC both land as DATE.
            meta.comments.push_back ({ name->second, textOf (frame->toString()) });
        }
        else if (const auto* comment = dynamic_cast<const TagLib::ID3v2::CommentsFrame*> (frame))
        {
            // iTunes keeps its loudness and gapless figures as comments with these descriptions.
            const auto description = textOf (comment->description());
            // Only the description's prefix is tested; every other COMM frame becomes COMMENT
            // whatever its description or language.
            if (description.startsWith ("iTun"))
                meta.notKept.add ("the ID3 comment " + description + " (it describes the input's levels or encoding)");
            else
                meta.comments.push_back ({ "COMMENT", textOf (comment->text()) });
        }
        else if (const auto* lyrics = dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame*> (frame))
        {
            meta.comments.push_back ({ "LYRICS", textOf (lyrics->text()) });
        }
        else if (const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*> (frame))
        {
            Metadata::Picture kept;
            // The APIC picture type number is kept as is.
            kept.type = (uint32_t) picture->type();
            kept.mimeType = textOf (picture->mimeType());
            kept.description = textOf (picture->description());
            kept.data.append (picture->picture().data(), picture->picture().size());
            meta.pictures.push_back (std::move (kept));
        }
        else if (const auto* chapter = dynamic_cast<const TagLib::ID3v2::ChapterFrame*> (frame))
        {
            // Chapters are held until the loop ends so they can be sorted by start; they are added
            // after every other comment.
            chapters.push_back (chapter);
        }
        else if (id != "CTOC" || tag->frameList ("CHAP").isEmpty()) // a table of the chapters above
        {
            meta.notKept.add ("the ID3 frame " + id);
        }
    }
    // The chapter pointers belong to the tag inside file, so they must be used before file goes
    // out of scope here.
    keepChapters (std::move (chapters), meta);
}
} // namespace ferrox_render::input
