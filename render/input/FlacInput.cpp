// FLAC through the system's libFLAC (Debian's JUCE leaves its own copy out), one frame at a time.
#include "InputReaders.h"
#include "Text.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>

namespace ferrox_render::input
{
namespace
{
using Kind = Error::Kind;

/** libFLAC's error codes in words a user can act on. */
juce::String describe (FLAC__StreamDecoderErrorStatus status)
{
    switch (status)
    {
        case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:          return "bytes that are not FLAC frames where a frame should start";
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:         return "a damaged frame header";
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: return "a frame whose checksum does not match its bytes";
        case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM: return "data this decoder cannot parse";
        default:                                                   return FLAC__StreamDecoderErrorStatusString[status];
    }
}

class FlacInput : public AudioInput
{
public:
    FlacInput (std::unique_ptr<juce::InputStream> in, const juce::String& name)
        : stream (std::move (in)), decoder (FLAC__stream_decoder_new(), FLAC__stream_decoder_delete)
    {
        displayName = name;
    }

    Error open()
    {
        if (decoder == nullptr)
            return Error::make (Kind::io, "cannot start a FLAC decoder for " + displayName);
        FLAC__stream_decoder_set_md5_checking (decoder.get(), true);
        FLAC__stream_decoder_set_metadata_respond (decoder.get(), FLAC__METADATA_TYPE_VORBIS_COMMENT);
        FLAC__stream_decoder_set_metadata_respond (decoder.get(), FLAC__METADATA_TYPE_PICTURE);
        FLAC__stream_decoder_set_metadata_respond (decoder.get(), FLAC__METADATA_TYPE_CUESHEET);
        FLAC__stream_decoder_set_metadata_respond (decoder.get(), FLAC__METADATA_TYPE_APPLICATION);
        meta.container = Container::flac;
        if (FLAC__stream_decoder_init_stream (decoder.get(), onRead, nullptr, onTell, nullptr, onEof, onWrite, onMetadata, onError, this)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return Error::make (Kind::io, "cannot start a FLAC decoder for " + displayName);

        if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder.get()) || streamError.failed() || ! haveInfo)
            return streamError.failed() ? streamError : Error::make (Kind::damaged, "cannot decode " + displayName + ": damaged FLAC header");

        if (auto error = checkChannelsAndRate (displayName, channels, rate); error.failed())
            return error;
        for (auto& fifo : pending)
            fifo.reserve (65536);
        return Error::ok();
    }

