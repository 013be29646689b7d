/*
 * Runs audio through a processor after preparing and pre-rolling it, either as a whole buffer in
 * place or as a stream in fixed chunks. For a stream, an I/O thread fills four chunk buffers and
 * passes their numbers on one queue. The calling thread filters each chunk in blockSize blocks and
 * passes it back on a second queue, and the I/O thread then writes and refills it. An
 * end-of-stream marker stops the filtering loop, and the I/O thread stops once every chunk it
 * handed out has come back.
 */
#include "Render.h"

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
        // Notifying after the lock is released lets the woken thread take the mutex at once.
        ready.notify_one();
    }

    int pop()
    {
        std::unique_lock<std::mutex> lock (mutex);
        // The predicate guards against spurious wake-ups, so pop blocks until something has been
        // pushed.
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

// Cannot clash with a chunk number, since those run from 0 to numChunks - 1.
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
        // The last block is shorter when total is not a multiple of blockSize: 1000 samples at 512
        // give 512, then 488.
        const auto n = juce::jmin (blockSize, total - start);
        // The block refers into audio's own channels from start, so processing writes in place.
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
    // chunkFrames is 65536 at blockSize 512 (128 blocks) and 63000 at 3000 (21 blocks), and a
    // single block when blockSize exceeds 65536.
    std::vector<juce::AudioBuffer<float>> chunks;
    // Frames each chunk actually holds; only the last chunk read can be short.
    std::vector<int> chunkLength (numChunks, 0);
    for (int i = 0; i < numChunks; ++i)
        chunks.emplace_back (channels, chunkFrames);

    ChunkQueue decoded, processed;
    // Set only on the I/O thread and read here only after join, which orders the accesses.
    Error readError, writeError;

    // One thread reads and writes, so that with two cores the filtering keeps one to itself:
    // it fills every chunk, then writes each chunk as it comes back and refills it.
    std::thread io ([&] {
        auto atEnd = false;
        // Chunks handed to the filter and not yet back; the loop below runs until this is zero.
        auto inFlight = 0;
        const auto fill = [&] (int chunk) {
            auto* const* dest = chunks[(size_t) chunk].getArrayOfWritePointers();
            int filled = 0;
            while (filled < chunkFrames)
            {
                float* at[2] = { dest[0] + filled, channels > 1 ? dest[1] + filled : nullptr };
                int frames = 0;
                // read may return fewer frames than asked, so reading repeats until the chunk is
                // full, zero frames come or an error occurs.
                readError = input.read (at, chunkFrames - filled, frames);
                if (readError.failed() || frames == 0)
                    break;
                filled += frames;
            }

            // A chunk whose read failed is dropped even if partly filled, and an empty chunk is
            // not sent.
            if (filled > 0 && ! readError.failed())
            {
                chunkLength[(size_t) chunk] = filled;
                decoded.push (chunk);
                ++inFlight;
            }
            // If the input ends exactly on a chunk boundary, the next fill reads nothing and sends
            // only the marker.
            if (filled < chunkFrames || readError.failed())
            {
                atEnd = true;
                decoded.push (endOfStream);
            }
        };

        for (int chunk = 0; chunk < numChunks && ! atEnd; ++chunk)
            fill (chunk);

        while (inFlight > 0)
        {
            const auto chunk = processed.pop();
            --inFlight;
            // After a write error, returning chunks are still collected to bring inFlight to zero,
            // but they are not written.
            if (! writeError.failed())
                writeError = output.write (chunks[(size_t) chunk].getArrayOfReadPointers(), chunkLength[(size_t) chunk]);

            if (atEnd)
                continue;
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
        // Chunks queued before the marker are still filtered, since the queue keeps order.
        const auto chunk = decoded.pop();
        if (chunk == endOfStream)
            break;

        auto& audio = chunks[(size_t) chunk];
        const auto length = chunkLength[(size_t) chunk];
        for (int start = 0; start < length; start += blockSize)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), channels, start, juce::jmin (blockSize, length - start));
            processor.processBlock (block, midi);
        }
        report.frames += length;
        // Once handed back, the I/O thread may write and refill this chunk, so it is not touched
        // here again.
        processed.push (chunk);
        if (progress)
            progress (report.frames);
    }
    io.join();

    report.nonFiniteInputSamples = input.nonFiniteSamples();
    report.clippedSamples = output.clippedSamples();
    report.peak = output.peakLevel();
    // A read error is returned ahead of a write error.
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

} // namespace ferrox_render
