#include "ControlPorts.h"

namespace TessaryPorts
{
namespace
{
std::string labelOf (const juce::String& parameterID, const juce::String& parameterName)
{
    juce::String label;
    if (parameterID.startsWith ("filter"))
        label << "Band " << parameterID.substring (6, 7) << " ";
    return (label + parameterName).toStdString();
}
} // namespace

std::string ControlPort::labelWithUnit() const
{
    return unit.empty() ? label : label + " (" + unit + ")";
}

const std::vector<ControlPort>& controlPorts()
{
    // Never destroyed: a host may exit while one of its threads is still in run(), which
    // reads the table, and static destructors would pull it away under that thread.
    static const auto* const ports = new std::vector<ControlPort> ([] {
        const TessaryParameters::Params params;
        std::vector<ControlPort> list;
        for (const auto& p : params.sliderParams)
            list.push_back ({ p.paramID, labelOf (p.paramID, p.paramName), TessaryParameters::unitOf (p.paramID).toStdString(),
                              p.min, p.max, p.initial, p.isLinear == 0, false });
        for (const auto& p : params.buttonParams)
            list.push_back ({ p.paramID, labelOf (p.paramID, p.paramName), {}, 0.0f, 1.0f, p.initial ? 1.0f : 0.0f, false, true });
        return list;
    }());
    return *ports;
}
} // namespace TessaryPorts
