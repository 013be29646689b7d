#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>
#include <string>

/** File names are bytes. A name that is not UTF-8 (from a Latin-1 system, an old archive) is
    held in a juce::String with each byte that is not part of UTF-8 as a code point of its own,
    U+DC80 to U+DCFF (Python's surrogateescape): no UTF-8 name holds one, so the bytes come back
    exactly, every string operation works on it, and JSON writes it as \udcXX. Every call that
    gives a name to the system goes through bytesOf; every name read from outside (arguments,
    lists, folders) through nameOfBytes. */
namespace ferrox_render
{
/** The name these bytes spell, UTF-8 or not. */
juce::String nameOfBytes (const char* bytes, size_t size);

/** The same, up to a NUL. */
juce::String nameOfBytes (const char* bytes);

/** The bytes a name stands for, to hand to the system. */
std::string bytesOf (const juce::String& name);

/** The bytes of a path to hand to the system: a path longer than the system takes (4096
    bytes) that lies below the working folder, relative to it, as the user may have given it. */
std::string pathForSystem (const juce::String& path);

/** The working folder, whatever its bytes and length. */
juce::File workingFolder();

/** A path as given (relative to the working folder, or absolute) as a file. */
juce::File fileAt (const juce::String& path);

/** What is at a path, through links (stat): nothing, a folder, or something else. */
bool existsAt (const juce::File& file);
bool isFolderAt (const juce::File& file);

/** Each name a folder holds (not "." nor ".."), as nameOfBytes reads it. */
void forEachNameIn (const juce::File& folder, const std::function<void (const juce::String&)>& visit);

/** A stream buffer that hands to another the bytes the names it is given stand for, so that
    messages show a name as the system holds it (as ls and cp show one). Any thread. */
class NameBytesBuffer : public std::streambuf
{
public:
    explicit NameBytesBuffer (std::streambuf* destination) : target (destination) {}

protected:
    int overflow (int c) override;
    std::streamsize xsputn (const char* s, std::streamsize n) override;
    int sync() override;

private:
    void put (char c);
    void release();

    std::streambuf* const target;
    std::string held; // the start of an escaped byte's three
    std::mutex writing; // the batch's workers speak at once
};
} // namespace ferrox_render
