/*
 * Tells whether two paths name one file. An existing file is identified by stat's device and
 * inode. A missing one is identified by a path whose links are followed and whose folder is
 * canonicalised by realpath. sameAs compares inodes first and falls back to a case-insensitive
 * check within one folder.
 */
#include "FileIdentity.h"
#include "Names.h"
#include "Text.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace ferrox_render
{
juce::File resolveLinks (juce::File file)
{
    // Stops after 40 hops, when readlink fails (not a link, or missing), or when the target fills
    // the buffer. A relative target is taken from the link's own folder.
    for (int hops = 0; hops < 40; ++hops)
    {
        char target[PATH_MAX];
        const auto length = ::readlink (pathForSystem (file.getFullPathName()).c_str(), target, sizeof (target));
        if (length <= 0 || (size_t) length >= sizeof (target))
            break;
        const auto name = nameOfBytes (target, (size_t) length);
        file = juce::File::isAbsolutePath (name) ? juce::File (name) : file.getParentDirectory().getChildFile (name);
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
    // When the folder cannot be resolved (for example it does not exist), the link-followed path
    // is used as it stands.
    if (::realpath (pathForSystem (file.getParentDirectory().getFullPathName()).c_str(), folder) == nullptr)
        return file.getFullPathName();
    return juce::File (nameOfBytes (folder)).getChildFile (file.getFileName()).getFullPathName();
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
    const auto file = fileAt (path);
    struct stat info {};
    if (::stat (pathForSystem (file.getFullPathName()).c_str(), &info) == 0)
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
    // Both must be on one device, in one folder, with names that differ but match ignoring case.
    // The folder is then searched for entries matching that name ignoring case. With only
    // "Song.wav" present, "Song.wav" and "song.wav" are one file. With both entries present there
    // are 2 matches, so they are two files.
    if (device != other.device || mine.getParentDirectory() != theirs.getParentDirectory() || mine.getFileName() == theirs.getFileName()
        || ! mine.getFileName().equalsIgnoreCase (theirs.getFileName()))
        return false;
    int entries = 0;
    forEachNameIn (mine.getParentDirectory(), [&] (const juce::String& name) { entries += name.equalsIgnoreCase (mine.getFileName()) ? 1 : 0; });
    return entries == 1;
}

bool FileIdentity::sameAs (const FileIdentity& other) const
{
    if (stream || other.stream)
        return false;
    // A file that exists and one that does not are never the same. Two missing files match only by
    // resolved path.
    if (exists && other.exists)
        return (device == other.device && inode == other.inode) || sameEntryIgnoringCase (other);
    return exists == other.exists && resolvedPath == other.resolvedPath;
}
} // namespace ferrox_render
