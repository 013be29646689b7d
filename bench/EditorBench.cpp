// The editor's cost to a session: time to open with a cold and a warm image cache, resident
// memory with the window open, and the message thread's CPU while the meter moves at 20 Hz.
// Needs a display: tools/xvfb-session.sh 1440x900 build/bench/ferrox_editor_bench
#include "MessageLoop.h"

#include <PluginEditor.h>
#include <PluginProcessor.h>

#include <algorithm>
#include <ctime>
#include <thread>

namespace
{
double residentMB()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    const auto line = status.fromFirstOccurrenceOf ("VmRSS:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    return line.trim().getDoubleValue() / 1024.0;
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

/** Opens a window and waits until it has painted once. */
double openMs (TessaryFerroxAudioProcessor& p, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    editor.reset (p.createEditorIfNeeded());
    editor->addToDesktop (0);
    editor->setVisible (true);
    if (auto* peer = editor->getPeer())
        peer->performAnyPendingRepaintsNow();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

void close (TessaryFerroxAudioProcessor& p, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    p.editorBeingDeleted (editor.get());
    editor.reset();
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    TessaryFerroxAudioProcessor p;
    p.setPlayConfigDetails (2, 2, 48000.0, 480);
    p.prepareToPlay (48000.0, 480);

    const auto baseline = residentMB();
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    const auto cold = openMs (p, editor);
    const auto openResident = residentMB();
    close (p, editor);

    double warm = 0.0;
    for (int i = 0; i < 5; ++i)
    {
        warm += openMs (p, editor) / 5.0;
        close (p, editor);
    }

    // A second instance's window while the first is open, as in a session with two tracks.
    TessaryFerroxAudioProcessor other;
    std::unique_ptr<juce::AudioProcessorEditor> otherEditor;
    openMs (p, editor);
    std::vector<double> secondOpens;
    double secondResident = 0.0;
    for (int i = 0; i < 5; ++i)
    {
        const auto beforeSecond = residentMB();
        secondOpens.push_back (openMs (other, otherEditor));
        secondResident = juce::jmax (secondResident, residentMB() - beforeSecond);
        close (other, otherEditor);
    }
    close (p, editor);
    std::sort (secondOpens.begin(), secondOpens.end());
    const auto second = secondOpens[secondOpens.size() / 2];

    const auto seconds = 5.0;
    const auto messageThreadCpu = [seconds] {
        // Waiting for events the way a host's loop does: polling with 1 ms sleeps alone costs
        // about 3 % of a core here and would drown what the editor itself spends.
        const auto cpuStart = threadCpuSeconds();
        runMessageLoopFor (seconds * 1000.0, Waiting::blocking);
        return 100.0 * (threadCpuSeconds() - cpuStart) / seconds;
    };

    // The window open with no audio: what the timer and the window cost on their own.
    openMs (p, editor);
    const auto still = messageThreadCpu();

    // Audio at real-time pace with a level that keeps changing.
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 480);
        juce::MidiBuffer midi;
        for (int block = 0; running; ++block)
        {
            const auto level = 0.5f + 0.45f * std::sin ((float) block * 0.05f);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 480; ++i)
                    buffer.setSample (ch, i, level * std::sin (0.05f * (float) (block * 480 + i)));
            p.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    });

    const auto moving = messageThreadCpu();
    running = false;
    audio.join();
    close (p, editor);

    std::printf ("editor open, cold image cache:   %8.1f ms\n", cold);
    std::printf ("editor open, warm image cache:   %8.1f ms (mean of 5)\n", warm);
    std::printf ("second editor, first still open: %8.1f ms (median of 5; +%.1f MB at most)\n", second, secondResident);
    std::printf ("resident memory before opening:  %8.1f MB\n", baseline);
    std::printf ("resident memory, editor open:    %8.1f MB (+%.1f MB)\n", openResident, openResident - baseline);
    std::printf ("message thread CPU, meter still:  %7.2f %% of one core over %.0f s\n", still, seconds);
    std::printf ("message thread CPU, meter moving: %7.2f %% of one core over %.0f s\n", moving, seconds);
    return 0;
}
