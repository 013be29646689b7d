/*
 * Reads small inputs named on the command line, from a path or from standard input ("-"), into
 * memory. readSmallFile does the reading, with a size cap and a named cause on each failure.
 * readState builds on it and checks that the bytes form a well-formed state. readFileList also
 * builds on it and splits the bytes into names at a separator.
 */
#include "NamedInputs.h"
#include "Names.h"
#include "Text.h"

#include <tessary_utils/tessary_utils.h>

#include <fcntl.h>
#include <unistd.h>

namespace ferrox_render::cli
{
using Kind = Error::Kind;

Error readSmallFile (const juce::String& path, const juce::String& what, size_t largest, juce::MemoryBlock& bytes)
{
    // Messages name standard input for "-" and the full path otherwise; that full path is also
    // what gets opened.
    const auto name = path == "-" ? juce::String ("standard input") : ferrox_render::fileAt (path).getFullPathName();
    const auto cannot = [&] (const juce::String& cause) { return Error::make (Kind::missingFile, "cannot read " + what + " " + name + ": " + cause); };
    if (path != "-" && ferrox_render::isFolderAt (juce::File (name)))
        return cannot ("it is a folder");

    // A pipe or FIFO is read like a file until read returns 0; standard input is never closed
    // below.
    const auto fd = path == "-" ? STDIN_FILENO : ::open (ferrox_render::pathForSystem (name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return cannot (std::strerror (errno));
    char chunk[8192];
    Error error;
    for (;;)
    {
        const auto got = ::read (fd, chunk, sizeof (chunk));
        // An interrupted read is retried, not reported.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = cannot (std::strerror (errno));
        if (got <= 0)
            break;
        bytes.append (chunk, (size_t) got);
        // The cap is checked after each chunk, so up to 8192 bytes past `largest` may be appended
        // before the error; exactly `largest` bytes pass.
        if (bytes.getSize() > largest)
        {
            error = cannot ("it is larger than " + juce::File::descriptionOfSizeInBytes ((juce::int64) largest));
            break;
        }
    }
    if (fd != STDIN_FILENO)
        ::close (fd);
    // A zero-byte input is an error, so callers never get an empty block.
    if (! error.failed() && bytes.isEmpty())
        error = cannot ("it is empty");
    return error;
}

Error readState (const juce::String& path, juce::MemoryBlock& state)
{
    if (auto error = readSmallFile (path, "the state file", 1 << 20, state); error.failed())
        return error;
    if (! tessary_utils::StateReader::isWellFormed (state.getData(), state.getSize()))
        return Error::make (Kind::notAudio, "the state file " + (path == "-" ? juce::String ("on standard input") : path) + " is not a saved Ferrox state");
    return Error::ok();
}

Error readFileList (const juce::String& path, char separator, juce::StringArray& inputs)
{
    juce::MemoryBlock list;
    if (auto error = readSmallFile (path, "the list of files", 64 << 20, list); error.failed())
        return error;
    const auto* entry = static_cast<const char*> (list.getData());
    const auto* const listEnd = entry + list.getSize();
    while (entry < listEnd)
    {
        const auto* const entryEnd = std::find (entry, listEnd, separator);
        auto length = (size_t) (entryEnd - entry);
        // With '\n' a trailing CR is dropped, so "a.wav\r\n" gives "a.wav"; with NUL separators a
        // CR stays part of the name.
        if (separator == '\n' && length > 0 && entry[length - 1] == '\r')
            --length;
        if (length > 0)
            inputs.add (ferrox_render::nameOfBytes (entry, length));
        // A list with no final separator still yields its last entry.
        entry = entryEnd + 1;
    }
    return Error::ok();
}

} // namespace ferrox_render::cli
