#include "ParameterGuard.h"

#include <stdexcept>
#include <string>

ParameterGuard::ParameterGuard (juce::AudioProcessorValueTreeState& storeToWatch) : store (storeToWatch)
{
    const auto& parameters = store.processor.getParameters();
    numEntries = parameters.size();
    // One change bit a parameter: a processor with more would need a wider mark.
    if (numEntries > maxParameters)
        throw std::length_error ("ParameterGuard watches at most " + std::to_string (maxParameters) + " parameters");
    entries = std::make_unique<Entry[]> ((size_t) numEntries);
    allParameters = numEntries >= maxParameters ? ~juce::uint32 {} : (juce::uint32 { 1 } << numEntries) - 1;
    changed = allParameters;

    for (int i = 0; i < numEntries; ++i)
    {
        auto& entry = entries[(size_t) i];
        auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]);
        jassert (withID != nullptr);

        entry.index = i;
        entry.parameter = parameters[i];
        entry.parameterID = withID->paramID;
        entry.ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        entry.storeHearsFirst = dynamic_cast<juce::AudioProcessorValueTreeState::Parameter*> (parameters[i]) != nullptr;
        entry.plainValue = store.getRawParameterValue (entry.parameterID);
        jassert (entry.ranged != nullptr && entry.plainValue != nullptr);
        entry.accepted = entry.inForce = entry.plainValue->load();
        entry.parameter->addListener (this);
    }
}

ParameterGuard::~ParameterGuard()
{
    for (int i = 0; i < numEntries; ++i)
        entries[(size_t) i].parameter->removeListener (this);
}

int ParameterGuard::indexOf (const juce::String& parameterID) const
{
    for (int i = 0; i < numEntries; ++i)
        if (entries[(size_t) i].parameterID == parameterID)
            return i;
    return -1;
}

bool ParameterGuard::isHoldingLastGood (int index) const noexcept
{
    jassert (juce::isPositiveAndBelow (index, numEntries));
    const auto& entry = entries[(size_t) index];
    return entry.arrivedNonFinite.load (std::memory_order_relaxed)
        || ! std::isfinite (entry.plainValue->load (std::memory_order_relaxed));
}

void ParameterGuard::acceptRestoredValues (const std::function<float (const juce::String& parameterID)>& savedValue)
{
    for (int i = 0; i < numEntries; ++i)
    {
        auto& entry = entries[(size_t) i];
        const auto saved = savedValue (entry.parameterID);
        const auto value = std::isfinite (saved) ? entry.ranged->getNormalisableRange().snapToLegalValue (saved)
                                                 : entry.plainValue->load (std::memory_order_relaxed);
        entry.arrivedNonFinite.store (false, std::memory_order_relaxed);
        entry.accepted.store (value, std::memory_order_relaxed);
        entry.inForce.store (value, std::memory_order_relaxed);
    }
    changed.store (allParameters, std::memory_order_release);
}

void ParameterGuard::parameterValueChanged (int parameterIndex, float newValue)
{
    // Listeners hear the value as it was sent, before the parameter clamped it.
    if (! juce::isPositiveAndBelow (parameterIndex, numEntries))
        return;
    auto& entry = entries[(size_t) parameterIndex];
    // The plain value exactly as the store computes it from the parameter, which holds the
    // value by now: the chain hears what the store saves. The store's own parameter type tells
    // the store inside setValue, before any listener hears of it, so for that type the store
    // already holds this value: reading it spares two powers on every automated value.
    const auto plainValue = entry.storeHearsFirst ? entry.plainValue->load (std::memory_order_relaxed)
                                                  : entry.ranged->convertFrom0to1 (entry.parameter->getValue());
    settle (entry, newValue, plainValue);
}

void ParameterGuard::arriveWithoutParameter (int index, float sentValue) noexcept
{
    jassert (juce::isPositiveAndBelow (index, numEntries));
    auto& entry = entries[(size_t) index];
    // What the parameter would give back after setValue: the float types keep
    // convertFrom0to1 (sent) and give its convertTo0to1; the bool type keeps and gives the
    // value itself, whose plain value the same steps reach.
    const auto heldByParameter = entry.ranged->convertTo0to1 (entry.ranged->convertFrom0to1 (sentValue));
    settle (entry, sentValue, entry.ranged->convertFrom0to1 (heldByParameter));
}

void ParameterGuard::settle (Entry& entry, float sentValue, float plainValue) noexcept
{
    const auto finite = std::isfinite (sentValue);
    entry.arrivedNonFinite.store (! finite, std::memory_order_relaxed);
    entry.accepted.store (finite ? plainValue : entry.inForce.load (std::memory_order_relaxed), std::memory_order_relaxed);
    markChanged (entry.index);
}
