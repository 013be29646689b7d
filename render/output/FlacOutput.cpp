/*
 * Encodes float audio to FLAC through libFLAC's stream encoder, which sends its bytes to a
 * DescriptorStream through callbacks. createFlac builds the output and calls start, which turns
 * the carried tags, FLAC blocks and pictures into metadata blocks, sets up the encoder and starts
 * it; only a started output is handed back. write quantises each call's frames and interleaves
 * them. finish lets the encoder drain and, on a seekable stream, go back through onSeek and
 * onTell, then closes the stream. A failing callback sets writeFailed, and the stream's own status
 * gives the cause.
 */
#include "OutputWriters.h"
#include "Quantiser.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

namespace ferrox_render::output
{
using Kind = Error::Kind;

namespace
{
/** FLAC through the system's libFLAC. */
class FlacOutput : public AudioOutput
{
public:
    // FLAC__stream_encoder_new may return null; start checks for that before using the encoder.
    FlacOutput (std::unique_ptr<DescriptorStream> out, bool seekable, const OutputFormat& f, int numChannels)
        : stream (std::move (out)), canSeek (seekable), channels (numChannels), quantiser (f.bits),
          encoder (FLAC__stream_encoder_new(), FLAC__stream_encoder_delete)
    {
    }

    ~FlacOutput() override
    {
        // The encoder is given pointers to these blocks, so they are kept for the output's life
        // and freed here.
        for (auto* block : blocks)
            FLAC__metadata_object_delete (block);
    }

    Error start (double sampleRate, juce::int64 knownFrames, const Metadata& carried)
    {
        if (encoder == nullptr)
            return Error::make (Kind::io, "cannot start a FLAC encoder");
        auto* e = encoder.get();
        if (auto error = describe (carried); error.failed())
            return error;
        if (! blocks.empty())
            FLAC__stream_encoder_set_metadata (e, blocks.data(), (unsigned) blocks.size());
        FLAC__stream_encoder_set_channels (e, (unsigned) channels);
        FLAC__stream_encoder_set_bits_per_sample (e, (unsigned) quantiser.bits);
        FLAC__stream_encoder_set_sample_rate (e, (unsigned) sampleRate);
        FLAC__stream_encoder_set_compression_level (e, 5);
        // Only a known, positive length is passed as the estimate; -1 (unknown) and 0 leave it
        // unset.
        if (knownFrames > 0)
            FLAC__stream_encoder_set_total_samples_estimate (e, (FLAC__uint64) knownFrames);
        // Seek and tell callbacks are given only on a seekable stream. Without them the encoder
        // cannot go back over what it already wrote.
        const auto init = [&] { return FLAC__stream_encoder_init_stream (e, onWrite, canSeek ? onSeek : nullptr, canSeek ? onTell : nullptr, nullptr, this); };
        auto status = init();
        // A rate no frame header can name (705.6 kHz, 768 kHz) is FLAC, outside the subset meant
        // for streaming: written as flac --lax writes it.
        if (status == FLAC__STREAM_ENCODER_INIT_STATUS_NOT_STREAMABLE)
        {
            FLAC__stream_encoder_set_streamable_subset (e, false);
            status = init();
        }
        if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
            return Error::make (Kind::io, "cannot start a FLAC encoder at " + juce::String (sampleRate) + " Hz (libFLAC: " + FLAC__StreamEncoderInitStatusString[status] + ")");
        return Error::ok();
    }

    Error write (const float* const* src, int frames) override
    {
        // The buffer holds frames × channels values. For 512 stereo frames that is 1024, with
        // frame i, channel ch at i × 2 + ch. quantiser counts clipped samples into clipped.
        interleaved.resize ((size_t) (frames * channels));
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch)
                interleaved[(size_t) (i * channels + ch)] = quantiser (src[ch][i], clipped);
        // writeFailed is checked even when the encoder reports success. When the stream kept a
        // cause, that cause is preferred.
        if (! FLAC__stream_encoder_process_interleaved (encoder.get(), interleaved.data(), (unsigned) frames) || writeFailed)
            return stream->status().failed() ? stream->status() : Error::make (Kind::io, "the FLAC encoder failed");
        return Error::ok();
    }

