#include "FileIdentity.h"
#include "Text.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace ferrox_render
{
juce::File resolveLinks (juce::File file)
{
    for (int hops = 0; hops < 40 && file.isSymbolicLink(); ++hops)
    {
        const auto target = file.getNativeLinkedTarget();
        file = juce::File::isAbsolutePath (target) ? juce::File (target) : file.getParentDirectory().getChildFile (target);
    }
    return file;
}

namespace
{
/** The canonical spelling of a path that need not exist: its folder's real path (links in the
    way resolved) and its name, after following the name itself while it is a link. */
juce::String resolvedPathOf (const juce::File& given)
{
    const auto file = resolveLinks (given);
    char folder[PATH_MAX];
    // A folder reached through a link may have a name that is not UTF-8: keep the spelling given.
    if (::realpath (file.getParentDirectory().getFullPathName().toRawUTF8(), folder) == nullptr || ! isUtf8 (folder, std::strlen (folder)))
        return file.getFullPathName();
    return juce::File (juce::String::fromUTF8 (folder)).getChildFile (file.getFileName()).getFullPathName();
}
} // namespace

FileIdentity FileIdentity::of (const juce::String& path)
{
    FileIdentity identity;
    if (path == "-")
    {
        identity.stream = true;
        return identity;
    }
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
    {
        identity.exists = true;
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
    }
    identity.resolvedPath = resolvedPathOf (file);
    return identity;
}

bool FileIdentity::sameEntryIgnoringCase (const FileIdentity& other) const
{
    const juce::File mine (resolvedPath), theirs (other.resolvedPath);
    if (device != other.device || mine.getParentDirectory() != theirs.getParentDirectory() || mine.getFileName() == theirs.getFileName()
        || ! mine.getFileName().equalsIgnoreCase (theirs.getFileName()))
        return false;
    int entries = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (mine.getParentDirectory(), false, "*", juce::File::findFilesAndDirectories))
        entries += entry.getFile().getFileName().equalsIgnoreCase (mine.getFileName()) ? 1 : 0;
    return entries == 1;
}

bool FileIdentity::sameAs (const FileIdentity& other) const
{
    if (stream || other.stream)
        return false;
    if (exists && other.exists)
        return (device == other.device && inode == other.inode) || sameEntryIgnoringCase (other);
    return exists == other.exists && resolvedPath == other.resolvedPath;
}
} // namespace ferrox_render
