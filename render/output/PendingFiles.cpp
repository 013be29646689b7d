#include "PendingFiles.h"
#include "Names.h"
#include "FileIdentity.h"

#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/syscall.h>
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
std::atomic<void (*) (int)> signalHook { nullptr };

int claimSlot (const juce::String& path)
{
    const std::lock_guard<std::mutex> lock (slotLock);
    for (int i = 0; i < maxSlots; ++i)
    {
        if (slotUsed[i].load())
            continue;
        const auto bytes = pathForSystem (path);
        std::strncpy (slotPaths[i], bytes.c_str(), maxPath - 1);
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
    if (auto* hook = signalHook.load())
        hook (signalNumber);
    for (int i = 0; i < maxSlots; ++i)
        if (slotUsed[i].load())
            ::unlink (slotPaths[i]);
    ::_exit (128 + signalNumber);
}

std::atomic<int> temporaryCounter { 0 };

/** What every temporary's name carries after the target's: ".ferrox-HOST-", then the process
    and its own number, so that a later run can tell one whose writer is gone (on this machine;
    a folder shared with others holds theirs too, alive or not). */
const juce::String& hostTag()
{
    static const juce::String tag = ".ferrox-" + juce::SystemStats::getComputerName().retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.") + "-";
    return tag;
}

/** Hidden, beside the target (so the rename is atomic), and unmistakably ours. The target's
    name is shortened as far as it must be for the temporary's to stay within what the file
    system takes: a target whose own name is at that limit must still be writable. */
juce::File temporaryBeside (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    const auto longest = ::pathconf (pathForSystem (folder.getFullPathName()).c_str(), _PC_NAME_MAX);
    const auto maxBytes = (size_t) (longest > 0 ? longest : 255);
    const auto suffix = hostTag() + juce::String ((int) ::getpid()) + "-" + juce::String (++temporaryCounter) + ".tmp";

    auto name = target.getFileName();
    while (name.isNotEmpty() && 1 + bytesOf (name).size() + suffix.getNumBytesAsUTF8() > maxBytes)
        name = name.dropLastCharacters (1);
    return folder.getChildFile ("." + name + suffix);
}

/** Removes, once a run, the temporaries in a folder whose writer on this machine is gone (a
    render killed outright, by SIGKILL or a power cut, has no handler to remove its own). */
void removeLeftTemporaries (const juce::File& folder)
{
    static std::mutex lock;
    static std::set<juce::String> cleaned;
    const std::lock_guard<std::mutex> guard (lock);
    if (! cleaned.insert (folder.getFullPathName()).second)
        return;

    const auto& host = hostTag();
    forEachNameIn (folder, [&] (const juce::String& name) {
        const auto tag = name.fromLastOccurrenceOf (".ferrox-", true, false);
        if (! tag.startsWith (host) || ! tag.endsWith (".tmp"))
            return;
        const auto numbers = tag.substring (host.length()).dropLastCharacters (4); // PID-N
        const auto pid = numbers.upToFirstOccurrenceOf ("-", false, false);
        if (pid.isEmpty() || ! pid.containsOnly ("0123456789") || ! numbers.fromFirstOccurrenceOf ("-", false, false).containsOnly ("0123456789"))
            return;
        if (::kill ((pid_t) pid.getIntValue(), 0) == 0 || errno != ESRCH)
            return; // its writer may still be at work
        const auto left = folder.getChildFile (name);
        if (::unlink (pathForSystem (left.getFullPathName()).c_str()) == 0)
            std::cerr << "ferrox-render: removed " << left.getFullPathName() << ", left by a render (process " << pid << ") that was stopped before it could\n";
    });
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

void PendingFiles::onSignal (void (*hook) (int))
{
    signalHook.store (hook);
}

PendingFiles::~PendingFiles()
{
    abandon();
}

bool PendingFiles::isThere (const juce::String& path)
{
    struct stat info {};
    return ::lstat (pathForSystem (fileAt (path).getFullPathName()).c_str(), &info) == 0;
}

bool PendingFiles::isStream (const juce::String& path)
{
    struct stat info {};
    return ::stat (pathForSystem (fileAt (path).getFullPathName()).c_str(), &info) == 0 && ! S_ISREG (info.st_mode) && ! S_ISDIR (info.st_mode);
}

int PendingFiles::placeWithoutReplacing (const char* temporary, const char* target) noexcept
{
    // renameat2 with RENAME_NOREPLACE: one step, decided by the file system.
    if (::syscall (SYS_renameat2, AT_FDCWD, temporary, AT_FDCWD, target, 1u /* RENAME_NOREPLACE */) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // A file system without it (some FUSE ones): a hard link fails as surely when the name is taken.
    if (::link (temporary, target) == 0)
    {
        ::unlink (temporary);
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    // Neither (exFAT, FAT): ask, then rename; the file system's own lookup still finds a name
    // spelt in another case.
    struct stat info {};
    if (::lstat (target, &info) == 0)
        return EEXIST;
    return ::rename (temporary, target) == 0 ? 0 : errno;
}

namespace
{
/** Gives the temporary the replaced file's owner, group and mode, so that a render placed over
    a take (by root, or in a shared folder) leaves it its owner's, as editing it would. The owner
    first: a change of owner clears the set-id bits the mode then restores. Only root may give a
    file away; anyone may keep the group when they belong to it; what cannot be kept is left as
    the new file has it. */
void keepOwnerAndMode (const juce::String& temporary, const juce::String& target)
{
    struct stat existing {};
    const auto to = pathForSystem (target), from = pathForSystem (temporary);
    if (::stat (to.c_str(), &existing) != 0)
        return;
    if (::chown (from.c_str(), existing.st_uid, existing.st_gid) != 0 && ::chown (from.c_str(), (uid_t) -1, existing.st_gid) != 0)
    {
        // Neither: the render is the user's, with the mode below.
    }
    ::chmod (from.c_str(), existing.st_mode & 07777);
}

juce::String alreadyThere (const juce::File& given)
{
    return given.getFullPathName() + " is already there: -y (--overwrite) replaces it, -n (--skip-existing) leaves it and writes only what is missing";
}
} // namespace

Error PendingFiles::add (const juce::String& targetPath, Existing existing, juce::File& temporary)
{
    const auto given = fileAt (targetPath);
    const auto target = existing == Existing::replace ? resolveLinks (given) : given;

    if (isFolderAt (target))
        return Error::make (Kind::usage, given.getFullPathName() + " is a folder; name a file to write");
    if (existing == Existing::keep && isThere (given.getFullPathName()))
        return Error::make (Kind::exists, alreadyThere (given));

    // Replacing a device or a pipe by a file (as root, /dev/null itself) would be a disaster.
    struct stat there {};
    const auto exists = ::stat (pathForSystem (target.getFullPathName()).c_str(), &there) == 0;
    if (exists && ! S_ISREG (there.st_mode))
        return Error::make (Kind::usage, given.getFullPathName() + " is not a regular file, and only regular files are written here (audio goes to a pipe or a device as OUT '-', standard output)");
    // The rename would replace a file the user may not write (the folder's permission is all
    // it asks), so the file's own permission is asked first.
    if (exists && ::access (pathForSystem (target.getFullPathName()).c_str(), W_OK) != 0)
        return Error::make (Kind::io, "cannot write " + given.getFullPathName() + ": " + juce::String (std::strerror (errno)));
    if (! isFolderAt (target.getParentDirectory()))
        return Error::make (Kind::io, "cannot write " + given.getFullPathName() + ": the folder " + target.getParentDirectory().getFullPathName() + " does not exist");

    removeLeftTemporaries (target.getParentDirectory());
    temporary = temporaryBeside (target);
    Entry entry { target, temporary, existing, claimSlot (temporary.getFullPathName()) };
    if (entry.slot < 0)
        return Error::make (Kind::io, "too many files open at once");

    // Made as any new file is (0666 less the umask), since the rename keeps the mode it has.
    const auto fd = ::open (pathForSystem (temporary.getFullPathName()).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
        const auto from = entry.temporary.getFullPathName(), to = entry.target.getFullPathName();
        const auto fromBytes = pathForSystem (from), toBytes = pathForSystem (to);
        if (entry.existing == Existing::keep)
        {
            if (const auto cause = placeWithoutReplacing (fromBytes.c_str(), toBytes.c_str()); cause == EEXIST)
                return Error::make (Kind::exists, to + " appeared while it was being written, or the file system holds one whose name differs only in case: it stays as it is");
            else if (cause != 0)
                return Error::make (Kind::io, "cannot write " + to + ": " + juce::String (std::strerror (cause)));
        }
        else
        {
            keepOwnerAndMode (from, to);
            if (::rename (fromBytes.c_str(), toBytes.c_str()) != 0)
                return Error::make (Kind::io, "cannot replace " + to + ": " + juce::String (std::strerror (errno)));
        }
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
        if (entry.slot >= 0)
            ::unlink (pathForSystem (entry.temporary.getFullPathName()).c_str());
        releaseSlot (entry.slot);
    }
    entries.clear();
}
} // namespace ferrox_render
