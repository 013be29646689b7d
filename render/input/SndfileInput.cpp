#include "Bytes.h"
#include "InputReaders.h"
#include "Text.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrox_render::input
{
using Kind = Error::Kind;

namespace
{
/** Reads bytes at an offset of the file; false where the file ends first. */
bool readAt (int fd, juce::int64 offset, void* dest, size_t bytes)
{
    return ::pread (fd, dest, bytes, (off_t) offset) == (ssize_t) bytes;
}

/** Where the audio a file's header declares ends, counted in bytes from the file's start, for
    the containers that declare it in bytes (WAV, AIFF, W64, AU, CAF); -1 where the header
    declares no length (a placeholder, a length "to the end") or is not one of these. libsndfile
    reads such a file cut short as if it were complete, taking what it holds as the length; the
    count against the file's size finds it. */
juce::int64 declaredAudioEnd (int fd)
{
    uint8_t head[40] = {};
    if (! readAt (fd, 0, head, 12))
        return -1;
    const auto is = [&] (const uint8_t* p, const char* id) { return std::memcmp (p, id, 4) == 0; };
    // Chunks after a header of `start` bytes, each an id of idBytes, a size of sizeBytes (the
    // chunk's own header included in W64's), padded to `align`: the end of the one named `data`.
    const auto walk = [&] (juce::int64 start, int idBytes, int sizeBytes, bool big, bool sizeIncludesHeader, int align, const char* data) -> juce::int64 {
        for (auto at = start; readAt (fd, at, head, (size_t) (idBytes + sizeBytes));)
        {
            const auto* sizeField = head + idBytes;
            const auto size = sizeBytes == 8 ? (big ? bytes::be64 (sizeField) : bytes::le64 (sizeField)) : (big ? bytes::be32 (sizeField) : bytes::le32 (sizeField));
            const auto body = at + idBytes + sizeBytes;
            if (is (head, data))
                return DeclaredLength::isPlaceholder (size) || size == ~0ull ? -1 : body + (juce::int64) size - (sizeIncludesHeader ? idBytes + sizeBytes : 0);
            const auto length = (juce::int64) size - (sizeIncludesHeader ? idBytes + sizeBytes : 0);
            if (length < 0)
                return -1;
            at = body + ((length + align - 1) / align) * align;
        }
        return -1;
    };
    if (is (head, "RIFF") && is (head + 8, "WAVE"))
        return walk (12, 4, 4, false, false, 2, "data");
    if (is (head, "FORM") && (is (head + 8, "AIFF") || is (head + 8, "AIFC")))
        return walk (12, 4, 4, true, false, 2, "SSND");
    if (is (head, "riff") && readAt (fd, 0, head, 40) && is (head + 24, "wave"))
        return walk (40, 16, 8, false, true, 8, "data");
    if (is (head, "caff"))
        return walk (8, 4, 8, true, false, 1, "data");
    if (is (head, ".snd"))
    {
        const auto size = bytes::be32 (head + 8);
        return DeclaredLength::isPlaceholder (size) ? -1 : (juce::int64) bytes::be32 (head + 4) + (juce::int64) size;
    }
    return -1;
}

juce::int64 sizeOf (int fd)
{
    struct stat info {};
    return ::fstat (fd, &info) == 0 ? (juce::int64) info.st_size : -1;
}

class SndfileInput : public InterleavedInput
{
public:
    SndfileInput (SNDFILE* opened, const SF_INFO& info, const juce::String& name, bool cutShort, Metadata tagsOfItsOwn) : file (opened)
    {
        channels = info.channels;
        rate = (double) info.samplerate;
        displayName = name;
        // An Ogg stream without its last page has no length it can tell: it was cut short.
        lastPageMissing = info.frames == SF_COUNT_MAX;
        declaresMore = ! lastPageMissing && cutShort;
        expected = lastPageMissing || declaresMore ? -1 : (juce::int64) info.frames;

        // An Ogg file's comments and pictures, read here whole; for the rest, the tags libsndfile
        // reports, under their Vorbis comment names.
        meta = std::move (tagsOfItsOwn);
        if (! meta.isEmpty())
            return;
        static constexpr std::pair<int, const char*> tags[] = {
            { SF_STR_TITLE, "TITLE" },
            { SF_STR_ARTIST, "ARTIST" },
            { SF_STR_COPYRIGHT, "COPYRIGHT" },
            { SF_STR_COMMENT, "COMMENT" },
            { SF_STR_DATE, "DATE" },
            { SF_STR_GENRE, "GENRE" },
            { SF_STR_ALBUM, "ALBUM" },
            { SF_STR_TRACKNUMBER, "TRACKNUMBER" },
        };
        for (const auto& [id, field] : tags)
            if (const auto* value = sf_get_string (file, id); value != nullptr && *value != '\0')
                meta.comments.push_back ({ field, textOfBytes (value, std::strlen (value)) });
    }

    ~SndfileInput() override { sf_close (file); }

private:
    Error decode (float* interleaved, int maxFrames, int& frames) override
    {
        frames = (int) sf_readf_float (file, interleaved, maxFrames);
        if (sf_error (file) != SF_ERR_NO_ERROR)
            return Error::make (Kind::damaged, "cannot decode " + displayName + ": " + juce::String (sf_strerror (file)));
        return Error::ok();
    }

    Error verdictAtEnd() override
    {
        if (lastPageMissing)
            return Error::make (Kind::truncated, displayName + " is cut short: its stream has no last page, after " + juce::String (framesSoFar) + " frames");
        if (declaresMore)
            return Error::make (Kind::truncated, displayName + " is cut short: its header declares more audio than the file holds (" + juce::String (framesSoFar) + " frames)");
        return DeclaredLength::check (displayName, expected, framesSoFar);
    }

    SNDFILE* const file;
    bool lastPageMissing = false, declaresMore = false;
};
} // namespace

Error openSndfile (std::unique_ptr<ForwardStream> stream, const juce::String& name, std::unique_ptr<AudioInput>& result)
{
    // libsndfile tells its formats apart by their first bytes: a stream whose start it does not
    // know is not audio, however long it goes on.
    const auto recognised = [&] (int copy) {
        if (::lseek (copy, 0, SEEK_SET) != 0)
            return Error::ok();
        SF_INFO probed {};
        if (auto* file = sf_open_fd (copy, SFM_READ, &probed, SF_FALSE))
        {
            sf_close (file);
            return Error::ok();
        }
        return sf_error (nullptr) == SF_ERR_UNRECOGNISED_FORMAT ? notAudio (name) : Error::ok();
    };
    int fd = -1;
    if (auto error = descriptorFromStart (*stream, name, fd, recognised); error.failed())
        return error;
    stream.reset();

    SF_INFO info {};
    const auto declaredEnd = declaredAudioEnd (fd);
    const auto cutShort = declaredEnd > 0 && declaredEnd > sizeOf (fd);
    Metadata tags;
    readOggComments (fd, tags);
    auto* file = sf_open_fd (fd, SFM_READ, &info, SF_TRUE);
    if (file == nullptr)
    {
        const auto code = sf_error (nullptr);
        if (code == SF_ERR_UNRECOGNISED_FORMAT)
            return notAudio (name);
        return Error::make (Kind::damaged, "cannot decode " + name + ": it is damaged or cut short (libsndfile: " + juce::String (sf_error_number (code)).trimCharactersAtEnd (".") + ")");
    }
    if (auto error = checkChannelsAndRate (name, info.channels, (double) info.samplerate); error.failed())
    {
        sf_close (file);
        return error;
    }
    result = std::make_unique<SndfileInput> (file, info, name, cutShort, std::move (tags));
    return Error::ok();
}
} // namespace ferrox_render::input
