#include "JuceLifetime.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <exception>
#include <mutex>

namespace TessaryPorts::JuceLifetime
{
namespace
{
// Held by a plain pointer, which no static destructor deletes: a host that exits with
// instances alive (an interrupted client, a script's exit()) would otherwise have JUCE shut
// down under them, and crash on its way out.
std::mutex lifetimeLock;
int numInstances = 0;
juce::ScopedJuceInitialiser_GUI* juceLifetime = nullptr;

// With lifetimeLock held.
void releaseIfLast()
{
    if (--numInstances == 0)
    {
        delete juceLifetime;
        juceLifetime = nullptr;
    }
}
} // namespace

void* create (const std::function<void*()>& make)
{
    const std::lock_guard<std::mutex> lock (lifetimeLock);
    // Counted once JUCE has started: a start that throws leaves the count as it was.
    if (numInstances == 0)
        juceLifetime = new juce::ScopedJuceInitialiser_GUI();
    ++numInstances;

    try
    {
        return make();
    }
    catch (...)
    {
        releaseIfLast();
        throw;
    }
}

void* createForHost (const char* failure, const std::function<void*()>& make) noexcept
{
    try
    {
        return create (make);
    }
    catch (const std::exception& e)
    {
        // stdio, not iostreams: its calls are the ones the fortified libc checks.
        std::fprintf (stderr, "Ferrox: %s: %s\n", failure, e.what());
    }
    catch (...)
    {
        std::fprintf (stderr, "Ferrox: %s\n", failure);
    }
    return nullptr;
}

void destroy (const std::function<void()>& remove)
{
    const std::lock_guard<std::mutex> lock (lifetimeLock);
    remove();
    releaseIfLast();
}
} // namespace TessaryPorts::JuceLifetime
