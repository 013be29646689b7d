#pragma once

#include <juce_events/juce_events.h>

#include <thread>

namespace juce
{
// JUCE's own dispatch of the next event, which its application loop runs on. The plug-in is
// built without modal loops, so runDispatchLoopUntil is not there to call.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** How `runMessageLoopFor` waits between events. */
enum class Waiting
{
    polling,  // returns on time even when nothing happens: for tests
    blocking  // sleeps until the next event, as a host's loop does: for measuring CPU
};

/** Runs the message loop on this (the message) thread for about the given time. */
inline void runMessageLoopFor (double milliseconds, Waiting waiting = Waiting::polling)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (waiting == Waiting::polling))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}
