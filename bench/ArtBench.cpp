// What the editor pays on its first opening: decoding the eight embedded pictures with no
// image cache to help, and the memory the decoded pixels take.
#include <Pictures.h>
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{

size_t decodedBytes (const juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    return (size_t) pixels.lineStride * (size_t) image.getHeight();
}

void decode (benchmark::State& state, const Pictures::Embedded& p)
{
    size_t bytes = 0;
    for (auto _ : state)
    {
        // Straight from the PNG bytes: what a cold image cache does on first use.
        auto image = juce::PNGImageFormat().decodeImage (*std::make_unique<juce::MemoryInputStream> (p.data, (size_t) p.size, false));
        bytes = decodedBytes (image);
        benchmark::DoNotOptimize (image);
    }
    state.counters["PNG_KB"] = (double) p.size / 1024.0;
    state.counters["decoded_MB"] = (double) bytes / (1024.0 * 1024.0);
}

void decodeAll (benchmark::State& state)
{
    size_t bytes = 0, png = 0;
    for (auto _ : state)
    {
        bytes = png = 0;
        for (const auto& p : Pictures::all)
        {
            juce::MemoryInputStream in (p.data, (size_t) p.size, false);
            bytes += decodedBytes (juce::PNGImageFormat().decodeImage (in));
            png += (size_t) p.size;
        }
    }
    state.counters["PNG_KB"] = (double) png / 1024.0;
    state.counters["decoded_MB"] = (double) bytes / (1024.0 * 1024.0);
}

/** What the editor does on a cold cache: all eight side by side, into JUCE's image cache. */
void decodeAllAtOnce (benchmark::State& state)
{
    for (auto _ : state)
    {
        Pictures::decodeAllAtOnce();
        state.PauseTiming();
        juce::ImageCache::releaseUnusedImages();
        state.ResumeTiming();
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    for (const auto& p : Pictures::all)
        benchmark::RegisterBenchmark (p.name, [&p] (benchmark::State& s) { decode (s, p); })->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("all_eight", decodeAll)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("all_eight_at_once", decodeAllAtOnce)->Unit (benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
