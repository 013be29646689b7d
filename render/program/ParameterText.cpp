/*
 * Turns command-line text into parameter values and lists the parameters for help. setParameter
 * looks an ID up in the processor's tree state, parses the number and checks its range, then sets
 * the normalised value. describeParameters builds a separate processor and reads each ranged
 * parameter's range, unit and default from it.
 */
#include "ParameterText.h"

#include <Parameters.h>

namespace ferrox_render
{
Error setParameter (TessaryFerroxAudioProcessor& processor, const juce::String& id, const juce::String& valueText)
{
    using Kind = Error::Kind;
    auto* parameter = processor.treeState.getParameter (id);
    if (parameter == nullptr)
    {
        // For an unknown ID the error lists every ranged parameter's ID to choose from.
        juce::StringArray ids;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                ids.add (ranged->getParameterID());
        return Error::make (Kind::usage, "unknown parameter ID '" + id + "'; valid IDs: " + ids.joinIntoString (", "));
    }

    const auto text = valueText.trim();
    auto chars = text.getCharPointer();
    const auto value = juce::CharacterFunctions::readDoubleValue (chars);
    // Rejects empty text, characters left after the number ("3dB") and non-finite values.
    if (text.isEmpty() || ! chars.isEmpty() || ! std::isfinite (value))
        return Error::make (Kind::usage, "'" + valueText + "' is not a number (--set " + id + "=VALUE)");

    // The ends are floats: 0.05 typed is 0.05f in the range, a hair above the double 0.05.
    const auto& range = parameter->getNormalisableRange();
    const auto asFloat = (float) value;
    if (asFloat < range.start || asFloat > range.end)
        return Error::make (Kind::usage, "value " + text + " for " + id + " is outside its range " + juce::String (range.start) + " to " + juce::String (range.end));

    // A switch accepts only its two ends, so 0.5 inside a 0 to 1 range is refused.
    if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr && asFloat != 0.0f && asFloat != 1.0f)
        return Error::make (Kind::usage, id + " is a switch: 0 (off) or 1 (on), not " + text);

    // The plain value is converted to 0..1 first, because setValueNotifyingHost takes a normalised
    // value.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (asFloat));
    return Error::ok();
}

namespace
{
/** A parameter's unit as --help names it: the processor's, and the switches' values. */
juce::String unitOf (const juce::String& parameterID)
{
    // IDs ending in "ToggleID" are described by their two values instead of the processor's unit.
    if (parameterID.endsWith ("ToggleID"))
        return "0 off, 1 on";
    return TessaryParameters::unitOf (parameterID);
}
} // namespace

juce::String describeParameters()
{
    // A fresh processor, so the defaults listed come from it and not from the processor the --set
    // options change.
    TessaryFerroxAudioProcessor processor;
    juce::String text;
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;
        const auto& range = ranged->getNormalisableRange();
        const auto unit = unitOf (ranged->getParameterID());
        const auto isSwitch = dynamic_cast<juce::AudioParameterBool*> (p) != nullptr;
        // Skewed ranges give their values back a few ulps off (80 as 79.99999).
        const auto plain = [] (float value) {
            // Three decimals, then trailing zeros and the dot are trimmed: 79.99999 prints
            // "80.000", becomes "80." and then "80"; 0.5 gives "0.500", then "0.5".
            auto text = juce::String (value, 3);
            return text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        };
        // A switch shows its unit text in place of a range; the default is the normalised default
        // mapped back into plain units.
        text << "  " << ranged->getParameterID().paddedRight (' ', 20)
             << (isSwitch ? unit : plain (range.start) + " to " + plain (range.end) + (unit.isEmpty() ? juce::String() : " " + unit))
             << ", default " << plain (range.convertFrom0to1 (ranged->getDefaultValue())) << "\n";
    }
    return text;
}
} // namespace ferrox_render
