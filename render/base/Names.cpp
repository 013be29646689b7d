/*
 * Turns a name's raw bytes into a juce::String and back without loss. Valid UTF-8 decodes as
 * usual, and every other byte becomes a code point from U+DC80 to U+DCFF, which bytesOf turns back
 * into that byte. The path, stat and folder-listing helpers pass names through these bytes.
 * NameBytesBuffer undoes the escapes in text streamed out, under a mutex.
 */
#include "Names.h"

#include <climits>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrox_render
{
namespace
{
// Decoding never yields a surrogate, since sequenceAt rejects them, so U+DC80 to U+DCFF can only
// come from escaped bytes, and the round trip stays unambiguous.
constexpr juce::juce_wchar firstEscape = 0xDC00;

/** The length of the UTF-8 sequence at bytes (at most `left` of them), or 0 where none begins:
    overlong forms, surrogates and code points past U+10FFFF are not UTF-8. */
size_t sequenceAt (const uint8_t* b, size_t left)
{
    const auto lead = b[0];
    if (lead < 0x80)
        return lead == 0 ? 0 : 1;
    // Leads 0x80 to 0xC1 get 0: they are continuation bytes, or would start an overlong two-byte
    // form.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3
        : lead >= 0xC2                              ? 2
                                                    : 0;
    if (length == 0 || lead > 0xF4 || length > left)
        return 0;
    for (size_t i = 1; i < length; ++i)
        if ((b[i] & 0xC0) != 0x80)
            return 0;
    // Second-byte bounds: after E0 below A0 is overlong, after ED from A0 is a surrogate, after F0
    // below 90 is overlong, and after F4 from 90 is past U+10FFFF. E0 80 80 is rejected here.
    if ((lead == 0xE0 && b[1] < 0xA0) || (lead == 0xED && b[1] >= 0xA0) || (lead == 0xF0 && b[1] < 0x90) || (lead == 0xF4 && b[1] >= 0x90))
        return 0;
    return length;
}
} // namespace

juce::String nameOfBytes (const char* bytes, size_t size)
{
    const auto* b = reinterpret_cast<const uint8_t*> (bytes);
    juce::String name;
    // An escaped byte takes three UTF-8 bytes, the most any input byte can grow to.
    name.preallocateBytes (size * 3);
    for (size_t at = 0; at < size;)
    {
        if (const auto length = sequenceAt (b + at, size - at); length > 0)
        {
            name += juce::String::fromUTF8 (bytes + at, (int) length);
            at += length;
        }
        else
        {
            // A lone Latin-1 byte 0xE9 becomes U+DCE9.
            name += juce::String::charToString (firstEscape + b[at++]);
        }
    }
    return name;
}

juce::String nameOfBytes (const char* bytes)
{
    return nameOfBytes (bytes, std::strlen (bytes));
}

std::string bytesOf (const juce::String& name)
{
    std::string bytes;
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto start = p.getAddress();
        const auto c = p.getAndAdvance();
        // Other characters are copied as the UTF-8 bytes the String already holds.
        if (c >= firstEscape + 0x80 && c <= firstEscape + 0xFF)
            bytes += (char) (c - firstEscape);
        else
            bytes.append (start, (size_t) (p.getAddress() - start));
    }
    return bytes;
}

std::string pathForSystem (const juce::String& path)
{
    auto bytes = bytesOf (path);
    if (bytes.size() < PATH_MAX)
        return bytes;
    const auto here = bytesOf (workingFolder().getFullPathName()) + "/";
    // A path that names the working folder itself becomes ".".
    if (bytes + "/" == here)
        return ".";
    // Past PATH_MAX, a path under the working folder is made relative to it; any other path is
    // returned whole.
    return bytes.compare (0, here.size(), here) == 0 ? bytes.substr (here.size()) : bytes;
}

juce::File workingFolder()
{
    // Grows with the folder: JUCE's own stops at 1024 bytes, and reads the name as UTF-8.
    std::unique_ptr<char, decltype (&std::free)> here (::get_current_dir_name(), &std::free);
    // Falls back to "/" when the folder's name cannot be had.
    return juce::File (here != nullptr ? nameOfBytes (here.get()) : juce::String ("/"));
}

juce::File fileAt (const juce::String& path)
{
    return workingFolder().getChildFile (path);
}

bool existsAt (const juce::File& file)
{
    struct stat info {};
    return ::stat (pathForSystem (file.getFullPathName()).c_str(), &info) == 0;
}

bool isFolderAt (const juce::File& file)
{
    struct stat info {};
    return ::stat (pathForSystem (file.getFullPathName()).c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

void forEachNameIn (const juce::File& folder, const std::function<void (const juce::String&)>& visit)
{
    // A folder that cannot be opened visits nothing and reports no error.
    auto* listing = ::opendir (pathForSystem (folder.getFullPathName()).c_str());
    if (listing == nullptr)
        return;
    while (const auto* entry = ::readdir (listing))
        if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
            visit (nameOfBytes (entry->d_name));
    ::closedir (listing);
}

int NameBytesBuffer::overflow (int c)
{
    const std::lock_guard<std::mutex> lock (writing);
    if (c != traits_type::eof())
        put ((char) c);
    return c == traits_type::eof() ? 0 : c;
}

std::streamsize NameBytesBuffer::xsputn (const char* s, std::streamsize n)
{
    const std::lock_guard<std::mutex> lock (writing);
    for (std::streamsize i = 0; i < n; ++i)
        put (s[i]);
    return n;
}

int NameBytesBuffer::sync()
{
    const std::lock_guard<std::mutex> lock (writing);
    // Bytes held as a possible escape are released as they are before the target is synced.
    release();
    return target->pubsync();
}

void NameBytesBuffer::put (char c)
{
    // An escaped byte is U+DC80 to U+DCFF: in UTF-8, ED B2 80 to ED B3 BF.
    held += c;
    const auto* b = reinterpret_cast<const uint8_t*> (held.data());
    // held keeps bytes only while they can still be the start of ED B2 xx or ED B3 xx.
    const auto stillEscape = b[0] == 0xED && (held.size() < 2 || b[1] == 0xB2 || b[1] == 0xB3) && (held.size() < 3 || (b[2] & 0xC0) == 0x80);
    if (! stillEscape)
        release();
    else if (held.size() == 3)
    {
        // U+DCE9 arrives as ED B3 A9: 0x80 + (1 << 6) + 0x29 = 0xE9.
        target->sputc ((char) (0x80 + ((b[1] & 1) << 6) + (b[2] & 0x3F)));
        held.clear();
    }
}

void NameBytesBuffer::release()
{
    target->sputn (held.data(), (std::streamsize) held.size());
    held.clear();
}
} // namespace ferrox_render
