/*
 * Supplies the byte sources and shared checks every container reader uses. A DescriptorInputStream
 * reads a descriptor front to back; a PrefixedStream first replays bytes already consumed to
 * identify the container, then hands over to the rest; both move forward only, skipping by
 * reading. For libraries that must seek, descriptorFromStart gives a descriptor positioned at byte
 * 0, either the same file reopened or a copy of the stream in an unnamed temporary file, with an
 * optional probe that can stop an endless copy. InterleavedInput::read spreads decoded interleaved
 * floats over per-channel buffers and asks for the end verdict once. The rest are the ID3 skip,
 * channel and rate checks, format sniffing and error messages.
 */
#include "InputReaders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrox_render::input
{
using Kind = Error::Kind;

// Stops at the first read returning 0 or less, so callers compare the count with numBytes to
// detect a short input.
int readFully (juce::InputStream& stream, void* dest, int numBytes)
{
    int done = 0;
    while (done < numBytes)
    {
        const auto n = stream.read (static_cast<char*> (dest) + done, numBytes - done);
        // A negative result ends the loop just as the end of the stream does.
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

DescriptorInputStream::DescriptorInputStream (int fd, bool ownsDescriptor) : descriptor (fd), owned (ownsDescriptor)
{
    struct stat info {};
    // If fstat fails the stream is treated as a pipe, so seekableDescriptor reports -1.
    regularFile = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);
}

DescriptorInputStream::~DescriptorInputStream()
{
    if (owned)
        ::close (descriptor);
}

bool ForwardStream::setPosition (juce::int64 newPosition)
{
    // Going back is refused without reading; going forward reads and drops the gap, and true comes
    // only if all of it was there.
    if (newPosition < position)
        return false;
    skipNextBytes (newPosition - position);
    return position == newPosition;
}

int DescriptorInputStream::read (void* dest, int numBytes)
{
    auto* bytes = static_cast<char*> (dest);
    int done = 0;
    while (done < numBytes && ! exhausted)
    {
        const auto n = ::read (descriptor, bytes + done, (size_t) (numBytes - done));
        // A read interrupted by a signal is retried rather than taken as the end.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // Both the end and an error latch exhausted, so later reads return 0 without calling
            // read again.
            exhausted = true;
            break;
        }
        done += (int) n;
    }
    position += done;
    return done;
}

int PrefixedStream::read (void* dest, int numBytes)
{
    int done = 0;
    // The prefix is served first, e.g. a 12-byte prefix at position 8 asked for 10 bytes gives 4
    // from the prefix and 6 from the tail.
    if ((size_t) position < prefix.getSize())
    {
        done = (int) juce::jmin ((size_t) numBytes, prefix.getSize() - (size_t) position);
        std::memcpy (dest, static_cast<const char*> (prefix.getData()) + position, (size_t) done);
    }
    if (done < numBytes)
        done += juce::jmax (0, tail->read (static_cast<char*> (dest) + done, numBytes - done));
    position += done;
    return done;
}

namespace
{
Error systemError (const juce::String& what)
{
    // errno is read here, so this must be called right after the failing call, before anything
    // else can change it.
    return Error::make (Kind::io, what + ": " + juce::String (std::strerror (errno)));
}

} // namespace

namespace
{
Error copyFromStart (ForwardStream& stream, const juce::String& name, int& fd, const std::function<Error (int)>& probe)
{
    if (const auto own = stream.seekableDescriptor(); own >= 0)
    {
        // A descriptor of its own, opened anew on the same file, so that no reader moves another's
        // position; /proc names the very file the stream has open, even one renamed or deleted.
        fd = ::open (("/proc/self/fd/" + std::to_string (own)).c_str(), O_RDONLY | O_CLOEXEC);
        // The /proc path reopens from byte 0, so bytes already taken into a PrefixedStream's
        // prefix are read again from the file itself.
        return fd >= 0 ? Error::ok() : systemError ("cannot read " + name);
    }

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
    const auto where = "cannot copy " + name + " to the temporary folder " + folder + " to decode it";
    // O_TMPFILE makes a file with no name in that folder, removed when its last descriptor closes;
    // a folder whose filesystem does not support it fails here.
    fd = ::open (folder.toRawUTF8(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemError (where);
    juce::HeapBlock<char> buffer (1 << 16);
    // copied counts the full 64 KiB chunks already written, so after 16 of them it equals
    // probeBytes exactly once; a stream shorter than that is never probed.
    for (juce::int64 copied = 0;; copied += 1 << 16)
    {
        // An endless stream that is not audio (/dev/zero, a device) is told apart by its start,
        // before it fills the disk.
        if (probe && copied == probeBytes)
        {
            if (auto error = probe (fd); error.failed())
                return error;
            // The probe may read from fd and move its offset, so the copy is put back at its end
            // before writing resumes.
            if (::lseek (fd, 0, SEEK_END) < 0)
                return systemError (where);
        }
        const auto n = readFully (stream, buffer.get(), 1 << 16);
        for (int done = 0; done < n;)
        {
            // Partial writes are continued, and EINTR retried, until the whole chunk is on disk.
            const auto written = ::write (fd, buffer.get() + done, (size_t) (n - done));
            if (written < 0 && errno == EINTR)
                continue;
            // A write of 0 counts as a failure, so the loop cannot spin forever.
            if (written <= 0)
                return systemError (where);
            done += (int) written;
        }
        // A chunk short of 64 KiB means readFully hit the end of the stream.
        if (n < (1 << 16))
            break;
    }
    // The library is handed the copy at byte 0.
    if (::lseek (fd, 0, SEEK_SET) != 0)
        return systemError (where);
    return Error::ok();
}
} // namespace

Error descriptorFromStart (ForwardStream& stream, const juce::String& name, int& fd, const std::function<Error (int)>& probe)
{
    auto error = copyFromStart (stream, name, fd, probe);
    // On failure the descriptor is closed and reset to -1, so the caller never holds or closes a
    // half-made copy.
    if (error.failed() && fd >= 0)
    {
        ::close (fd);
        fd = -1;
    }
    return error;
}

Error InterleavedInput::read (float* const* dest, int maxFrames, int& framesRead)
{
    framesRead = 0;
    // Once the end was found, later calls return no frames and ok, so verdictAtEnd is asked once
    // only.
    if (ended)
        return Error::ok();
    // Resizing to maxFrames times channels keeps earlier capacity, so steady block sizes allocate
    // only once.
    interleaved.resize ((size_t) maxFrames * (size_t) channels);
    int got = 0;
    if (auto error = decode (interleaved.data(), maxFrames, got); error.failed())
        return error;
    const auto* sample = interleaved.data();
    // Frames arrive as L0 R0 L1 R1 and land as dest[0][0]=L0, dest[1][0]=R0; NaN and infinities
    // are counted but copied unchanged.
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
    // decode giving zero frames is the end; the decoder's verdict becomes this call's result.
    ended = true;
    return verdictAtEnd();
}

bool skipId3 (juce::InputStream& stream, uint8_t (&magic)[4], int& got, juce::MemoryBlock& tag)
{
    uint8_t rest[6];
    if (readFully (stream, rest, 6) != 6)
        return false;
    // Its size is stored 7 bits a byte, and a footer of 10 bytes may follow the tag.
    const auto size = ((juce::int64) (rest[2] & 0x7f) << 21) | ((rest[3] & 0x7f) << 14) | ((rest[4] & 0x7f) << 7) | (rest[5] & 0x7f);
    const auto body = size + ((rest[1] & 0x10) != 0 ? 10 : 0);
    tag.reset();
    if (body <= (juce::int64) Metadata::largestChunk)
    {
        // The kept tag begins with its own 10-byte header, rebuilt from magic and rest, so it
        // reads as the file's start would.
        tag.setSize ((size_t) body + 10);
        std::memcpy (tag.getData(), magic, 4);
        std::memcpy (static_cast<uint8_t*> (tag.getData()) + 4, rest, 6);
        if (readFully (stream, static_cast<uint8_t*> (tag.getData()) + 10, (int) body) != (int) body)
            return false;
    }
    else
    {
        // A tag too large to keep is skipped; if the stream ends inside it, the read below gets
        // nothing and false is returned.
        stream.skipNextBytes (body);
    }
    // got may be 1 to 3 when the stream ends just after the tag.
    got = readFully (stream, magic, 4);
    return got > 0;
}

int PrefixedStream::seekableDescriptor() const
{
    // Only a ForwardStream tail can offer a descriptor; any other stream kind gives -1.
    const auto* forward = dynamic_cast<const ForwardStream*> (tail.get());
    return forward != nullptr ? forward->seekableDescriptor() : -1;
}

Error DeclaredLength::check (const juce::String& name, juce::int64 declared, juce::int64 got)
{
    // The short-input test comes first, e.g. declared 1000 and got 900 is truncated, and declared
    // 500 with got 0 is truncated, not empty; more frames than declared passes.
    if (declared >= 0 && got < declared)
        return Error::make (Error::Kind::truncated, name + " is cut short: its header promises " + juce::String (declared) + " frames, the input holds " + juce::String (got));
    // With nothing declared (-1), zero frames is damaged, since nothing marks the input as cut
    // short.
    if (got == 0)
        return Error::make (Error::Kind::damaged, name + " holds no audio: its header declares none, or nothing follows it");
    return Error::ok();
}
Error checkChannelsAndRate (const juce::String& name, int channels, double rate)
{
    // Zero or negative channels can only come from a broken header.
    if (channels < 1)
        return Error::make (Kind::damaged, name + " has a damaged header: " + juce::String (channels) + " channels");
    if (channels > AudioInput::maxChannels)
        return Error::make (Kind::channels, name + " has " + juce::String (channels) + " channels; ferrox-render takes up to " + juce::String (AudioInput::maxChannels));
    // Past 768 kHz and up to what converters run at (100 MHz), a rate is one we do not take;
    // below 1 kHz (0 above all) or beyond, it is a header that was never finished or is broken.
    if (rate > 768000.0 && rate <= 1.0e8)
        return Error::make (Kind::unsupportedEncoding, name + " has a sample rate of " + juce::String ((juce::int64) rate) + " Hz; ferrox-render takes rates up to 768000 Hz");
    // The negated test also catches NaN, which fails every comparison; e.g. 2e8 Hz or 500 Hz is
    // damaged, 1e6 Hz unsupported.
    if (! (rate >= 1000.0 && rate <= 768000.0))
        return Error::make (Kind::damaged, name + " has a damaged header: sample rate " + juce::String (rate));
    return Error::ok();
}

juce::String formatOfFileStartingWith (const uint8_t* b, size_t size)
{
    if (size < 4)
        return {};
    const auto is = [&] (const char* id) { return std::memcmp (b, id, 4) == 0; };
    if (is ("RIFF") || is ("RF64"))
        return "WAV";
    if (is ("FORM"))
        return "AIFF";
    if (is ("fLaC"))
        return "FLAC";
    if (is ("OggS"))
        return "Ogg";
    // The MPEG test requires 11 sync bits (0xFF, then the top 3 bits of the next byte) and a layer
    // field that is not the reserved 00, e.g. FF FB passes.
    if (std::memcmp (b, "ID3", 3) == 0 || (b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && (b[1] & 0x06) != 0))
        return "MP3";
    return {};
}

Error anotherFileFollows (const juce::String& name, const juce::String& format, juce::int64 atByte)
{
    return Error::make (Kind::damaged, name + " holds another " + format + " file after its own end, from byte " + juce::String (atByte) + " (files joined end to end, as cat joins them): its audio would be lost, so nothing is rendered; render each file on its own");
}

Error notAudio (const juce::String& name)
{
    return Error::make (Kind::notAudio, "cannot decode " + name + ": not an audio file ferrox-render reads (WAV, AIFF, FLAC, MP3, Ogg Vorbis, Opus, or what libsndfile reads: CAF, W64 and more)");
}

} // namespace ferrox_render::input
