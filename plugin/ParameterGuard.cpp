#include "ParameterGuard.h"

ParameterGuard::ParameterGuard (juce::AudioProcessorValueTreeState& storeToWatch) : store (storeToWatch)
{
    const auto& parameters = store.processor.getParameters();
    numEntries = parameters.size();
    jassert (numEntries <= maxParameters);
    entries = std::make_unique<Entry[]> ((size_t) numEntries);
    allParameters = numEntries >= maxParameters ? ~juce::uint32 {} : (juce::uint32 { 1 } << numEntries) - 1;
    changed = allParameters;

    for (int i = 0; i < numEntries; ++i)
    {
        auto& entry = entries[(size_t) i];
        auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]);
        jassert (withID != nullptr);

        entry.guard = this;
        entry.index = i;
        entry.parameter = parameters[i];
        entry.parameterID = withID->paramID;
        entry.plainValue = store.getRawParameterValue (entry.parameterID);
        jassert (entry.plainValue != nullptr);
        entry.lastGood = entry.plainValue->load();
        entry.parameter->addListener (this);
        store.addParameterListener (entry.parameterID, &entry);
    }
}

ParameterGuard::~ParameterGuard()
{
    for (int i = 0; i < numEntries; ++i)
    {
        store.removeParameterListener (entries[(size_t) i].parameterID, &entries[(size_t) i]);
        entries[(size_t) i].parameter->removeListener (this);
    }
}

int ParameterGuard::indexOf (const juce::String& parameterID) const
{
    for (int i = 0; i < numEntries; ++i)
        if (entries[(size_t) i].parameterID == parameterID)
            return i;
    return -1;
}

float ParameterGuard::lastGoodValue (int index) const noexcept
{
    jassert (juce::isPositiveAndBelow (index, numEntries));
    return entries[(size_t) index].lastGood.load (std::memory_order_relaxed);
}

bool ParameterGuard::isHoldingLastGood (int index) const noexcept
{
    jassert (juce::isPositiveAndBelow (index, numEntries));
    const auto& entry = entries[(size_t) index];
    return entry.arrivedNonFinite.load (std::memory_order_relaxed)
        || ! std::isfinite (entry.plainValue->load (std::memory_order_relaxed));
}

void ParameterGuard::acceptStoredValues() noexcept
{
    for (int i = 0; i < numEntries; ++i)
        entries[(size_t) i].arrivedNonFinite.store (false, std::memory_order_relaxed);
    changed.store (allParameters, std::memory_order_release);
}

void ParameterGuard::parameterValueChanged (int parameterIndex, float newValue)
{
    // Listeners hear the value as it was sent, before the parameter clamped it.
    if (! juce::isPositiveAndBelow (parameterIndex, numEntries))
        return;
    entries[(size_t) parameterIndex].arrivedNonFinite.store (! std::isfinite (newValue), std::memory_order_relaxed);

    // The store may not hold the value yet; the entry's store listener marks it again once it does.
    markChanged (parameterIndex);
}
