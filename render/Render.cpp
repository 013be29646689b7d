/*
 * Runs the equaliser over audio. render works in place on a buffer in memory. renderStream reads
 * and writes on an I/O thread while the calling thread filters, and the two pass four chunk
 * buffers back and forth through a pair of queues by their indices. Both cut the audio into blocks
 * of the same size, the last one shorter. The other functions set parameters from text with range
 * checks, copy settings through a state blob, list the parameters for the help, and write a 32-bit
 * float WAV through PendingFiles.
 */
#include "Render.h"
#include "DescriptorStream.h"
#include "PendingFiles.h"

#include <PreRoll.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ferrox_render
{
namespace
{
/** A small blocking queue of chunk numbers handed between the I/O thread and the filtering
    thread. */
class ChunkQueue
{
public:
    void push (int chunk)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            items.push_back (chunk);
        }
        // The waiter is notified after the lock is released.
        ready.notify_one();
    }

    int pop()
    {
        std::unique_lock<std::mutex> lock (mutex);
        // Waits with no timeout, so each pop needs a push; endOfStream is what ends the filtering
        // thread's loop.
        ready.wait (lock, [this] { return ! items.empty(); });
        const auto chunk = items.front();
        items.pop_front();
        return chunk;
    }

private:
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<int> items;
};

// -1 can never be a chunk index, which runs from 0 to numChunks - 1.
constexpr int endOfStream = -1;
constexpr int numChunks = 4;
constexpr int targetChunkFrames = 65536; // large hand-overs: fewer wake-ups, and the filtering runs longer undisturbed
} // namespace

void render (TessaryFerroxAudioProcessor& processor, juce::AudioBuffer<float>& audio, double sampleRate, int blockSize)
{
    const auto channels = audio.getNumChannels();
    TessaryOffline::prepareAndPreRoll (processor, channels, sampleRate, blockSize);
    juce::MidiBuffer midi;

    const auto total = audio.getNumSamples();
    for (int start = 0; start < total; start += blockSize)
    {
        // The last block is shorter: 1000 frames at 512 give blocks of 512 and 488.
        const auto n = juce::jmin (blockSize, total - start);
        // The block points into audio's own samples, so the processor filters them in place.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), channels, start, n);
        processor.processBlock (block, midi);
    }
}

Error renderStream (TessaryFerroxAudioProcessor& processor, AudioInput& input, AudioOutput& output, int blockSize,
                    RenderReport& report, const std::function<void (juce::int64)>& progress)
{
    const auto channels = input.numChannels();
    TessaryOffline::prepareAndPreRoll (processor, channels, input.sampleRate(), blockSize);

    // Whole blocks per chunk, so the processor sees exactly the blocks an in-memory render gives.
    const auto chunkFrames = blockSize * juce::jmax (1, targetChunkFrames / blockSize);
    std::vector<juce::AudioBuffer<float>> chunks;
    std::vector<int> chunkLength (numChunks, 0);
    for (int i = 0; i < numChunks; ++i)
        chunks.emplace_back (channels, chunkFrames);

    ChunkQueue decoded, processed;
    // Written only on the I/O thread and read on this one only after join.
    Error readError, writeError;

    // One thread reads and writes, so that with two cores the filtering keeps one to itself:
    // it fills every chunk, then writes each chunk as it comes back and refills it.
    std::thread io ([&] {
        auto atEnd = false;
        auto inFlight = 0;
        const auto fill = [&] (int chunk) {
            auto* const* dest = chunks[(size_t) chunk].getArrayOfWritePointers();
            int filled = 0;
            while (filled < chunkFrames)
            {
                // Pointers for at most two channels, moved past what the chunk already holds; the
                // second is nullptr for mono.
                float* at[2] = { dest[0] + filled, channels > 1 ? dest[1] + filled : nullptr };
                int frames = 0;
                readError = input.read (at, chunkFrames - filled, frames);
                if (readError.failed() || frames == 0)
                    break;
                filled += frames;
            }

            // A chunk whose read failed is not filtered, even when it holds some frames.
            if (filled > 0 && ! readError.failed())
            {
                chunkLength[(size_t) chunk] = filled;
                decoded.push (chunk);
                ++inFlight;
            }
            // endOfStream goes after the chunk's own index, so the filtering thread handles that
            // chunk before it stops.
            if (filled < chunkFrames || readError.failed())
            {
                atEnd = true;
                decoded.push (endOfStream);
            }
        };

        // Every chunk is filled before any is written, unless the input ends first.
        for (int chunk = 0; chunk < numChunks && ! atEnd; ++chunk)
            fill (chunk);

        // inFlight counts chunks handed over and not yet returned; the thread stops once every one
        // has come back.
        while (inFlight > 0)
        {
            const auto chunk = processed.pop();
            --inFlight;
            // After a failed write, returning chunks are still counted, but nothing more is
            // written.
            if (! writeError.failed())
                writeError = output.write (chunks[(size_t) chunk].getArrayOfReadPointers(), chunkLength[(size_t) chunk]);

            if (atEnd)
                continue;
            // A failed write stops further reads by ending the stream.
            if (writeError.failed())
            {
                atEnd = true;
                decoded.push (endOfStream);
            }
            else
            {
                fill (chunk);
            }
        }
    });

    juce::MidiBuffer midi;
    for (;;)
    {
        const auto chunk = decoded.pop();
        if (chunk == endOfStream)
            break;

        auto& audio = chunks[(size_t) chunk];
        const auto length = chunkLength[(size_t) chunk];
        // Since chunkFrames is a whole number of blocks, every block here but the very last is
        // full.
        for (int start = 0; start < length; start += blockSize)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), channels, start, juce::jmin (blockSize, length - start));
            processor.processBlock (block, midi);
        }
        // frames counts frames filtered, and progress hears of them once per chunk.
        report.frames += length;
        processed.push (chunk);
        if (progress)
            progress (report.frames);
    }
    io.join();

    report.nonFiniteInputSamples = input.nonFiniteSamples();
    report.clippedSamples = output.clippedSamples();
    report.peak = output.peakLevel();
    // A read error takes precedence over a write error.
    if (readError.failed())
        return readError;
    return writeError;
}

