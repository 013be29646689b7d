#pragma once

#include "Container.h"

#include <juce_core/juce_core.h>

#include <memory>

struct FLAC__StreamMetadata;

namespace ferrox_render
{
/** What a file holds around its audio, kept as its own container stores it, so that a render
    into the same container carries it unchanged (the render adds no latency: time stamps and
    markers stay true), and the common tags mapped by name into the others. */
struct Metadata
{
    /** A WAV or AIFF chunk as stored: its id and body, before or after the samples. */
    struct Chunk
    {
        juce::String id;
        juce::MemoryBlock body;
        bool afterAudio = false;

        /** How a note names it: "the 'bext' chunk", and a list with its type, "the LIST/adtl chunk". */
        juce::String name() const;
    };

    /** A FLAC picture block's fields. */
    struct Picture
    {
        uint32_t type = 0, width = 0, height = 0, depth = 0, colours = 0;
        juce::String mimeType, description;
        juce::MemoryBlock data;
    };

    /** A FLAC metadata block other than tags and pictures (a CUESHEET, an APPLICATION block),
        kept as libFLAC read it, for a FLAC output to write again. */
    struct FlacBlock
    {
        juce::String name; // how a note names it
        std::shared_ptr<const FLAC__StreamMetadata> block;
    };

    /** The container the chunks are in. */
    Container container = Container::wav;

    /** WAV or AIFF chunks other than the ones that describe the samples, in file order. */
    std::vector<Chunk> chunks;

    /** Tags as Vorbis comments name them (FIELD, value): a FLAC file's own, or what another
        format's library reports. */
    std::vector<std::pair<juce::String, juce::String>> comments;

    std::vector<Picture> pictures;

    /** A FLAC input's other blocks. */
    std::vector<FlacBlock> flacBlocks;

    /** WAVE_FORMAT_EXTENSIBLE's speaker positions, 0 when the input names none. */
    uint32_t channelMask = 0;

    /** What the input holds that was not kept (a chunk too large), for the note. */
    juce::StringArray notKept;

    /** The largest chunk kept: bigger ones (a tag with a film in it) are named as not carried. */
    static constexpr size_t largestChunk = 64 << 20;

    /** What an output in `to` carries of this, in that container's form; `notCarried` receives
        a name for each thing it cannot hold. Chunks stored after the audio cannot go into a
        FLAC file, whose tags precede its audio and are written first. */
    Metadata carriedInto (Container to, int channels, juce::StringArray& notCarried) const;

    /** The speaker positions a plain header implies: front left and right, or front centre. */
    static uint32_t defaultMask (int channels) noexcept { return channels == 1 ? 0x4u : 0x3u; }

    bool isEmpty() const noexcept
    {
        return chunks.empty() && comments.empty() && pictures.empty() && flacBlocks.empty() && channelMask == 0 && notKept.isEmpty();
    }
};
} // namespace ferrox_render
