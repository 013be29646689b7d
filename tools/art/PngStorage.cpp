/*
 * Re-encodes a PNG held in memory without changing its pixels. libpng decodes the whole picture
 * through a read struct that readFromBlock feeds. A write struct then gets the same header and
 * significant-bits chunk and writes those rows unfiltered at compressionLevel, through
 * writeToBlock, into a MemoryOutputStream. Any libpng error jumps back to one of restore's setjmp
 * points, and restore then returns an empty block.
 */
#include "PngStorage.h"

#include <png.h>

#include <vector>

namespace PngStorage
{
namespace
{
struct Reader
{
    // These are the bytes being decoded; position counts how many of them readFromBlock has
    // already handed to libpng.
    const juce::MemoryBlock& data;
    size_t position = 0;
};

void readFromBlock (png_structp png, png_bytep out, png_size_t count)
{
    auto& reader = *static_cast<Reader*> (png_get_io_ptr (png));
    // A request past the end raises a libpng error, which longjmps out of png_read_png, so a
    // truncated PNG yields an empty result.
    if (reader.position + count > reader.data.getSize())
        png_error (png, "truncated");
    std::memcpy (out, static_cast<const char*> (reader.data.getData()) + reader.position, count);
    reader.position += count;
}

void writeToBlock (png_structp png, png_bytep in, png_size_t count)
{
    static_cast<juce::MemoryOutputStream*> (png_get_io_ptr (png))->write (in, count);
}

void flushNothing (png_structp) {}
} // namespace

juce::MemoryBlock restore (const juce::MemoryBlock& png)
{
    Reader reader { png };
    juce::MemoryBlock result;
    juce::MemoryOutputStream out (result, false);

    auto* read = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* readInfo = png_create_info_struct (read);
    auto* write = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* writeInfo = png_create_info_struct (write);
    // It is volatile because it changes after setjmp; a non-volatile local changed there has an
    // indeterminate value after a longjmp back.
    volatile bool ok = false;

    // libpng reports errors by longjmp; nothing with a destructor is created past this point.
    if (read != nullptr && readInfo != nullptr && write != nullptr && writeInfo != nullptr
        && setjmp (png_jmpbuf (read)) == 0)
    {
        png_set_read_fn (read, &reader, readFromBlock);
        png_read_png (read, readInfo, PNG_TRANSFORM_IDENTITY, nullptr);

        png_uint_32 width = 0, height = 0;
        int depth = 0, colourType = 0, interlace = 0, compression = 0, filter = 0;
        png_get_IHDR (read, readInfo, &width, &height, &depth, &colourType, &interlace, &compression, &filter);

        if (setjmp (png_jmpbuf (write)) == 0)
        {
            png_set_write_fn (write, &out, writeToBlock, flushNothing);
            png_set_IHDR (write, writeInfo, width, height, depth, colourType, interlace, compression, filter);

            png_color_8p significantBits = nullptr;
            if (png_get_sBIT (read, readInfo, &significantBits) != 0)
                png_set_sBIT (write, writeInfo, significantBits);

            png_set_filter (write, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
            png_set_compression_level (write, compressionLevel);
            // The rows still belong to the read struct, so the write must finish before
            // png_destroy_read_struct frees them below.
            png_set_rows (write, writeInfo, png_get_rows (read, readInfo));
            png_write_png (write, writeInfo, PNG_TRANSFORM_IDENTITY, nullptr);
            ok = true;
        }
    }

    png_destroy_read_struct (&read, &readInfo, nullptr);
    png_destroy_write_struct (&write, &writeInfo);
    // This sets result's size to the bytes written; out itself is destroyed only after result has
    // been copied for the return.
    out.flush();
    return ok ? result : juce::MemoryBlock();
}
} // namespace PngStorage
