// A plug-in window's message loop and a host's instances on other threads. The window's idle
// call runs every message JUCE has queued in the process; an instance that a host plays from
// its ports must have none there, or the window's thread would run its code while the host
// deletes it on its own.
#include "MessageLoop.h"

#include <ports/PortInstance.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** Runs every message queued now; true when there was one. */
bool drainMessages()
{
    auto any = false;
    while (juce::dispatchNextMessageOnSystemQueue (true))
        any = true;
    return any;
}
} // namespace

// The parameter store's timer, which every processor starts, first fires after 100 ms: an
// instance alive for longer must leave nothing queued for the window's loop.
TEST (PortInstanceThreads, LeaveNothingForAWindowsMessageLoop)
{
    // JUCE's timer thread starts itself with a message when the process's first timer starts,
    // as a window's meter starts one: started here, so that only timers post messages below.
    struct Unused : juce::Timer
    {
        void timerCallback() override {}
    } unused;
    unused.startTimer (60000);
    unused.stopTimer();
    drainMessages();
    std::atomic<bool> made { false }, release { false };
    std::thread host ([&] {
        TessaryPorts::PortInstance instance (2, 48000.0);
        made = true;
        while (! release)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    });
    while (! made)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    std::this_thread::sleep_for (std::chrono::milliseconds (400));
    EXPECT_FALSE (drainMessages()) << "a message waits for the window's loop while the instance lives";
    release = true;
    host.join();
}

// Instances made, played and deleted on a host's thread while the window's loop runs on this
// one, as a host with an open window does when a project loads: under ThreadSanitizer, nothing
// they do races the loop. (A timer of theirs, as before, raced only when its call overlapped a
// deletion, which this rarely meets: the test above is the one that catches it.)
TEST (PortInstanceThreads, ComeAndGoWhileAWindowsLoopRuns)
{
    std::atomic<bool> done { false };
    std::thread host ([&] {
        std::vector<float> samples (256, 0.25f);
        for (int round = 0; round < 8; ++round)
        {
            TessaryPorts::PortInstance instance (1, 48000.0);
            instance.connectInput (0, samples.data());
            instance.connectOutput (0, samples.data());
            instance.activate();
            for (int block = 0; block < 30; ++block)
            {
                instance.run (samples.size());
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        }
        done = true;
    });
    while (! done)
        runMessageLoopFor (5);
    host.join();
}
