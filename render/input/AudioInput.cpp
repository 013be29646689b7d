#include "AudioInput.h"
#include "Names.h"
#include "InputReaders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrox_render
{
using Kind = Error::Kind;

Error AudioInput::open (const juce::String& path, std::unique_ptr<AudioInput>& result)
{
    if (path == "-")
        return open (std::make_unique<input::DescriptorInputStream> (STDIN_FILENO, false), "standard input", result);

    // Files, FIFOs, /dev/stdin and `<(...)` alike are read front to back through the descriptor,
    // so nothing depends on whether the input can seek or says how long it is.
    const auto file = fileAt (path);
    const auto name = file.getFullPathName();
    const auto fd = ::open (pathForSystem (name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        const auto cause = errno;
        if (cause == ENOENT)
            return Error::make (Kind::missingFile, "input file does not exist: " + name);
        return Error::make (Kind::io, "cannot open " + name + ": " + juce::String (std::strerror (cause)));
    }
    struct stat info {};
    if (::fstat (fd, &info) == 0 && S_ISDIR (info.st_mode))
    {
        ::close (fd);
        return Error::make (Kind::usage, "input " + name + " is a folder, not an audio file");
    }
    return open (std::make_unique<input::DescriptorInputStream> (fd, true), name, result);
}


Error AudioInput::open (std::unique_ptr<juce::InputStream> stream, const juce::String& name, std::unique_ptr<AudioInput>& result)
{
    // The first bytes say which container it is; they are kept, since a pipe cannot be rewound.
    uint8_t magic[4] = {};
    auto got = input::readFully (*stream, magic, 4);
    if (got == 0)
        return Error::make (Kind::notAudio, name + " is empty");
    const auto is = [&] (const char* m) { return got == 4 && std::memcmp (magic, m, 4) == 0; };
    juce::MemoryBlock id3; // kept for the MPEG decoder, which reads an MP3's tags from it
    const auto tagged = got == 4 && std::memcmp (magic, "ID3", 3) == 0;
    if (tagged && ! input::skipId3 (*stream, magic, got, id3))
        return Error::make (Kind::truncated, name + " is cut short inside its ID3 tag");
    auto joined = std::make_unique<input::PrefixedStream> (juce::MemoryBlock (magic, (size_t) got), std::move (stream));

    using Opener = Error (*) (std::unique_ptr<juce::InputStream>, const juce::String&, std::unique_ptr<AudioInput>&);
    Opener opener = nullptr;
    auto container = Container::wav;
    if (is ("RIFF") || is ("RF64"))
    {
        opener = input::openWav;
    }
    else if (is ("FORM"))
    {
        opener = input::openAiff;
        container = Container::aiff;
    }
    else if (is ("fLaC"))
    {
        opener = input::openFlac;
        container = Container::flac;
    }
    else
    {
        // What the other libraries read renders to WAV unless the output's name says otherwise.
        if (! id3.isEmpty())
            joined = std::make_unique<input::PrefixedStream> (std::move (id3), std::move (joined));
        // An MPEG audio frame's sync word and a layer (AAC's ADTS has the same sync, layer 0).
        if (got >= 2 && magic[0] == 0xFF && (magic[1] & 0xE0) == 0xE0 && (magic[1] & 0x06) != 0)
            return input::openMpeg (std::move (joined), name, result);
        if (is ("OggS"))
            return input::openOgg (std::move (joined), name, result);
        return input::openSndfile (std::move (joined), name, result);
    }

    // An encoding our readers do not decode in a container they parse (µ-law or ADPCM in a
    // WAV, a compressed AIFF-C) is libsndfile's to try, when the file can be read again from
    // its start; through a pipe, the bytes are gone and the refusal stands.
    const auto own = joined->seekableDescriptor();
    const auto again = own >= 0 ? ::fcntl (own, F_DUPFD_CLOEXEC, 0) : -1;
    auto error = opener (std::move (joined), name, result);
    if (error.kind == Kind::unsupportedEncoding && again >= 0)
    {
        if (! input::openSndfile (std::make_unique<input::DescriptorInputStream> (again, true), name, result).failed())
            error = Error::ok();
    }
    else if (again >= 0)
    {
        ::close (again);
    }
    if (! error.failed())
        result->readFrom = container;
    // Some programs put an ID3 tag before a WAV or a FLAC stream, where no reader of those
    // looks for it: its render goes without it, and says so.
    if (! error.failed() && tagged)
        result->meta.notKept.add ("the ID3 tag before its audio");
    return error;
}

namespace
{
class LengthIgnoringInput : public AudioInput
{
public:
    LengthIgnoringInput (std::unique_ptr<AudioInput> in, juce::String& message) : inner (std::move (in)), cutShort (message)
    {
        channels = inner->numChannels();
        rate = inner->sampleRate();
        displayName = inner->name();
        readFrom = inner->container();
        meta = inner->metadata();
    }

    Error read (float* const* dest, int maxFrames, int& framesRead) override
    {
        auto error = inner->read (dest, maxFrames, framesRead);
        nonFinite = inner->nonFiniteSamples();
        if (framesRead == 0 || error.failed())
            meta = inner->metadata();
        if (error.kind != Error::Kind::truncated)
            return error;
        cutShort = error.message;
        return Error::ok(); // what it held is in dest; the next read finds the end
    }

private:
    std::unique_ptr<AudioInput> inner;
    juce::String& cutShort;
};
} // namespace

std::unique_ptr<AudioInput> ignoringDeclaredLength (std::unique_ptr<AudioInput> input, juce::String& cutShort)
{
    return std::make_unique<LengthIgnoringInput> (std::move (input), cutShort);
}

Error readWholeFile (const juce::String& path, juce::AudioBuffer<float>& audio, double& sampleRate)
{
    std::unique_ptr<AudioInput> input;
    if (auto error = AudioInput::open (path, input); error.failed())
        return error;

    sampleRate = input->sampleRate();
    const auto chunk = 1 << 16;
    audio.setSize (input->numChannels(), 0);
    juce::AudioBuffer<float> piece (input->numChannels(), chunk);
    for (;;)
    {
        int frames = 0;
        if (auto error = input->read (piece.getArrayOfWritePointers(), chunk, frames); error.failed())
            return error;
        if (frames == 0)
            return Error::ok();
        const auto at = audio.getNumSamples();
        audio.setSize (audio.getNumChannels(), at + frames, true, false, false);
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            audio.copyFrom (ch, at, piece, ch, 0, frames);
    }
}
} // namespace ferrox_render
