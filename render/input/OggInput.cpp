#include "InputReaders.h"

#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include <sys/stat.h>
#include <unistd.h>

// Ogg Vorbis and Opus, read by the libraries made for them. An Ogg file may be a chain of
// streams one after another (`cat a.ogg b.ogg`, a streaming recorder, oggCat): every link is
// audio of the take, so every link renders, and a chain whose links differ in rate or channels,
// which one render cannot hold, is refused naming the link.
namespace ferrox_render::input
{
using Kind = Error::Kind;

namespace
{
/** Whether the file ends with a whole page that closes a stream, as every finished Ogg file
    does: one cut short (a recorder that crashed, a download that broke off) does not. */
bool endsWithLastPage (int fd)
{
    struct stat info {};
    if (::fstat (fd, &info) != 0 || info.st_size < 27)
        return false;
    // A page is at most 27 + 255 + 255 * 255 bytes.
    const auto tailBytes = (size_t) juce::jmin<off_t> (info.st_size, 27 + 255 + 255 * 255);
    std::vector<uint8_t> tail (tailBytes);
    if (::pread (fd, tail.data(), tailBytes, info.st_size - (off_t) tailBytes) != (ssize_t) tailBytes)
        return false;
    for (auto at = (ptrdiff_t) tailBytes - 27; at >= 0; --at)
    {
        const auto* page = tail.data() + at;
        if (std::memcmp (page, "OggS", 4) != 0 || page[4] != 0 || (size_t) at + 27 + page[26] > tailBytes)
            continue;
        size_t body = 0;
        for (int s = 0; s < page[26]; ++s)
            body += page[27 + s];
        if ((size_t) at + 27 + page[26] + body == tailBytes)
            return (page[5] & 0x04) != 0; // the end-of-stream flag
    }
    return false;
}

/** What the first packet of the file's first stream says it is. */
enum class Codec
{
    vorbis,
    opus,
    other
};

Codec codecOf (int fd)
{
    uint8_t page[27 + 255 + 8] = {};
    if (::pread (fd, page, 27, 0) != 27 || ::pread (fd, page + 27, (size_t) page[26] + 8, 27) != (ssize_t) page[26] + 8)
        return Codec::other;
    const auto* packet = page + 27 + page[26];
    if (std::memcmp (packet, "\x01vorbis", 7) == 0)
        return Codec::vorbis;
    if (std::memcmp (packet, "OpusHead", 8) == 0)
        return Codec::opus;
    return Codec::other;
}

/** The libraries read through these, from the descriptor's own position: both take it over. */
struct Descriptor
{
    static size_t read (void* dest, size_t size, size_t count, void* fd) { return (size_t) juce::jmax<ssize_t> (0, ::read ((int) (intptr_t) fd, dest, size * count)) / size; }
    static int seek (void* fd, ogg_int64_t offset, int whence) { return ::lseek ((int) (intptr_t) fd, (off_t) offset, whence) < 0 ? -1 : 0; }
    static long tell (void* fd) { return (long) ::lseek ((int) (intptr_t) fd, 0, SEEK_CUR); }
    static int close (void* fd) { return ::close ((int) (intptr_t) fd); }