    Error finish (const Metadata&, juce::StringArray& notCarried) override
    {
        // Pictures left out are named even when finishing fails.
        notCarried.addArray (leftOut);
        if (! FLAC__stream_encoder_finish (encoder.get()) || writeFailed)
            return stream->status().failed() ? stream->status() : Error::make (Kind::io, "cannot complete the FLAC output");
        return stream->close();
    }

private:
    /** The tags and pictures, as the blocks the encoder writes before the audio. */
    Error describe (const Metadata& carried)
    {
        const auto failed = [] { return Error::make (Kind::io, "cannot hold the FLAC output's tags in memory"); };
        // A Vorbis comment block is made only when there are comments. Each field and value is
        // copied into an entry, and append with copy false hands that entry's memory to the block.
        if (! carried.comments.empty())
        {
            auto* comments = blocks.emplace_back (FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT));
            if (comments == nullptr)
                return failed();
            for (const auto& [field, value] : carried.comments)
            {
                FLAC__StreamMetadata_VorbisComment_Entry entry;
                if (! FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair (&entry, field.toRawUTF8(), value.toRawUTF8())
                    || ! FLAC__metadata_object_vorbiscomment_append_comment (comments, entry, false))
                    return failed();
            }
        }
        // Each carried block is cloned, so the blocks vector owns every block the encoder sees.
        for (const auto& flacBlock : carried.flacBlocks)
            if (blocks.emplace_back (FLAC__metadata_object_clone (flacBlock.block.get())) == nullptr)
                return failed();
        for (const auto& picture : carried.pictures)
        {
            // A block's length has 24 bits: a picture past 16 MiB cannot be in a FLAC file.
            const auto blockBytes = 32 + (size_t) picture.mimeType.getNumBytesAsUTF8() + (size_t) picture.description.getNumBytesAsUTF8() + picture.data.getSize();
            if (blockBytes >= maxBlockBytes)
            {
                leftOut.add ((picture.description.isNotEmpty() ? "the picture '" + picture.description + "'" : juce::String ("a picture")) + " (" + juce::File::descriptionOfSizeInBytes ((juce::int64) picture.data.getSize()) + "; a FLAC block holds less than 16 MB)");
                continue;
            }
            // The block is added to blocks before it is filled, so the destructor frees it even
            // when a setter fails.
            auto* block = blocks.emplace_back (FLAC__metadata_object_new (FLAC__METADATA_TYPE_PICTURE));
            if (block == nullptr)
                return failed();
            auto& p = block->data.picture;
            p.type = (FLAC__StreamMetadata_Picture_Type) picture.type;
            p.width = picture.width;
            p.height = picture.height;
            p.depth = picture.depth;
            p.colors = picture.colours;
            auto description = picture.description.toStdString();
            // With copy true, libFLAC copies each value, so the const_casts only satisfy the
            // setters' non-const signatures.
            if (! FLAC__metadata_object_picture_set_mime_type (block, const_cast<char*> (picture.mimeType.toRawUTF8()), true)
                || ! FLAC__metadata_object_picture_set_description (block, reinterpret_cast<FLAC__byte*> (description.data()), true)
                || ! FLAC__metadata_object_picture_set_data (block, static_cast<FLAC__byte*> (const_cast<void*> (picture.data.getData())),
                                                             (FLAC__uint32) picture.data.getSize(), true))
                return failed();
        }
        return Error::ok();
    }

    static FLAC__StreamEncoderWriteStatus onWrite (const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, unsigned, unsigned, void* context)
    {
        auto& self = *static_cast<FlacOutput*> (context);
        // A failed write is marked and reported fatal. The encoder then stops, and write or finish
        // report the stream's cause.
        if (! self.stream->write (buffer, bytes))
        {
            self.writeFailed = true;
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }

    static FLAC__StreamEncoderSeekStatus onSeek (const FLAC__StreamEncoder*, FLAC__uint64 offset, void* context)
    {
        auto& self = *static_cast<FlacOutput*> (context);
        // Bytes buffered before the seek must reach the file at their old offset first.
        self.stream->flush();
        return self.stream->setPosition ((juce::int64) offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamEncoderTellStatus onTell (const FLAC__StreamEncoder*, FLAC__uint64* offset, void* context)
    {
        *offset = (FLAC__uint64) static_cast<FlacOutput*> (context)->stream->getPosition();
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    std::unique_ptr<DescriptorStream> stream;
    const bool canSeek;
    const int channels;
    Quantiser quantiser;
    std::unique_ptr<FLAC__StreamEncoder, void (*) (FLAC__StreamEncoder*)> encoder;
    std::vector<FLAC__int32> interleaved;
    std::vector<FLAC__StreamMetadata*> blocks;
    juce::StringArray leftOut; // what FLAC cannot hold, named at the end
    bool writeFailed = false;

    // 2^24 bytes, the limit of a block's 24-bit length.
    static constexpr size_t maxBlockBytes = 1u << 24;
};
} // namespace

Error createFlac (std::unique_ptr<DescriptorStream> stream, bool canSeek, const OutputFormat& format, int numChannels, double sampleRate,
                  juce::int64 knownFrames, const Metadata& carried, std::unique_ptr<AudioOutput>& result)
{
    auto output = std::make_unique<FlacOutput> (std::move (stream), canSeek, format, numChannels);
    // On a failed start the output and its stream are destroyed, and result is left untouched.
    if (auto error = output->start (sampleRate, knownFrames, carried); error.failed())
        return error;
    result = std::move (output);
    return Error::ok();
}
} // namespace ferrox_render::output
