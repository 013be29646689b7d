/*
 * Writes to a POSIX descriptor through a 64 KiB buffer of its own and keeps the first errno that
 * any write or close produces. Once one is kept, write, flush and setPosition refuse further work,
 * and status() and close() report that first cause. Small writes are gathered. A piece that
 * overflows the buffer and is at least 64 KiB goes out directly after a flush. position counts
 * every byte accepted, whether it is still buffered or not.
 */
#include "DescriptorStream.h"
#include "Names.h"

#include <fcntl.h>
#include <unistd.h>

namespace ferrox_render
{
namespace
{
constexpr size_t bufferSize = 1 << 16;
}

DescriptorStream::DescriptorStream (int descriptor, juce::String name, bool ownsDescriptor)
    : fd (descriptor), label (std::move (name)), owned (ownsDescriptor), buffer (bufferSize)
{
}

std::unique_ptr<DescriptorStream> DescriptorStream::openFile (const juce::File& file, const juce::String& label, Error& error)
{
    // O_TRUNC empties an existing file. 0666 is narrowed by the process umask, and O_CLOEXEC keeps
    // the descriptor out of child processes.
    const auto fd = ::open (pathForSystem (file.getFullPathName()).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        error = Error::make (Error::Kind::io, "cannot write " + label + ": " + juce::String (std::strerror (errno)));
        return nullptr;
    }
    error = Error::ok();
    return std::make_unique<DescriptorStream> (fd, label, true);
}

DescriptorStream::~DescriptorStream()
{
    // Any error from this close is dropped, so only close() gives a verdict.
    if (owned && fd >= 0)
        ::close (fd);
}

Error DescriptorStream::close()
{
    // Buffered bytes are handed out before closing so they count in the verdict. If that flush
    // fails the close still runs, and status reports the flush's cause.
    flush();
    if (owned && fd >= 0)
    {
        // Some file systems report a failed write only here.
        if (::close (fd) != 0)
            fail (errno);
        fd = -1;
    }
    return status();
}

Error DescriptorStream::status() const
{
    if (firstError == 0)
        return Error::ok();
    // EPIPE gets a plain-language cause; every other errno uses strerror.
    const auto cause = firstError == EPIPE ? juce::String ("the reader closed it") : juce::String (std::strerror (firstError));
    return Error::make (Error::Kind::io, "cannot write " + label + ": " + cause);
}

void DescriptorStream::flush()
{
    // buffered resets only when the bytes went out. After a failure they stay, and firstError
    // blocks every later write.
    if (buffered > 0 && writeOut (buffer.get(), buffered))
        buffered = 0;
}

bool DescriptorStream::setPosition (juce::int64 newPosition)
{
    flush();
    // position changes only when the seek succeeds. On a pipe lseek fails, so this returns false.
    if (firstError != 0 || ::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
        return false;
    position = newPosition;
    return true;
}

bool DescriptorStream::write (const void* data, size_t numBytes)
{
    if (firstError != 0)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    // With 60 KiB buffered, a 10 KiB piece flushes first and is then copied in. A 100 KiB piece
    // flushes and goes straight to writeOut.
    if (buffered + numBytes > bufferSize)
    {
        flush();
        // Large pieces go straight through rather than being copied in parts.
        if (numBytes >= bufferSize)
        {
            if (! writeOut (bytes, numBytes))
                return false;
            position += (juce::int64) numBytes;
            return true;
        }
    }
    // The flush above may have just failed, so this is checked again before copying in.
    if (firstError != 0)
        return false;
    std::memcpy (buffer.get() + buffered, bytes, numBytes);
    buffered += numBytes;
    position += (juce::int64) numBytes;
    return true;
}

bool DescriptorStream::writeOut (const char* bytes, size_t numBytes)
{
    if (firstError != 0)
        return false;
    while (numBytes > 0)
    {
        const auto n = ::write (fd, bytes, numBytes);
        // Partial writes loop until all bytes are out, and EINTR is retried. A write that takes
        // zero bytes without an error is kept as ENOSPC.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            fail (n < 0 ? errno : ENOSPC);
            return false;
        }
        bytes += n;
        numBytes -= (size_t) n;
    }
    return true;
}

void DescriptorStream::fail (int errorNumber)
{
    // Only the first failure is kept; later ones usually follow from it.
    if (firstError == 0)
        firstError = errorNumber;
}

Error writeWholeFile (const juce::File& file, const juce::String& label, const void* data, size_t size)
{
    Error error;
    auto stream = DescriptorStream::openFile (file, label, error);
    if (stream == nullptr)
        return error;
    // The write's result can be ignored because close() reports any failure that the write kept.
    stream->write (data, size);
    return stream->close();
}
} // namespace ferrox_render
