#pragma once

#include <functional>

/** JUCE's start-up for libraries whose hosts are not JUCE apps (the LADSPA and the LV2): held
    for as long as any instance of any of them lives, so that unloading leaves nothing behind.
    It starts no thread and needs no display. Instances made and deleted on several threads
    take turns here, never while audio runs. */
namespace TessaryPorts::JuceLifetime
{
/** Starts JUCE unless an instance is alive, then makes one with `make`, in turn with every
    other instance's making and deleting. When `make` throws, JUCE stops again if no other
    instance lives, and the exception goes on to the caller. */
void* create (const std::function<void*()>& make);

/** create() for a host's C entry point, which must not throw: nullptr when `make` fails, with
    "Ferrox: <failure>: <reason>" on standard error. */
void* createForHost (const char* failure, const std::function<void*()>& make) noexcept;

/** Deletes an instance with `remove`, in turn, and stops JUCE when it was the last. */
void destroy (const std::function<void()>& remove);
} // namespace TessaryPorts::JuceLifetime
