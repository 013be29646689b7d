/*
 * Decodes audio through libsndfile as an AudioInput. openSndfile gets a file descriptor from the
 * stream, opens it, checks its channels and rate, and hands the open SNDFILE to a SndfileInput,
 * which owns it and closes it on destruction. Each read deinterleaves libsndfile's frames into
 * per-channel buffers. The first read that returns no frames ends the input and reports a
 * cut-short stream or checks the declared length.
 */
#include "InputReaders.h"
#include "Text.h"

#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

namespace ferrox_render::input
{
using Kind = Error::Kind;

namespace
{
/** libsndfile says in its log when a header declares more than the file holds, which it then
    reads as the length (a W64 or an AU cut short would otherwise read as complete). */
bool headerDeclaresMore (SNDFILE* file)
{
    // Zeroed, so the buffer reads as an empty string when no log is copied into it.
    char log[8192] = {};
    sf_command (file, SFC_GET_LOG_INFO, log, sizeof (log));
    return std::strstr (log, "should be") != nullptr;
}

class SndfileInput : public AudioInput
{
public:
    SndfileInput (SNDFILE* opened, const SF_INFO& info, const juce::String& name) : file (opened)
    {
        channels = info.channels;
        rate = (double) info.samplerate;
        displayName = name;
        // An Ogg stream without its last page has no length it can tell: it was cut short.
        lastPageMissing = info.frames == SF_COUNT_MAX;
        declaresMore = ! lastPageMissing && headerDeclaresMore (file);
        // -1 when the header's count is not to be trusted; read reports both of those cases itself
        // before the length check.
        expected = lastPageMissing || declaresMore ? -1 : (juce::int64) info.frames;

        // The tags libsndfile reports, under their Vorbis comment names.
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
        // Tags libsndfile lacks (null) or holds empty are skipped.
        for (const auto& [id, field] : tags)
            if (const auto* value = sf_get_string (file, id); value != nullptr && *value != '\0')
                meta.comments.push_back ({ field, textOfBytes (value, std::strlen (value)) });
    }

    ~SndfileInput() override { sf_close (file); }

    Error read (float* const* dest, int maxFrames, int& framesRead) override
    {
        // Once ended, further reads return no frames and no error, so a truncation is reported
        // only once.
        framesRead = 0;
        if (ended)
            return Error::ok();
        // Scratch space for one call, frames times channels floats, reused from call to call.
        interleaved.resize ((size_t) maxFrames * (size_t) channels);
        const auto got = (int) sf_readf_float (file, interleaved.data(), maxFrames);
        if (sf_error (file) != SF_ERR_NO_ERROR)
            return Error::make (Kind::damaged, "cannot decode " + displayName + ": " + juce::String (sf_strerror (file)));
        const auto* sample = interleaved.data();
        // sample walks the interleaved block in order: for stereo, the element at 2 × frame + ch
        // goes to dest[ch][frame].
        for (int frame = 0; frame < got; ++frame)
            for (int ch = 0; ch < channels; ++ch, ++sample)
            {
                nonFinite += std::isfinite (*sample) ? 0 : 1;
                dest[ch][frame] = *sample;
            }
        framesSoFar += got;
        framesRead = got;
        if (got > 0)
            return Error::ok();

        // A read of zero frames is taken as the end of the audio.
        ended = true;
        if (lastPageMissing)
            return Error::make (Kind::truncated, displayName + " is cut short: its stream has no last page, after " + juce::String (framesSoFar) + " frames");
        if (declaresMore)
            return Error::make (Kind::truncated, displayName + " is cut short: its header declares more audio than the file holds (" + juce::String (framesSoFar) + " frames)");
        return DeclaredLength::check (displayName, expected, framesSoFar);
    }

private:
    SNDFILE* const file;
    bool lastPageMissing = false, declaresMore = false, ended = false;
    juce::int64 framesSoFar = 0;
    std::vector<float> interleaved;
};
} // namespace

Error openSndfile (std::unique_ptr<ForwardStream> stream, const juce::String& name, std::unique_ptr<AudioInput>& result)
{
    // Stays -1 unless descriptorFromStart opened one, so the close below runs only for a real
    // descriptor.
    int fd = -1;
    if (auto error = descriptorFromStart (*stream, name, fd); error.failed())
    {
        if (fd >= 0)
            ::close (fd);
        return error;
    }
    // The stream is no longer needed once the descriptor is in hand.
    stream.reset();

    SF_INFO info {};
    // SF_TRUE makes sf_close close the descriptor as well, so no later path closes fd itself.
    auto* file = sf_open_fd (fd, SFM_READ, &info, SF_TRUE);
    if (file == nullptr)
    {
        // With a null handle, sf_error reports why the last open failed.
        const auto code = sf_error (nullptr);
        if (code == SF_ERR_UNRECOGNISED_FORMAT)
            return notAudio (name);
        // The trailing full stop of libsndfile's message is trimmed so the closing parenthesis
        // follows the text directly.
        return Error::make (Kind::damaged, "cannot decode " + name + ": it is damaged or cut short (libsndfile: " + juce::String (sf_error_number (code)).trimCharactersAtEnd (".") + ")");
    }
    if (auto error = checkChannelsAndRate (name, info.channels, (double) info.samplerate); error.failed())
    {
        // Closing here also closes fd.
        sf_close (file);
        return error;
    }
    result = std::make_unique<SndfileInput> (file, info, name);
    return Error::ok();
}
} // namespace ferrox_render::input