    static int readOpus (void* fd, unsigned char* dest, int bytes) { return (int) juce::jmax<ssize_t> (-1, ::read ((int) (intptr_t) fd, dest, (size_t) bytes)); }
    static opus_int64 tellOpus (void* fd) { return (opus_int64)::lseek ((int) (intptr_t) fd, 0, SEEK_CUR); }
    static int seekOpus (void* fd, opus_int64 offset, int whence) { return seek (fd, (ogg_int64_t) offset, whence); }
};

juce::String secondsText (double seconds) { return juce::String (seconds, 1) + " s"; }

juce::String channelsText (int channels) { return juce::String (channels) + (channels == 1 ? " channel" : " channels"); }

/** Whether a later link's comments say anything the first link's do not (a streaming
    recorder's next title): those are not carried. The same tags in every link (an encoder's
    name, an album) are. */
template <typename Comments> // vorbis_comment, OpusTags: the same fields
bool saysMore (const Comments* link, const Comments* first)
{
    if (link == nullptr)
        return false;
    for (int i = 0; i < link->comments; ++i)
    {
        const std::string_view comment (link->user_comments[i], (size_t) link->comment_lengths[i]);
        auto found = false;
        for (int j = 0; first != nullptr && j < first->comments && ! found; ++j)
            found = comment == std::string_view (first->user_comments[j], (size_t) first->comment_lengths[j]);
        if (! found)
            return true;
    }
    return false;
}

/** The shape every link must share with the first; the error names the first that does not. */
Error checkLinks (const juce::String& name, int links, const std::function<void (int, int&, double&, double&)>& linkAt)
{
    int firstChannels = 0;
    double firstRate = 0.0, start = 0.0;
    for (int link = 0; link < links; ++link)
    {
        int channels = 0;
        double rate = 0.0, seconds = 0.0;
        linkAt (link, channels, rate, seconds);
        if (link == 0)
        {
            if (auto error = checkChannelsAndRate (name, channels, rate); error.failed())
                return error;
            firstChannels = channels;
            firstRate = rate;
        }
        else if (channels != firstChannels || rate != firstRate)
        {
            return Error::make (Kind::channels, name + " is a chain of " + juce::String (links) + " Ogg streams whose link " + juce::String (link + 1) + " (from " + secondsText (start) + ") has " + channelsText (channels) + " at " + juce::String (rate) + " Hz, where the first has " + juce::String (firstChannels) + " at " + juce::String (firstRate) + " Hz: one render holds one shape; split the links apart (oggSplit) and render each");
        }
        start += seconds;
    }
    return Error::ok();
}

/** What both readers share: what the input says of itself once the links are known, and the
    verdict at the end, by the file's last page and the length the links' positions declare. */
class OggInput : public InterleavedInput
{
protected:
    explicit OggInput (const juce::String& name) { displayName = name; }

    /** The input as its links describe it: channels and rate the first's (the others share them),
        the length theirs together when the file ends as a finished one does. */
    void describe (int linkChannels, double linkRate, bool whole, juce::int64 declared, int links, bool laterLinksTagged, Metadata tags)
    {
        channels = linkChannels;
        rate = linkRate;
        complete = whole;
        expected = whole ? declared : -1;
        meta = std::move (tags);
        if (laterLinksTagged)
            meta.notKept.add ("the comments of its later links (" + juce::String (links - 1) + " after the first) that the first does not have");
    }

    Error verdictAtEnd() override
    {
        if (! complete)
            return Error::make (Kind::truncated, displayName + " is cut short: its stream has no last page, after " + juce::String (framesSoFar) + " frames");
        return DeclaredLength::check (displayName, expected, framesSoFar);
    }

    Error damaged (int code) const
    {
        return Error::make (Kind::damaged, "cannot decode " + displayName + ": its stream is damaged after " + juce::String (framesSoFar) + " frames (error " + juce::String (code) + ")");
    }

private:
    bool complete = false;
};

class VorbisInput final : public OggInput
{
public:
    /** Takes fd over, open or not. */
    static Error open (int fd, const juce::String& name, Metadata tags, std::unique_ptr<AudioInput>& result)
    {
        // Made first: the library's state points into itself, so it lives where it is opened.
        std::unique_ptr<VorbisInput> input (new VorbisInput (name));
        auto& vf = input->file;
        const ov_callbacks callbacks { Descriptor::read, Descriptor::seek, Descriptor::close, Descriptor::tell };
        if (const auto code = ov_open_callbacks ((void*) (intptr_t) fd, &vf, nullptr, 0, callbacks); code != 0)
        {
            ::close (fd);
            return Error::make (Kind::damaged, "cannot decode " + name + ": its Vorbis stream is damaged or cut short (error " + juce::String (code) + ")");
        }
        input->opened = true;
        const auto links = (int) ov_streams (&vf);
        if (auto error = checkLinks (name, links, [&] (int link, int& channels, double& rate, double& seconds) {
                const auto* info = ov_info (&vf, link);
                channels = info != nullptr ? info->channels : 0;
                rate = info != nullptr ? (double) info->rate : 0.0;
                seconds = ov_time_total (&vf, link);
            });
            error.failed())
            return error;
        auto laterTagged = false;
        for (int link = 1; link < links; ++link)
            laterTagged = laterTagged || saysMore (ov_comment (&vf, link), ov_comment (&vf, 0));
        input->describe (ov_info (&vf, 0)->channels, (double) ov_info (&vf, 0)->rate, endsWithLastPage (fd), (juce::int64) ov_pcm_total (&vf, -1), links, laterTagged, std::move (tags));
        result = std::move (input);
        return Error::ok();
    }

