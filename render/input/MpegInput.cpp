#include "InputReaders.h"

#include <mpg123.h>

#include <unistd.h>

namespace ferrox_render::input
{
using Kind = Error::Kind;

namespace
{
class MpegInput : public InterleavedInput
{
public:
    MpegInput (mpg123_handle* opened, int fd, const juce::String& name) : decoder (opened), descriptor (fd) { displayName = name; }

    ~MpegInput() override
    {
        mpg123_delete (decoder);
        ::close (descriptor);
    }

    /** Reads the format, and the length: the one the encoder's LAME (Info) header declares,
        else the frames counted by a scan of the whole stream, since libmpg123's own figure for
        a stream without one is an estimate from the file's size and its first frame's bitrate
        (which it calls accurate all the same). */
    Error start()
    {
        long sampleRate = 0;
        int channelCount = 0, encoding = 0;
        if (mpg123_getformat (decoder, &sampleRate, &channelCount, &encoding) != MPG123_OK)
            return Error::make (Kind::damaged, "cannot decode " + displayName + ": " + mpg123_strerror (decoder));
        if (auto error = checkChannelsAndRate (displayName, channelCount, (double) sampleRate); error.failed())
            return error;
        channels = channelCount;
        rate = (double) sampleRate;
        mpg123_format_none (decoder);
        mpg123_format (decoder, sampleRate, channelCount, MPG123_ENC_FLOAT_32);

        // The encoder's delay is known from a LAME header alone, which declares the length too.
        long delay = -1;
        double unused = 0.0;
        declared = mpg123_getstate (decoder, MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK && delay >= 0;
        if (! declared && mpg123_scan (decoder) != MPG123_OK)
            return Error::make (Kind::damaged, "cannot decode " + displayName + ": " + mpg123_strerror (decoder));
        const auto length = mpg123_length (decoder);
        expected = length >= 0 ? (juce::int64) length : -1;
        readId3Tags (descriptor, meta);
        return Error::ok();
    }

private:
    Error decode (float* interleaved, int maxFrames, int& frames) override
    {
        size_t bytes = 0;
        const auto result = mpg123_read (decoder, interleaved, (size_t) maxFrames * (size_t) channels * sizeof (float), &bytes);
        if (result == MPG123_NEW_FORMAT)
            return Error::make (Kind::damaged, "cannot decode " + displayName + ": its sample rate or channels change after " + juce::String (framesSoFar) + " frames");
        if (result != MPG123_OK && result != MPG123_DONE)
            return Error::make (Kind::damaged, "cannot decode " + displayName + " after " + juce::String (framesSoFar) + " frames: " + mpg123_strerror (decoder));
        frames = (int) (bytes / sizeof (float) / (size_t) channels);
        return Error::ok();
    }

    /** A header's length that the stream does not reach: the file was cut short. A counted one
        the decoder did not reach: its last frames are damaged. */
    Error verdictAtEnd() override
    {
        // libmpg123 stops where a second file's header begins (it stitches no streams together):
        // what is left is another file's audio.
        uint8_t next[4] = {};
        if (const auto at = mpg123_tell_stream (decoder); at >= 0 && ::pread (descriptor, next, 4, (off_t) at) == 4)
            if (const auto format = formatOfFileStartingWith (next, 4); format.isNotEmpty())
                return anotherFileFollows (displayName, format, (juce::int64) at);
        if (framesSoFar < expected && declared)
            return DeclaredLength::check (displayName, expected, framesSoFar);
        if (framesSoFar < expected)
            return Error::make (Kind::damaged, "cannot decode " + displayName + ": it holds " + juce::String (expected) + " frames, and only " + juce::String (framesSoFar) + " decode");
        return DeclaredLength::check (displayName, -1, framesSoFar);
    }

    mpg123_handle* const decoder;
    const int descriptor;
    bool declared = false;
};
} // namespace

Error openMpeg (std::unique_ptr<ForwardStream> stream, const juce::String& name, std::unique_ptr<AudioInput>& result)
{
    int fd = -1;
    if (auto error = descriptorFromStart (*stream, name, fd); error.failed())
        return error;
    stream.reset();

    // As libsndfile asks it: gapless (the encoder's delay and padding taken off, as the LAME
    // header says), no resampling, no stream stitched from several files, float samples.
    auto* decoder = mpg123_new (nullptr, nullptr);
    if (decoder == nullptr)
    {
        ::close (fd);
        return Error::make (Kind::io, "cannot decode " + name + ": libmpg123 did not start");
    }
    mpg123_param (decoder, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT | MPG123_NO_FRANKENSTEIN, 0.0);
    mpg123_param (decoder, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
    if (mpg123_open_fd (decoder, fd) != MPG123_OK)
    {
        const auto error = Error::make (Kind::damaged, "cannot decode " + name + ": " + mpg123_strerror (decoder));
        mpg123_delete (decoder);
        ::close (fd);
        return error;
    }
    auto input = std::make_unique<MpegInput> (decoder, fd, name);
    if (auto error = input->start(); error.failed())
        return error;
    result = std::move (input);
    return Error::ok();
}
} // namespace ferrox_render::input