void copySettings (TessaryFerroxAudioProcessor& from, TessaryFerroxAudioProcessor& to)
{
    juce::MemoryBlock state;
    from.getStateInformation (state);
    to.setStateInformation (state.getData(), (int) state.getSize());
}

Error setParameter (TessaryFerroxAudioProcessor& processor, const juce::String& id, const juce::String& valueText)
{
    using Kind = Error::Kind;
    auto* parameter = processor.treeState.getParameter (id);
    if (parameter == nullptr)
    {
        juce::StringArray ids;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                ids.add (ranged->getParameterID());
        return Error::make (Kind::usage, "unknown parameter ID '" + id + "'; valid IDs: " + ids.joinIntoString (", "));
    }

    const auto text = valueText.trim();
    auto chars = text.getCharPointer();
    const auto value = juce::CharacterFunctions::readDoubleValue (chars);
    // The whole trimmed text must parse: "3dB" leaves "dB" unread and is refused, as is empty text
    // or a value that is not finite.
    if (text.isEmpty() || ! chars.isEmpty() || ! std::isfinite (value))
        return Error::make (Kind::usage, "'" + valueText + "' is not a number (--set " + id + "=VALUE)");

    // The ends are floats: 0.05 typed is 0.05f in the range, a hair above the double 0.05.
    const auto& range = parameter->getNormalisableRange();
    const auto asFloat = (float) value;
    // Compared as floats, the precision the range's ends are stored in.
    if (asFloat < range.start || asFloat > range.end)
        return Error::make (Kind::usage, "value " + text + " for " + id + " is outside its range " + juce::String (range.start) + " to " + juce::String (range.end));

    // A switch takes only 0 or 1, even where its range would allow values between.
    if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr && asFloat != 0.0f && asFloat != 1.0f)
        return Error::make (Kind::usage, id + " is a switch: 0 (off) or 1 (on), not " + text);

    // The plain value is mapped into 0 to 1 before it is set.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (asFloat));
    return Error::ok();
}

juce::String unitOf (const juce::String& parameterID)
{
    if (parameterID.endsWith ("ToggleID"))
        return "0 off, 1 on";
    return TessaryParameters::unitOf (parameterID);
}

juce::String describeParameters()
{
    // A fresh processor, so each default shown is the processor's own.
    TessaryFerroxAudioProcessor processor;
    juce::String text;
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;
        const auto& range = ranged->getNormalisableRange();
        const auto unit = unitOf (ranged->getParameterID());
        const auto isSwitch = dynamic_cast<juce::AudioParameterBool*> (p) != nullptr;
        // Skewed ranges give their values back a few ulps off (80 as 79.99999).
        const auto plain = [] (float value) {
            // Three decimals with the trailing zeros and point cut: 79.99999 gives "80.000", then
            // "80"; 0.5 gives "0.5".
            auto text = juce::String (value, 3);
            return text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        };
        text << "  " << ranged->getParameterID().paddedRight (' ', 20)
             << (isSwitch ? unit : plain (range.start) + " to " + plain (range.end) + (unit.isEmpty() ? juce::String() : " " + unit))
             << ", default " << plain (range.convertFrom0to1 (ranged->getDefaultValue())) << "\n";
    }
    return text;
}

Error writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, Existing existing)
{
    PendingFiles files;
    juce::File temporary;
    if (auto error = files.add (file.getFullPathName(), existing, temporary); error.failed())
        return error;

    // A default OutputFormat is a 32-bit float WAV.
    OutputFormat format;
    std::unique_ptr<AudioOutput> output;
    Error error;
    auto stream = DescriptorStream::openFile (temporary, file.getFullPathName(), error);
    if (error.failed())
        return error;
    if (error = AudioOutput::create (std::move (stream), true, format, audio.getNumChannels(), sampleRate, audio.getNumSamples(), {}, output);
        error.failed())
        return error;
    if (auto error = output->write (audio.getArrayOfReadPointers(), audio.getNumSamples()); error.failed())
        return error;
    juce::StringArray nothingToCarry;
    if (auto error = output->finish ({}, nothingToCarry); error.failed())
        return error;
    // The output, and with it the stream it was given, is destroyed before the temporary is
    // renamed onto the file.
    output.reset();
    // An earlier return leaves files to its destructor, which deletes the temporary.
    return files.commit();
}
} // namespace ferrox_render
