/*
 * Turns file bytes into a juce::String. isUtf8 rejects sizes past int, embedded NULs and malformed
 * sequences. textOfBytes decodes the bytes before the first NUL as UTF-8 when they pass that
 * check, and as Latin-1 otherwise.
 */
#include "Text.h"

namespace ferrox_render
{
bool isUtf8 (const char* bytes, size_t size) noexcept
{
    // JUCE's own check stops at a NUL and calls what follows valid.
    return size <= (size_t) std::numeric_limits<int>::max() && std::find (bytes, bytes + size, '\0') == bytes + size
        && juce::CharPointer_UTF8::isValidString (bytes, (int) size);
}

juce::String textOfBytes (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    size = (size_t) (std::find (bytes, bytes + size, '\0') - bytes);
    if (isUtf8 (bytes, size))
        return juce::String::fromUTF8 (bytes, (int) size);
    // Each byte becomes the code point of its own value, so 0xE9 becomes U+00E9.
    std::vector<juce::juce_wchar> latin1 (size);
    std::transform (bytes, bytes + size, latin1.begin(), [] (char c) { return (juce::juce_wchar) (uint8_t) c; });
    return juce::String (juce::CharPointer_UTF32 (latin1.data()), latin1.size());
}
} // namespace ferrox_render
