#include "PendingFiles.h"
#include "FileIdentity.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrox_render
{
namespace
{
using Kind = Error::Kind;

// The signal handler may only touch memory that needs no lock: fixed slots of plain paths.
constexpr int maxSlots = 256;
constexpr size_t maxPath = 4096;
char slotPaths[maxSlots][maxPath];
std::atomic<bool> slotUsed[maxSlots];
std::mutex slotLock; // taken by ordinary code only, never by the handler

int claimSlot (const juce::String& path)
{
    const std::lock_guard<std::mutex> lock (slotLock);
    for (int i = 0; i < maxSlots; ++i)
    {
        if (slotUsed[i].load())
            continue;
        path.copyToUTF8 (slotPaths[i], maxPath);
        slotUsed[i].store (true);
        return i;
    }
    return -1;
}

void releaseSlot (int slot)
{
    if (slot >= 0)
        slotUsed[slot].store (false);
}

extern "C" void removeTemporariesAndExit (int signalNumber)
{
    for (int i = 0; i < maxSlots; ++i)
        if (slotUsed[i].load())
            ::unlink (slotPaths[i]);
    ::_exit (128 + signalNumber);
}

std::atomic<int> temporaryCounter { 0 };

/** Hidden, beside the target (so the rename is atomic), and unmistakably ours. The target's
    name is shortened as far as it must be for the temporary's to stay within what the file
    system takes: a target whose own name is at that limit must still be writable. */
juce::File temporaryBeside (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    const auto longest = ::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    const auto maxBytes = (size_t) (longest > 0 ? longest : 255);
    const auto suffix = ".ferrox-" + juce::String ((int) ::getpid()) + "-" + juce::String (++temporaryCounter) + ".tmp";

    auto name = target.getFileName();
    while (name.isNotEmpty() && 1 + name.getNumBytesAsUTF8() + suffix.getNumBytesAsUTF8() > maxBytes)
        name = name.dropLastCharacters (1);
    return folder.getChildFile ("." + name + suffix);
}
} // namespace

void PendingFiles::removeTemporariesOnSignals()
{
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndExit;
    sigemptyset (&action.sa_mask);
    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
        sigaction (signalNumber, &action, nullptr);
}

PendingFiles::~PendingFiles()
{
    abandon();
}

Error PendingFiles::add (const juce::String& targetPath, juce::File& temporary)
{
    const auto given = juce::File::getCurrentWorkingDirectory().getChildFile (targetPath);
    const auto target = resolveLinks (given);

    if (target.isDirectory())
        return Error::make (Kind::usage, given.getFullPathName() + " is a folder; name a file to write");

    // Replacing a device or a pipe by a file (as root, /dev/null itself) would be a disaster.
    struct stat existing {};
    const auto exists = ::stat (target.getFullPathName().toRawUTF8(), &existing) == 0;
    if (exists && ! S_ISREG (existing.st_mode))
        return Error::make (Kind::usage, given.getFullPathName() + " is not a regular file, and only regular files are written here (audio goes to a pipe or a device as OUT '-', standard output)");
    // The rename would replace a file the user may not write (the folder's permission is all
    // it asks), so the file's own permission is asked first.
    if (exists && ::access (target.getFullPathName().toRawUTF8(), W_OK) != 0)
        return Error::make (Kind::io, "cannot write " + given.getFullPathName() + ": " + juce::String (std::strerror (errno)));
    if (! target.getParentDirectory().isDirectory())
        return Error::make (Kind::io, "cannot write " + given.getFullPathName() + ": the folder " + target.getParentDirectory().getFullPathName() + " does not exist");

    temporary = temporaryBeside (target);
    Entry entry { target, temporary, claimSlot (temporary.getFullPathName()) };
    if (entry.slot < 0)
        return Error::make (Kind::io, "too many files open at once");

    // Made as any new file is (0666 less the umask), since the rename keeps the mode it has.
    const auto fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        const juce::String cause (std::strerror (errno));
        releaseSlot (entry.slot);
        return Error::make (Kind::io, "cannot write in " + target.getParentDirectory().getFullPathName() + ": " + cause);
    }
    ::close (fd);
    entries.push_back (entry);
    return Error::ok();
}

Error PendingFiles::commit()
{
    for (auto& entry : entries)
    {
        struct stat existing {};
        if (::stat (entry.target.getFullPathName().toRawUTF8(), &existing) == 0)
            ::chmod (entry.temporary.getFullPathName().toRawUTF8(), existing.st_mode & 07777);

        if (::rename (entry.temporary.getFullPathName().toRawUTF8(), entry.target.getFullPathName().toRawUTF8()) != 0)
            return Error::make (Kind::io, "cannot replace " + entry.target.getFullPathName() + ": " + juce::String (std::strerror (errno)));
        releaseSlot (entry.slot);
        entry.slot = -1;
    }
    entries.clear();
    return Error::ok();
}

void PendingFiles::abandon()
{
    for (auto& entry : entries)
    {
        entry.temporary.deleteFile();
        releaseSlot (entry.slot);
    }
    entries.clear();
}
} // namespace ferrox_render
