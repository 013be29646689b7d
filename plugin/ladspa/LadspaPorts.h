#pragma once

#include <ladspa.h>
#include <ports/ControlPorts.h>

#include <string>
#include <vector>

/** What LADSPA hosts see of Ferrox: two plug-ins in one library, each with the processor's 17
    parameters as control input ports, then its audio inputs and outputs. */
namespace TessaryLadspa
{
/** One plug-in of the library: its channel count and the names hosts know it by. The IDs and
    labels are what hosts store in projects and scripts name: never change them. */
struct Variant
{
    unsigned long uniqueId;
    const char* label; // SoX's and ffmpeg's plug-in name, part of GStreamer's element name
    const char* name;  // what editors list
    int numChannels;
};

/** The library's plug-ins, in the order ladspa_descriptor() numbers them. */
inline constexpr Variant variants[] = {
    { 0x4672784dul /* 'FrxM' */, "ferrox_mono", "Ferrox (mono)", 1 },
    { 0x46727853ul /* 'FrxS' */, "ferrox_stereo", "Ferrox (stereo)", 2 },
};

/** The LADSPA hint of a control port: its bounds, its scale, toggled for a switch, and the
    default hint nearest the parameter's own default. */
LADSPA_PortRangeHint hintOf (const TessaryPorts::ControlPort& port);

/** The port of an audio input or output channel, after the control ports. */
inline unsigned long audioInputPort (int channel)
{
    return (unsigned long) TessaryPorts::controlPorts().size() + (unsigned long) channel;
}
inline unsigned long audioOutputPort (int numChannels, int channel)
{
    return (unsigned long) TessaryPorts::controlPorts().size() + (unsigned long) (numChannels + channel);
}

/** The default hint whose value (as a host works it out from the bounds and the scale) is
    nearest `value` on the port's scale; an exact one where there is one. */
LADSPA_PortRangeHintDescriptor nearestDefaultHint (float lower, float upper, bool logarithmic, float value);
} // namespace TessaryLadspa
