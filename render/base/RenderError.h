#pragma once

#include <juce_core/juce_core.h>

namespace ferrox_render
{
/** What went wrong, as a kind the program decides by and a sentence the user reads. */
struct Error
{
    enum class Kind
    {
        none,
        usage,               // the command line is wrong
        missingFile,         // an input does not exist
        notAudio,            // an input is not WAV, AIFF or FLAC at all
        unsupportedEncoding, // a known container holding an encoding we do not decode
        damaged,             // the stream breaks off or is corrupt
        truncated,           // fewer frames than the header promises
        channels,            // more channels than mono or stereo
        io,                  // reading or writing the file system failed
        exists,              // an output's name is taken, and the call did not say to replace it
        interrupted          // a signal stopped the job
    };

    Kind kind = Kind::none;
    juce::String message;

    static Error ok() { return {}; }
    static Error make (Kind k, const juce::String& text) { return { k, text }; }

    bool failed() const noexcept { return kind != Kind::none; }
};
} // namespace ferrox_render
