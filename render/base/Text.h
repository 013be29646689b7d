#pragma once

#include <juce_core/juce_core.h>

namespace ferrox_render
{
/** Whether bytes are UTF-8 that a juce::String can hold and walk. JUCE steps over a malformed
    sequence by its lead byte alone, so text that is not UTF-8 would be walked past its end:
    every byte from outside (a tag, a name, a line of a list) is checked here first. */
bool isUtf8 (const char* bytes, size_t size) noexcept;

/** Text a file stores: up to its first NUL (the rest pads it), read as UTF-8 where the bytes
    are UTF-8 and otherwise as Latin-1, as older writers store tags. */
juce::String textOfBytes (const void* data, size_t size);

} // namespace ferrox_render