    ~VorbisInput() override
    {
        if (opened)
            ov_clear (&file);
    }

private:
    explicit VorbisInput (const juce::String& name) : OggInput (name) {}

    Error decode (float* interleaved, int maxFrames, int& frames) override
    {
        float** pcm = nullptr;
        int link = 0;
        const auto got = ov_read_float (&file, &pcm, maxFrames, &link);
        frames = 0;
        if (got < 0)
            return damaged ((int) got);
        for (long i = 0; i < got; ++i)
            for (int ch = 0; ch < channels; ++ch)
                *interleaved++ = pcm[ch][i];
        frames = (int) got;
        return Error::ok();
    }

    OggVorbis_File file {};
    bool opened = false;
};

class OpusInput final : public OggInput
{
public:
    /** Takes fd over, open or not. */
    static Error open (int fd, const juce::String& name, Metadata tags, std::unique_ptr<AudioInput>& result)
    {
        const OpusFileCallbacks callbacks { Descriptor::readOpus, Descriptor::seekOpus, Descriptor::tellOpus, Descriptor::close };
        int code = 0;
        auto* file = op_open_callbacks ((void*) (intptr_t) fd, &callbacks, nullptr, 0, &code);
        if (file == nullptr)
        {
            ::close (fd);
            return Error::make (Kind::damaged, "cannot decode " + name + ": its Opus stream is damaged or cut short (error " + juce::String (code) + ")");
        }
        std::unique_ptr<OpusInput> input (new OpusInput (file, name));
        const auto links = op_link_count (file);
        // Opus decodes every link at 48 kHz, whatever rate its source had.
        if (auto error = checkLinks (name, links, [&] (int link, int& channels, double& rate, double& seconds) {
                channels = op_channel_count (file, link);
                rate = 48000.0;
                seconds = (double) op_pcm_total (file, link) / 48000.0;
            });
            error.failed())
            return error;
        auto laterTagged = false;
        for (int link = 1; link < links; ++link)
            laterTagged = laterTagged || saysMore (op_tags (file, link), op_tags (file, 0));
        input->describe (op_channel_count (file, 0), 48000.0, endsWithLastPage (fd), (juce::int64) op_pcm_total (file, -1), links, laterTagged, std::move (tags));
        result = std::move (input);
        return Error::ok();
    }

    ~OpusInput() override { op_free (file); }

private:
    OpusInput (OggOpusFile* opened, const juce::String& name) : OggInput (name), file (opened) {}

    Error decode (float* interleaved, int maxFrames, int& frames) override
    {
        const auto got = op_read_float (file, interleaved, maxFrames * channels, nullptr);
        frames = juce::jmax (0, got);
        return got < 0 ? damaged (got) : Error::ok();
    }

    OggOpusFile* const file;
};
} // namespace

Error openOgg (std::unique_ptr<ForwardStream> stream, const juce::String& name, std::unique_ptr<AudioInput>& result)
{
    int fd = -1;
    if (auto error = descriptorFromStart (*stream, name, fd); error.failed())
        return error;
    stream.reset();

    const auto codec = codecOf (fd);
    if (codec == Codec::other) // FLAC or Speex in Ogg, and the rest libsndfile may know
        return openSndfile (std::make_unique<DescriptorInputStream> (fd, true), name, result);
    Metadata tags;
    readOggComments (fd, tags);
    return codec == Codec::vorbis ? VorbisInput::open (fd, name, std::move (tags), result) : OpusInput::open (fd, name, std::move (tags), result);
}
} // namespace ferrox_render::input
