#include "ChainFixture.h"

#include <thread>

// Audio, the editor's meter timer, host automation, saving and restoring all at once, as in a session.
// Run under ThreadSanitizer: any unsynchronised access between them is reported.
TEST_F (ChainFixture, AudioMeterAndAutomationRunTogether)
{
    prepare (48000.0, 256);
    std::atomic<bool> running { true };
    bool finiteOutput = true;

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (1);
        for (int block = 0; block < 4000; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    finiteOutput = finiteOutput && std::isfinite (buffer.getSample (ch, i));
        }
        running = false;
    });

    std::thread meter ([&] {
        double sum = 0.0;
        while (running)
        {
            sum += p.getMeterLevel();
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        EXPECT_TRUE (std::isfinite (sum));
    });

    // Now and then a broken value, which the audio thread must hold off while it reads.
    std::thread automation ([&] {
        juce::Random random (2);
        const float broken[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
        while (running)
            p.getParameters()[random.nextInt (17)]->setValueNotifyingHost (random.nextInt (10) == 0 ? broken[random.nextInt (2)]
                                                                                                    : random.nextFloat());
    });

    // A host saving the project meanwhile reads the last good values the audio thread keeps.
    std::thread saver ([&] {
        while (running)
        {
            juce::MemoryBlock state;
            p.getStateInformation (state);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // And restores one, as when the user loads a preset during playback.
    std::thread restorer ([&] {
        TessaryFerroxAudioProcessor source;
        juce::Random random (3);
        while (running)
        {
            for (auto* parameter : source.getParameters())
                parameter->setValueNotifyingHost (random.nextFloat());
            juce::MemoryBlock state;
            source.getStateInformation (state);
            p.setStateInformation (state.getData(), (int) state.getSize());
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    audio.join();
    meter.join();
    automation.join();
    saver.join();
    restorer.join();
    EXPECT_GE (p.getMeterLevel(), 0.0);
    EXPECT_TRUE (finiteOutput);
}
