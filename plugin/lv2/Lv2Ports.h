#pragma once

#include <ports/ControlPorts.h>

#include <cstdint>
#include <string>

/** What LV2 hosts see of Ferrox's own LV2: two plug-ins in one bundle, each with the 17
    parameters as control input ports first (their IDs as symbols), then the host's bypass and
    free-wheeling switches, the meter's level, the window's message ports in and out, and the
    audio inputs and outputs last. The plug-in, its window and the bundle's description all
    number the ports from here. */
namespace TessaryLv2
{
/** One plug-in of the bundle. Its URI is what hosts store in projects: never change it. */
struct Variant
{
    const char* uriSuffix; // after the product's URI and a slash
    const char* name;      // what hosts list
    int numChannels;
};

/** The bundle's plug-ins, in the order lv2_descriptor() numbers them. */
inline constexpr Variant variants[] = {
    { "stereo", "Ferrox (stereo)", 2 },
    { "mono", "Ferrox (mono)", 1 },
};

/** The window's URI, one window for both plug-ins. */
inline std::string uiUri()
{
    return std::string (FERROX_LV2_URI) + "/window";
}

/** The plug-in's URI: the product's (FERROX_LV2_URI, from the build) and the variant's suffix. */
inline std::string uriOf (const Variant& variant)
{
    return std::string (FERROX_LV2_URI) + "/" + variant.uriSuffix;
}

inline uint32_t numControlPorts()
{
    return (uint32_t) TessaryPorts::controlPorts().size();
}

/** lv2:enabled: above 0 plays, 0 bypasses. */
inline uint32_t enabledPort()
{
    return numControlPorts();
}

/** lv2:freeWheeling: the host renders faster than real time. Nothing changes with it. */
inline uint32_t freeWheelingPort()
{
    return numControlPorts() + 1;
}

/** An output control: the meter's linear peak level (1 is full scale), for the window. */
inline uint32_t levelPort()
{
    return numControlPorts() + 2;
}

/** The window's messages to the plug-in (an atom:Sequence; hosts without atoms leave it out). */
inline uint32_t messagesInPort()
{
    return numControlPorts() + 3;
}

/** The plug-in's messages to the window. */
inline uint32_t messagesOutPort()
{
    return numControlPorts() + 4;
}

inline uint32_t audioInputPort (int channel)
{
    return numControlPorts() + 5 + (uint32_t) channel;
}

inline uint32_t audioOutputPort (int numChannels, int channel)
{
    return audioInputPort (numChannels + channel);
}

/** The audio ports' symbols and names: "in"/"Input" for mono, "in_l"/"Input L" for stereo. */
inline std::string audioSymbol (bool input, int numChannels, int channel)
{
    return std::string (input ? "in" : "out") + (numChannels == 1 ? "" : channel == 0 ? "_l"
                                                                                      : "_r");
}

inline std::string audioName (bool input, int numChannels, int channel)
{
    return std::string (input ? "Input" : "Output") + (numChannels == 1 ? "" : channel == 0 ? " L"
                                                                                            : " R");
}
} // namespace TessaryLv2
