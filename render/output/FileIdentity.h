#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace ferrox_render
{
/** Which file a path names, so that two spellings of one file are known as one: the same path
    written differently, a symbolic link and what it points to, two hard links. A file that
    exists is its device and inode; one that does not yet is the real path of its folder and
    its name, so two outputs planned under one new name are one too. On a file system that
    ignores case but gives each spelling an inode of its own (exFAT through FUSE), two names
    that differ only in case in one folder are one file when the folder holds one entry of
    that name.
*/
class FileIdentity
{
public:
    /** The file a path names, relative to the working folder; "-" (a standard stream) is no file. */
    static FileIdentity of (const juce::String& path);

    /** True when both name one file; never for "-". */
    bool sameAs (const FileIdentity& other) const;

private:
    bool stream = false, exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    juce::String resolvedPath;

    bool sameEntryIgnoringCase (const FileIdentity& other) const;
};

/** Follows a chain of symbolic links to the file they name, existing or not (at most 40 links,
    as the kernel follows). */
juce::File resolveLinks (juce::File file);
} // namespace ferrox_render
