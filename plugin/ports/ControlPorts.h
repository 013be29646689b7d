#pragma once

#include <Parameters.h>

#include <string>
#include <vector>

/** What hosts that set plug-ins through control ports (LADSPA's and LV2's) see of the
    parameters: one port a parameter, in the processor's order, in plain units. */
namespace TessaryPorts
{
/** One parameter as a control input port. */
struct ControlPort
{
    /** The parameter's ID in the processor; the LV2 port's symbol. */
    juce::String parameterID;
    /** What hosts show, the band first where four ports would otherwise share a name
        ("Band 1 Gain", "HP", "Low Shelf"). */
    std::string label;
    /** The plain value's unit: "dB", "Hz", or empty for Q and the switches. */
    std::string unit;
    /** The range's ends in plain units (0 and 1 for a switch). */
    float minimum = 0.0f, maximum = 1.0f;
    /** The parameter's own default in plain units. */
    float defaultValue = 0.0f;
    /** A frequency: hosts should move it on a logarithmic scale. */
    bool logarithmic = false;
    /** A shelf switch: on when the port's value is above zero, as LADSPA and LV2 both define
        toggles. */
    bool isSwitch = false;

    /** The label with the unit behind it, "Band 1 Gain (dB)": the LADSPA's port name, which
        hosts store (PipeWire's filter-chain names controls by it). */
    std::string labelWithUnit() const;
};

/** Every parameter as a control port, in the processor's order: port i is parameter i. */
const std::vector<ControlPort>& controlPorts();
} // namespace TessaryPorts
