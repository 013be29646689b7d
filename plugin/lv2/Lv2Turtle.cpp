// Writes the LV2 bundle's description (manifest.ttl and ferrox.ttl) from the same tables the
// library numbers its ports by, so that the two cannot disagree:
//
//   ferrox_lv2_turtle BUNDLE_FOLDER
#include "Lv2Messages.h"
#include "Lv2Ports.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace
{
using namespace TessaryLv2;

/** A Turtle decimal that reads back as the same float ("-15.0", "0.3", "20000.0"). */
std::string decimal (float value)
{
    char text[32];
    const auto end = std::to_chars (text, text + sizeof (text), value).ptr;
    std::string result (text, end);
    if (result.find_first_of (".e") == std::string::npos)
        result += ".0";
    return result;
}

std::string unitOf (const TessaryPorts::ControlPort& port)
{
    if (port.unit == "dB")
        return "units:db";
    if (port.unit == "Hz")
        return "units:hz";
    return {};
}

void describeControl (std::ostream& out, uint32_t index, const TessaryPorts::ControlPort& port)
{
    out << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol \"" << port.parameterID << "\" ;\n"
        << "\t\tlv2:name \"" << port.label << "\" ;\n"
        << "\t\tlv2:default " << decimal (port.defaultValue) << " ;\n"
        << "\t\tlv2:minimum " << decimal (port.minimum) << " ;\n"
        << "\t\tlv2:maximum " << decimal (port.maximum);
    if (port.isSwitch)
        out << " ;\n\t\tlv2:portProperty lv2:toggled";
    if (port.logarithmic)
        out << " ;\n\t\tlv2:portProperty pprops:logarithmic";
    if (const auto unit = unitOf (port); ! unit.empty())
        out << " ;\n\t\tunits:unit " << unit;
    out << "\n";
}

/** One of the host's own inputs, known by its designation. */
struct HostPort
{
    uint32_t index;
    const char* symbol;
    const char* name;
    const char* designation;
    int defaultValue;
    const char* properties;
    const char* scalePoints = nullptr; // labels for 0 and 1, where hosts should offer a choice
};

void describeHostPort (std::ostream& out, const HostPort& port)
{
    out << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << port.index << " ;\n"
        << "\t\tlv2:symbol \"" << port.symbol << "\" ;\n"
        << "\t\tlv2:name \"" << port.name << "\" ;\n"
        << "\t\tlv2:designation " << port.designation << " ;\n"
        << "\t\tlv2:default " << port.defaultValue << " ;\n"
        << "\t\tlv2:minimum 0 ;\n"
        << "\t\tlv2:maximum 1 ;\n"
        << "\t\tlv2:portProperty " << port.properties;
    if (port.scalePoints != nullptr)
        out << " ;\n\t\tlv2:scalePoint " << port.scalePoints;
    out << "\n";
}

void describeLevel (std::ostream& out)
{
    out << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << levelPort() << " ;\n"
        << "\t\tlv2:symbol \"level\" ;\n"
        << "\t\tlv2:name \"Level\" ;\n"
        << "\t\tlv2:minimum 0.0 ;\n"
        << "\t\tlv2:maximum 2.0\n";
}

/** The window's messages, either way: optional, so that hosts without atoms (lv2file, ffmpeg,
    GStreamer) may leave them unconnected. They do not say `atom:supports patch:Message`:
    Ardour reads patch messages on such a port as the plug-in's own properties, warns of one it
    does not know on every load and resize; the window size is between the plug-in and its
    window alone. */
void describeMessages (std::ostream& out, bool input)
{
    out << "\t\ta " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " , atom:AtomPort ;\n"
        << "\t\tlv2:index " << (input ? messagesInPort() : messagesOutPort()) << " ;\n"
        << "\t\tlv2:symbol \"" << (input ? "control" : "notify") << "\" ;\n"
        << "\t\tlv2:name \"" << (input ? "Window in" : "Window out") << "\" ;\n"
        << "\t\tatom:bufferType atom:Sequence ;\n"
        << "\t\tlv2:designation lv2:control ;\n";
    if (! input)
        out << "\t\trsz:minimumSize " << answerBytes << " ;\n";
    out << "\t\tlv2:portProperty lv2:connectionOptional\n";
}

/** The plug-in's input or output channels as one group, so that hosts which build buses from
    groups (JUCE's, Carla) see one stereo or mono bus each way, not a bus a port. */
std::string groupOf (const Variant& variant, bool input)
{
    return uriOf (variant) + (input ? "#in" : "#out");
}

void describeAudio (std::ostream& out, uint32_t index, bool input, const Variant& variant, int channel)
{
    const auto numChannels = variant.numChannels;
    out << "\t\ta lv2:AudioPort , " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol \"" << audioSymbol (input, numChannels, channel) << "\" ;\n"
        << "\t\tlv2:name \"" << audioName (input, numChannels, channel) << "\" ;\n"
        << "\t\tpg:group <" << groupOf (variant, input) << "> ;\n"
        << "\t\tlv2:designation " << (numChannels == 1 ? "pg:center" : channel == 0 ? "pg:left"
                                                                                    : "pg:right")
        << "\n";
}

void describeGroups (std::ostream& out, const Variant& variant)
{
    const auto kind = variant.numChannels == 1 ? "pg:MonoGroup" : "pg:StereoGroup";
    out << "\n<" << groupOf (variant, true) << ">\n"
        << "\ta " << kind << " , pg:InputGroup ;\n"
        << "\tlv2:symbol \"in\" ;\n"
        << "\tlv2:name \"Input\" ;\n"
        << "\trdfs:label \"Input\" .\n"
        << "\n<" << groupOf (variant, false) << ">\n"
        << "\ta " << kind << " , pg:OutputGroup ;\n"
        << "\tlv2:symbol \"out\" ;\n"
        << "\tlv2:name \"Output\" ;\n"
        << "\trdfs:label \"Output\" ;\n"
        << "\tpg:source <" << groupOf (variant, true) << "> .\n";
}

void describePlugin (std::ostream& out, const Variant& variant)
{
    out << "<" << uriOf (variant) << ">\n"
        << "\ta lv2:Plugin , lv2:ParaEQPlugin , doap:Project ;\n"
        << "\tdoap:name \"" << variant.name << "\" ;\n"
        << "\tdoap:license <http://spdx.org/licenses/GPL-3.0-or-later> ;\n"
        << "\tdoap:maintainer [\n\t\tfoaf:name \"Tessary\" ;\n\t\tfoaf:homepage <https://tessary.audio> ;\n"
        << "\t\tfoaf:mbox <mailto:" << FERROX_EMAIL << ">\n\t] ;\n"
        << "\tlv2:minorVersion " << FERROX_VERSION_MINOR << " ;\n"
        << "\tlv2:microVersion " << FERROX_VERSION_MICRO << " ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map ;\n"
        << "\tlv2:extensionData state:interface ;\n"
        << "\tui:ui <" << uiUri() << "> ;\n"
        << "\tpg:mainInput <" << groupOf (variant, true) << "> ;\n"
        << "\tpg:mainOutput <" << groupOf (variant, false) << "> ;\n"
        << "\tlv2:port [\n";

    std::vector<std::string> ports;
    const auto& controls = TessaryPorts::controlPorts();
    for (uint32_t i = 0; i < controls.size(); ++i)
    {
        std::ostringstream port;
        describeControl (port, i, controls[i]);
        ports.push_back (port.str());
    }
    // The host's bypass is a choice of Off and On, not a toggle, though it is either 0 or 1:
    // GStreamer makes a toggle a boolean property that starts false whatever its default, which
    // would bypass the equaliser in every pipeline that does not name the port; a choice it
    // starts at the default, and hosts show the two names rather than a number.
    const HostPort hostPorts[] = {
        { enabledPort(), "enabled", "Enabled", "lv2:enabled", 1, "lv2:integer , lv2:enumeration",
          "[\n\t\t\trdfs:label \"Off\" ;\n\t\t\trdf:value 0\n\t\t] , [\n\t\t\trdfs:label \"On\" ;\n\t\t\trdf:value 1\n\t\t]" },
        { freeWheelingPort(), "freewheel", "Free-wheeling", "lv2:freeWheeling", 0, "lv2:toggled , pprops:notOnGUI" },
    };
    for (const auto& hostPort : hostPorts)
    {
        std::ostringstream port;
        describeHostPort (port, hostPort);
        ports.push_back (port.str());
    }
    std::ostringstream level;
    describeLevel (level);
    ports.push_back (level.str());
    for (const auto input : { true, false })
    {
        std::ostringstream port;
        describeMessages (port, input);
        ports.push_back (port.str());
    }
    for (const auto input : { true, false })
        for (int ch = 0; ch < variant.numChannels; ++ch)
        {
            std::ostringstream port;
            const auto index = input ? audioInputPort (ch) : audioOutputPort (variant.numChannels, ch);
            describeAudio (port, index, input, variant, ch);
            ports.push_back (port.str());
        }

    for (size_t i = 0; i < ports.size(); ++i)
        out << ports[i] << (i + 1 < ports.size() ? "\t] , [\n" : "\t] .\n");
    describeGroups (out, variant);
}

/** The window: resizable, driven by the host's idle calls, told of the level and the
    plug-in's messages by both plug-ins. */
void describeWindow (std::ostream& out)
{
    out << "<" << uiUri() << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tlv2:requiredFeature ui:idleInterface , ui:parent ;\n"
        << "\tlv2:optionalFeature ui:resize , ui:touch , urid:map , opts:options ;\n"
        << "\tlv2:extensionData ui:idleInterface , ui:resize , opts:interface ;\n"
        << "\topts:supportedOption ui:scaleFactor ;\n"
        << "\tui:portNotification ";
    std::vector<std::string> notifications;
    for (const auto& variant : variants)
        for (const auto& [symbol, protocol] : { std::pair { "level", "ui:floatProtocol" }, std::pair { "notify", "atom:eventTransfer" } })
            notifications.push_back ("[\n\t\tui:plugin <" + uriOf (variant) + "> ;\n\t\tlv2:symbol \"" + symbol + "\" ;\n\t\tui:protocol "
                                     + protocol + "\n\t]");
    for (size_t i = 0; i < notifications.size(); ++i)
        out << notifications[i] << (i + 1 < notifications.size() ? " , " : " .\n");
}

const char* const prefixes = "@prefix atom:   <http://lv2plug.in/ns/ext/atom#> .\n"
                             "@prefix doap:   <http://usefulinc.com/ns/doap#> .\n"
                             "@prefix foaf:   <http://xmlns.com/foaf/0.1/> .\n"
                             "@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix opts:   <http://lv2plug.in/ns/ext/options#> .\n"
                             "@prefix patch:  <http://lv2plug.in/ns/ext/patch#> .\n"
                             "@prefix pg:     <http://lv2plug.in/ns/ext/port-groups#> .\n"
                             "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                             "@prefix rdf:    <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                             "@prefix rdfs:   <http://www.w3.org/2000/01/rdf-schema#> .\n"
                             "@prefix rsz:    <http://lv2plug.in/ns/ext/resize-port#> .\n"
                             "@prefix state:  <http://lv2plug.in/ns/ext/state#> .\n"
                             "@prefix ui:     <http://lv2plug.in/ns/extensions/ui#> .\n"
                             "@prefix units:  <http://lv2plug.in/ns/extensions/units#> .\n"
                             "@prefix urid:   <http://lv2plug.in/ns/ext/urid#> .\n";

bool write (const std::string& path, const std::string& text)
{
    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (! file)
    {
        std::fprintf (stderr, "ferrox_lv2_turtle: could not write %s\n", path.c_str());
        return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s BUNDLE_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string bundle = argv[1];

    std::ostringstream manifest, description;
    manifest << prefixes;
    description << prefixes;
    for (const auto& variant : variants)
    {
        manifest << "\n<" << uriOf (variant) << ">\n"
                 << "\ta lv2:Plugin ;\n"
                 << "\tlv2:binary <ferrox.so> ;\n"
                 << "\trdfs:seeAlso <ferrox.ttl> .\n";
        description << "\n";
        describePlugin (description, variant);
    }
    manifest << "\n<" << uiUri() << ">\n"
             << "\ta ui:X11UI ;\n"
             << "\tui:binary <ferrox.so> ;\n"
             << "\trdfs:seeAlso <ferrox.ttl> .\n";
    description << "\n";
    describeWindow (description);
    return write (bundle + "/manifest.ttl", manifest.str()) && write (bundle + "/ferrox.ttl", description.str()) ? 0 : 1;
}
