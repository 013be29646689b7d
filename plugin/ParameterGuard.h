#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

/** The parameters' plain values as the signal chain should use them.

    A host, an automation lane or a wrapper can hand a parameter NaN or an infinity. JUCE
    stores NaN as it comes and clamps an infinity to an end of the range, so neither can be
    told from the stored value alone; this guard watches what arrives instead. A value that
    arrived non-finite is ignored, and the last good value stays in force until a finite one
    comes: the filters, the volume and the meter never see it.

    read() is for the audio thread and never blocks; values that cross threads are atomics.

    A parameter's change mark is raised only after what it announces is stored. A value
    arrives at two listeners: the parameter's own, which hears the value as sent (so it knows
    whether it was finite), and the store's adapter, which stores the plain value read()
    loads. JUCE calls them in an order of its own (last added first, and for the store's own
    parameter type the adapter runs inside setValue, before either), so the guard raises the
    mark from both: from its parameter listener after recording the arrival, and from the
    store's listener, which the adapter calls only once the value is stored. Whichever runs
    last, its mark follows both stores, and a block that took an earlier mark reads again on
    the next one.
*/
class ParameterGuard : private juce::AudioProcessorParameter::Listener
{
public:
    /** Watches every parameter of the store's processor, in the processor's order. */
    explicit ParameterGuard (juce::AudioProcessorValueTreeState& store);
    ~ParameterGuard() override;

    /** The processor's index of the parameter with this ID, or -1. */
    int indexOf (const juce::String& parameterID) const;

    /** The plain value (in the parameter's own units) the chain should use now: the stored
        value while it is finite and arrived finite, else the last such value. */
    float read (int index) noexcept
    {
        jassert (juce::isPositiveAndBelow (index, numEntries));
        auto& entry = entries[(size_t) index];

        const auto value = entry.plainValue->load (std::memory_order_relaxed);
        if (std::isfinite (value) && ! entry.arrivedNonFinite.load (std::memory_order_relaxed))
        {
            entry.lastGood.store (value, std::memory_order_relaxed);
            return value;
        }
        return entry.lastGood.load (std::memory_order_relaxed);
    }

    /** The last value read() accepted for this parameter, from any thread. */
    float lastGoodValue (int index) const noexcept;

    /** True while the parameter's stored value came from a non-finite one. */
    bool isHoldingLastGood (int index) const noexcept;

    /** Takes every stored value as intended from now on, as after a state restore (which
        only ever stores finite values). */
    void acceptStoredValues() noexcept;

    /** The parameters set since the last call, bit i for index i (0 when none): the audio
        thread re-reads only those, so a block with no change costs nothing here. */
    juce::uint32 takeChanges() noexcept { return changed.exchange (0, std::memory_order_acq_rel); }

    /** The most parameters a guard watches: one bit each in takeChanges(). */
    static constexpr int maxParameters = 32;

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void markChanged (int index) noexcept { changed.fetch_or (juce::uint32 { 1 } << index, std::memory_order_release); }

    /** One parameter, and the store's listener for it, which knows its index without a search. */
    struct Entry : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override { guard->markChanged (index); }

        ParameterGuard* guard = nullptr;
        int index = -1;
        juce::AudioProcessorParameter* parameter = nullptr;
        juce::String parameterID;
        std::atomic<float>* plainValue = nullptr;
        std::atomic<bool> arrivedNonFinite { false };
        std::atomic<float> lastGood { 0.0f };
    };

    juce::AudioProcessorValueTreeState& store;
    std::unique_ptr<Entry[]> entries;
    int numEntries = 0;
    juce::uint32 allParameters = 0;
    std::atomic<juce::uint32> changed { 0 };

    JUCE_DECLARE_NON_COPYABLE (ParameterGuard)
};