    Error read (float* const* dest, int maxFrames, int& framesRead) override
    {
        framesRead = 0;
        while (framesRead < maxFrames)
        {
            if (pendingStart < pending[0].size())
            {
                const auto n = (int) juce::jmin ((size_t) (maxFrames - framesRead), pending[0].size() - pendingStart);
                for (int ch = 0; ch < channels; ++ch)
                    std::memcpy (dest[ch] + framesRead, pending[(size_t) ch].data() + pendingStart, (size_t) n * sizeof (float));
                pendingStart += (size_t) n;
                framesRead += n;
                continue;
            }

            if (ended)
                break;

            for (auto& fifo : pending)
                fifo.clear();
            pendingStart = 0;

            const auto ok = FLAC__stream_decoder_process_single (decoder.get());
            if (streamError.failed())
                return streamError;
            const auto state = FLAC__stream_decoder_get_state (decoder.get());
            if (! pending[0].empty())
                FLAC__stream_decoder_get_decode_position (decoder.get(), &lastFrameEnd);
            if (! ok || state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
            {
                ended = true;
                if (state != FLAC__STREAM_DECODER_END_OF_STREAM)
                    return damagedAt ("the decoder stopped");
                // libFLAC ends quietly on a frame the input cut short; a stream of unknown
                // length (a recorder that crashed) has no header to tell it by, so the bytes
                // left after the last whole frame do: a frame's sync code begins a frame.
                if (aFrameBeganAfterTheLast())
                    return cutInsideAFrame();
                // A stream that stops at a frame boundary is cut short, not damaged: say so
                // before its checksum, which cannot match the part that is missing.
                if (auto error = DeclaredLength::check (displayName, expected, decoded); error.failed())
                    return error;
                if (! FLAC__stream_decoder_finish (decoder.get()))
                    return damagedAt ("its checksum does not match the audio");
            }
        }
        return Error::ok();
    }

private:
    Error damagedAt (const juce::String& why) const
    {
        return Error::make (Kind::damaged, "cannot decode " + displayName + ": damaged FLAC stream at frame " + juce::String (decoded) + " (" + why + ")");
    }

    static FLAC__StreamDecoderReadStatus onRead (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* context)
    {
        auto& self = *static_cast<FlacInput*> (context);
        const auto at = self.stream->getPosition();
        const auto n = self.stream->read (buffer, (int) juce::jmin (*bytes, (size_t) 1 << 20));
        *bytes = (size_t) juce::jmax (0, n);
        std::swap (self.previousRead, self.lastRead);
        self.lastRead.at = at;
        self.lastRead.bytes.assign (reinterpret_cast<const char*> (buffer), *bytes);
        return n > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    /** The bytes read past the last frame decoded (the last two reads hold them: libFLAC reads
        less than a frame ahead). */
    std::string bytesAfterLastFrame() const
    {
        std::string left;
        for (const auto* chunk : { &previousRead, &lastRead })
        {
            const auto from = (juce::int64) lastFrameEnd - chunk->at;
            if (from < (juce::int64) chunk->bytes.size())
                left += chunk->bytes.substr ((size_t) juce::jmax<juce::int64> (0, from));
        }
        return left;
    }

    /** Whether they begin with a frame's sync code. */
    bool aFrameBeganAfterTheLast() const
    {
        const auto left = bytesAfterLastFrame();
        return left.size() >= 2 && (uint8_t) left[0] == 0xFF && ((uint8_t) left[1] & 0xFE) == 0xF8;
    }

    /** The format of a file that begins after the last frame (a second FLAC stream joined on),
        or empty. A frame's sync code is not another file, though MPEG's looks the same. */
    juce::String fileAfterLastFrame() const
    {
        const auto left = bytesAfterLastFrame();
        if (left.size() < 4 || (uint8_t) left[0] == 0xFF)
            return {};
        return formatOfFileStartingWith (reinterpret_cast<const uint8_t*> (left.data()), left.size());
    }

    Error cutInsideAFrame() const
    {
        return Error::make (Kind::truncated, displayName + " is cut short inside a frame, after " + juce::String (decoded) + " frames" + (expected >= 0 ? " of the " + juce::String (expected) + " its header promises" : juce::String()));
    }

    static FLAC__StreamDecoderTellStatus onTell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* context)
    {
        *offset = (FLAC__uint64) static_cast<FlacInput*> (context)->stream->getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__bool onEof (const FLAC__StreamDecoder*, void* context)
    {
        return static_cast<FlacInput*> (context)->stream->isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus onWrite (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                                                   void* context)
    {
        auto& self = *static_cast<FlacInput*> (context);
        const auto& header = frame->header;
        if ((int) header.channels != self.channels || header.bits_per_sample < 4 || header.bits_per_sample > 32)
        {
            self.streamError = self.damagedAt ("a frame's layout differs from the stream's");
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        const auto scale = (float) (1.0 / (double) (1ull << (header.bits_per_sample - 1)));
        for (int ch = 0; ch < self.channels; ++ch)
            for (unsigned i = 0; i < header.blocksize; ++i)
                self.pending[(size_t) ch].push_back ((float) buffer[ch][i] * scale);
        self.decoded += header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void onMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* context)
    {
        auto& self = *static_cast<FlacInput*> (context);
        if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
        {
            const auto& block = metadata->data.vorbis_comment;
            for (FLAC__uint32 i = 0; i < block.num_comments; ++i)
            {
                const auto entry = textOfBytes (block.comments[i].entry, block.comments[i].length);
                self.meta.comments.push_back ({ entry.upToFirstOccurrenceOf ("=", false, false), entry.fromFirstOccurrenceOf ("=", false, false) });
            }
            return;
        }
        if (metadata->type == FLAC__METADATA_TYPE_PICTURE)
        {
            const auto& p = metadata->data.picture;
            self.meta.pictures.push_back ({ (uint32_t) p.type, p.width, p.height, p.depth, p.colors, textOfBytes (p.mime_type, std::strlen (p.mime_type)),
                                            textOfBytes (p.description, std::strlen ((const char*) p.description)), juce::MemoryBlock (p.data, p.data_length) });
            return;
        }
        if (metadata->type == FLAC__METADATA_TYPE_CUESHEET || metadata->type == FLAC__METADATA_TYPE_APPLICATION)
        {
            // The render adds no latency, so a cue sheet's sample offsets stay true.
            const auto name = metadata->type == FLAC__METADATA_TYPE_CUESHEET
                ? juce::String ("the FLAC CUESHEET block")
                : "the FLAC APPLICATION block '" + textOfBytes (metadata->data.application.id, 4) + "'";
            if (auto* copy = FLAC__metadata_object_clone (metadata))
                self.meta.flacBlocks.push_back ({ name, std::shared_ptr<const FLAC__StreamMetadata> (copy, FLAC__metadata_object_delete) });
            else
                self.meta.notKept.add (name + " (no memory for it)");
            return;
        }
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        const auto& info = metadata->data.stream_info;
        self.channels = (int) info.channels;
        self.rate = (double) info.sample_rate;
        // FLAC's own placeholder: 0 total samples means the encoder did not know them.
        self.expected = info.total_samples > 0 ? (juce::int64) info.total_samples : -1;
        self.haveInfo = true;
    }

    static void onError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* context)
    {
        auto& self = *static_cast<FlacInput*> (context);
        if (self.streamError.failed())
            return;
        if (const auto format = self.fileAfterLastFrame(); self.haveInfo && format.isNotEmpty())
        {
            self.streamError = anotherFileFollows (self.displayName, format, (juce::int64) self.lastFrameEnd);
            return;
        }
        // Bytes after the audio the header declares (an ID3v1 tag some taggers append) are not
        // audio, as chunks after a WAV's data are not: named, and the stream ends there. Where
        // the header declares no length, what follows the last frame tells: the start of a
        // frame is audio cut short, anything else is not audio.
        const auto afterTheAudio = self.expected >= 0 ? self.decoded >= self.expected : self.stream->isExhausted() && ! self.aFrameBeganAfterTheLast();
        if (self.haveInfo && afterTheAudio)
        {
            if (! self.meta.notKept.contains ("the bytes after its last frame"))
                self.meta.notKept.add ("the bytes after its last frame");
            return;
        }
        // The input ended inside a frame: cut short, and --ignore-length renders the frames before.
        if (self.haveInfo && self.stream->isExhausted())
        {
            self.streamError = self.cutInsideAFrame();
            return;
        }
        self.streamError = self.haveInfo ? self.damagedAt (describe (status))
                                         : Error::make (Kind::damaged, "cannot decode " + self.displayName + ": damaged FLAC header (" + describe (status) + ")");
    }

    std::unique_ptr<juce::InputStream> stream;
    std::unique_ptr<FLAC__StreamDecoder, void (*) (FLAC__StreamDecoder*)> decoder;
    std::array<std::vector<float>, maxChannels> pending;
    size_t pendingStart = 0;
    juce::int64 decoded = 0;
    FLAC__uint64 lastFrameEnd = 0; // in bytes from the stream's start
    struct Chunk
    {
        juce::int64 at = 0;
        std::string bytes;
    } previousRead, lastRead;
    bool haveInfo = false, ended = false;
    Error streamError;
};
} // namespace

Error openFlac (std::unique_ptr<juce::InputStream> stream, const juce::String& name, std::unique_ptr<AudioInput>& result)
{
    auto input = std::make_unique<FlacInput> (std::move (stream), name);
    if (auto error = input->open(); error.failed())
        return error;
    result = std::move (input);
    return Error::ok();
}
} // namespace ferrox_render::input
