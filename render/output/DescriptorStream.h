#pragma once

#include "RenderError.h"

#include <juce_core/juce_core.h>

namespace ferrox_render
{
/** An output stream on a file descriptor that checks every byte it hands to the system:
    a write, a flush or the close that fails (a full disk, a reader that went away) is kept,
    with its cause, and every later write fails too. JUCE's FileOutputStream forgets a
    failure of its last flush and of its close; a render must not call such a file done.

    Writes are gathered into a buffer of its own; setPosition works where the descriptor can
    seek (a file), not on a pipe.
*/
class DescriptorStream : public juce::OutputStream
{
public:
    /** Writes to fd, named by label in messages; closes it at close() when ownsDescriptor. */
    DescriptorStream (int fd, juce::String label, bool ownsDescriptor);

    /** Opens a file for writing, empty, named in messages by label (the file a temporary
        stands in for). */
    static std::unique_ptr<DescriptorStream> openFile (const juce::File& file, const juce::String& label, Error& error);

    /** Closes without checking: call close() for the verdict. */
    ~DescriptorStream() override;

    /** Hands what is buffered to the system, then closes the descriptor if it is ours: the
        verdict on every byte, naming the output and the first cause of failure. */
    Error close();

    /** The first failure so far, naming the output and its cause, or ok. */
    Error status() const;

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

private:
    bool writeOut (const char* bytes, size_t numBytes);
    void fail (int errorNumber);

    int fd;
    const juce::String label;
    const bool owned;
    juce::HeapBlock<char> buffer;
    size_t buffered = 0;
    juce::int64 position = 0;
    int firstError = 0;

    JUCE_DECLARE_NON_COPYABLE (DescriptorStream)
};

/** Writes data to a file whole through a DescriptorStream, named by label in messages: ok
    only when every byte is there. */
Error writeWholeFile (const juce::File& file, const juce::String& label, const void* data, size_t size);
} // namespace ferrox_render
