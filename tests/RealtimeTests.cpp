#include "ChainFixture.h"
#include "CountingAllocator.h"
#include "LadspaHost.h"

TEST (CountingAllocatorSelfCheck, SeesNewAndMalloc)
{
    static void* volatile sink = nullptr;
    CountingAllocator::Scope scope;
    auto* i = new int (3);
    sink = i;
    delete i;
    sink = std::malloc (16);
    std::free (sink);
    juce::HeapBlock<float> block (64);
    sink = block.get();
    EXPECT_EQ (scope.allocations(), 3u);
}

// The audio thread must never touch the heap, whatever the host does with the parameters.
TEST_F (ChainFixture, ProcessBlockNeverAllocates)
{
    juce::Random random (99);
    for (const auto channels : { 1, 2 })
    {
        prepare (48000.0, 512, channels);
        juce::AudioBuffer<float> buffer (channels, 512);

        size_t allocations = 0;
        for (int block = 0; block < 3000; ++block)
        {
            // Automation as a host sends it, between blocks.
            auto* parameter = p.getParameters()[random.nextInt (17)];
            parameter->setValueNotifyingHost (random.nextFloat());

            const auto length = 1 + random.nextInt (512);
            buffer.setSize (channels, length, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);

            CountingAllocator::Scope scope;
            process (buffer);
            allocations += scope.allocations();
        }
        EXPECT_EQ (allocations, 0u) << channels << " channel(s)";
    }
}

// The LADSPA run, as SoX, ffmpeg or GStreamer calls it: whatever lengths, whatever the
// controls do between runs, it never touches the heap. The counting covers the library too
// (its allocations resolve to this program's allocator), which its instantiation shows.
TEST (LadspaRealtime, RunNeverAllocates)
{
    LadspaLibrary library;
    ASSERT_TRUE (library.isLoaded()) << library.error;
    juce::Random random (7);
    for (const auto channels : { 1, 2 })
    {
        CountingAllocator::Scope instantiation;
        LadspaPlugin plugin (*library.forChannels (channels), 48000);
        ASSERT_TRUE (plugin.isValid());
        ASSERT_GT (instantiation.allocations(), 0u) << "the library's allocations are not counted";
        plugin.activate();

        const auto& ids = parameterIdsInOrder();
        juce::AudioBuffer<float> signal (channels, LadspaPlugin::maxFrames);
        size_t allocations = 0;
        for (int run = 0; run < 3000; ++run)
        {
            const auto& id = ids[(size_t) random.nextInt ((int) ids.size())];
            plugin.control (id) = run % 97 == 0 ? std::nanf ("") : (id.endsWith ("ToggleID") ? (float) random.nextInt (2) : plugin.control (id) * 0.9f);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < signal.getNumSamples(); ++i)
                    signal.setSample (ch, i, random.nextFloat() - 0.5f);

            const auto length = 1 + random.nextInt (LadspaPlugin::maxFrames);
            const std::vector<int> runs { length };
            CountingAllocator::Scope scope;
            plugin.process (signal, 0, length, runs);
            allocations += scope.allocations();
        }
        EXPECT_EQ (allocations, 0u) << channels << " channel(s)";
    }
}
