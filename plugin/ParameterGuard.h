#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>

/** The parameters' plain values as the signal chain should use them.

    A host, an automation lane or a wrapper can hand a parameter NaN or an infinity. JUCE
    stores NaN as it comes and clamps an infinity to an end of the range, so neither can be
    told from the stored value alone; this guard watches what arrives instead. A value that
    arrived non-finite is ignored, and the last good value stays in force until a finite one
    comes: the filters, the volume and the meter never see it.

    The guard keeps the accepted value itself, decided where the value arrives: its listener
    on the parameter hears the value as sent (so it knows whether it was finite) and, when it
    was, stores the plain value the store holds for it; when it was not, the value the sound
    last used is put back, so that a finite value no block has used yet (a wrapper's clamped
    copy of the same infinity, sent ahead of it) does not outlive it. The value and its
    verdict are then one atomic, so no block can take a value whose verdict has not arrived
    yet (JUCE's store writes the clamped end of the range inside setValue for its own
    parameter type, before any listener hears of it). read() is for the audio thread and
    never blocks.

    A parameter's change mark is raised once the accepted value is stored, so a block that
    takes the mark plays the new value whether or not the store holds it yet; the chain never
    reads the store, so its own listener has nothing to add (and automation would pay for it
    on every value).
*/
class ParameterGuard : private juce::AudioProcessorParameter::Listener
{
public:
    /** Watches every parameter of the store's processor, in the processor's order. */
    explicit ParameterGuard (juce::AudioProcessorValueTreeState& store);
    ~ParameterGuard() override;

    /** The processor's index of the parameter with this ID, or -1. */
    int indexOf (const juce::String& parameterID) const;

    /** The plain value (in the parameter's own units) the chain should use now: the last one
        that arrived finite, unless a non-finite one came after it. Audio thread. */
    float read (int index) noexcept
    {
        jassert (juce::isPositiveAndBelow (index, numEntries));
        auto& entry = entries[(size_t) index];
        const auto value = entry.accepted.load (std::memory_order_relaxed);
        entry.inForce.store (value, std::memory_order_relaxed);
        return value;
    }

    /** The value read() gives now, from any thread: what a save keeps. */
    float lastGoodValue (int index) const noexcept
    {
        jassert (juce::isPositiveAndBelow (index, numEntries));
        return entries[(size_t) index].accepted.load (std::memory_order_relaxed);
    }

    /** True while the parameter's stored value came from a non-finite one. */
    bool isHoldingLastGood (int index) const noexcept;

    /** Takes the values a restored state holds as intended from now on, after the store has
        taken them: each exactly as saved (brought within its range), which is what played
        when it was saved. The store holds it rounded through its 0 to 1 value, which would
        round again at every save and reopen and move the sound by a last place; a value
        sent as plain units (--set, a host's port) takes that rounding once, so a state
        saved and restored plays as the value did. `savedValue` gives a parameter's saved
        plain value by its ID, or NaN when the state holds none (the store's value is then
        taken). */
    void acceptRestoredValues (const std::function<float (const juce::String& parameterID)>& savedValue);

    /** The parameters set since the last call, bit i for index i (0 when none): the audio
        thread re-reads only those, so a block with no change costs nothing here. */
    juce::uint32 takeChanges() noexcept { return changed.exchange (0, std::memory_order_acq_rel); }

    /** Takes a value sent for the parameter at `index` (its 0 to 1 value, NaN and infinities
        included) straight from a host's port, without the parameter: the chain plays what the
        parameter would store for it, with the same verdict as a value its listeners hear. The
        parameter and the store keep what they hold, since setting them tells the store's
        listeners under a lock. Never blocks; one thread at a time. */
    void arriveWithoutParameter (int index, float sentValue) noexcept;

    /** The most parameters a guard watches: one bit each in takeChanges(). */
    static constexpr int maxParameters = std::numeric_limits<juce::uint32>::digits;

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    struct Entry;
    // Stores the verdict on a value sent as `sentValue`, whose plain value as the store holds
    // it is `plainValue` (unused when the value sent was not finite), and marks the change.
    void settle (Entry& entry, float sentValue, float plainValue) noexcept;
    void markChanged (int index) noexcept
    {
        // Past the last bit a shift is undefined; the constructor refuses such a processor.
        if (juce::isPositiveAndBelow (index, maxParameters))
            changed.fetch_or (juce::uint32 { 1 } << index, std::memory_order_release);
    }

    /** One parameter: where its value comes from and what the chain takes of it. */
    struct Entry
    {
        int index = -1;
        juce::AudioProcessorParameter* parameter = nullptr;
        juce::String parameterID;
        juce::RangedAudioParameter* ranged = nullptr;
        std::atomic<float>* plainValue = nullptr;
        bool storeHearsFirst = false; // the store takes the value before the parameter's listeners
        std::atomic<bool> arrivedNonFinite { false };
        std::atomic<float> accepted { 0.0f };
        std::atomic<float> inForce { 0.0f }; // what read() last gave the chain
    };

    juce::AudioProcessorValueTreeState& store;
    std::unique_ptr<Entry[]> entries;
    int numEntries = 0;
    juce::uint32 allParameters = 0;
    std::atomic<juce::uint32> changed { 0 };

    JUCE_DECLARE_NON_COPYABLE (ParameterGuard)
};
