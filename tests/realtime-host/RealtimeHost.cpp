// A LADSPA and LV2 host with LLVM's RealtimeSanitizer linked in: every run() is real-time
// context, in which the sanitizer stops the process, with a stack, at the first allocation,
// lock, sleep or other call to the system, whichever library makes it. Every plug-in of the
// library or bundle runs blocks of several lengths (more than the processor takes at once
// among them), in place and apart, with every control moving as automation moves it, now and
// then to a value a host should not send (NaN, an infinity, beyond the range). Instantiation,
// activation and cleanup are a host's other threads' work and stay outside.
//
//   ferrox_realtime_host LIBRARY.so         a LADSPA library
//   ferrox_realtime_host BUNDLE.lv2/        an LV2 bundle, read as hosts read it (lilv)
//
// An LV2 plug-in is given a URID map, and its message ports (atom sequences) a message of the
// kinds its window sends now and then, and room for its answers. Exit 0 and a line per
// plug-in when every run was clean. Built with clang++-19 and the
// sanitizer's runtime linked whole (tests/CMakeLists.txt): no JUCE and nothing of ours, so
// that all it reports is the plug-in's.
#include <ladspa.h>
#include <UridMap.h>
#include <lv2/Lv2Messages.h>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/port-props/port-props.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

extern "C"
{
    void __rtsan_init();
    void __rtsan_realtime_enter();
    void __rtsan_realtime_exit();
}

namespace
{
constexpr unsigned long sampleRate = 48000;
constexpr int numBlocks = 400;
constexpr int movesEvery = 10; // blocks between two moves of the same control
constexpr unsigned long blockLengths[] = { 256, 1024, 1, 4096, 333 };
constexpr unsigned long longest = 4096;

/** A port as the host drives it, whichever format described it. */
struct Port
{
    enum class Kind
    {
        control,
        controlOut, // written by the plug-in (a meter)
        audioIn,
        audioOut,
        messagesIn, // LV2 atom:Sequence ports
        messagesOut,
        other
    };
    Kind kind = Kind::other;
    float low = 0.0f, high = 1.0f;
    bool logarithmic = false, toggled = false;
};

/** One plug-in, made and driven through the calls its format gives. */
struct Plugin
{
    std::string name;
    std::vector<Port> ports;
    std::function<void*()> instantiate;
    std::function<void (void*, unsigned long, float*)> connect;
    std::function<void (void*)> activate;
    std::function<void (void*, unsigned long)> run;
    std::function<void (void*)> cleanup;
    /** Fills a message port's sequence before a block (`block` says which message, if any). */
    std::function<void (std::vector<uint64_t>&, int block)> fillMessages;
};

/** A value for the control in its range, spread over the range (logarithmic where the port
    says so), and now and then one a host should never send. */
float valueFor (const Port& port, unsigned step)
{
    switch (step % 13)
    {
        case 5:  return std::numeric_limits<float>::quiet_NaN();
        case 9:  return std::numeric_limits<float>::infinity();
        case 11: return port.high * 2.0f + 1.0f;
        default: break;
    }
    if (port.toggled)
        return (float) (step % 2);

    const auto position = (float) ((step * 7) % 17) / 16.0f;
    if (port.logarithmic && port.low > 0.0f)
        return port.low * std::pow (port.high / port.low, position);
    return port.low + (port.high - port.low) * position;
}

/** Runs one plug-in as described above; false when it cannot be instantiated. */
bool runPlugin (const Plugin& plugin)
{
    std::vector<float> controls (plugin.ports.size(), 0.0f);
    std::vector<std::vector<float>> inputs, outputs;
    std::vector<unsigned long> outputPorts;
    std::vector<std::pair<unsigned long, std::vector<uint64_t>>> messages; // 8-byte aligned, as atoms are

    auto* handle = plugin.instantiate();
    if (handle == nullptr)
        return false;

    for (unsigned long port = 0; port < plugin.ports.size(); ++port)
    {
        switch (plugin.ports[port].kind)
        {
            case Port::Kind::control:
                controls[port] = valueFor (plugin.ports[port], 0);
                plugin.connect (handle, port, &controls[port]);
                break;
            case Port::Kind::controlOut:
                plugin.connect (handle, port, &controls[port]);
                break;
            case Port::Kind::audioIn:
                inputs.emplace_back (longest);
                for (size_t i = 0; i < longest; ++i)
                    inputs.back()[i] = 0.5f * std::sin (0.01f * (float) i * (float) (port + 1));
                plugin.connect (handle, port, inputs.back().data());
                break;
            case Port::Kind::audioOut:
                outputPorts.push_back (port);
                outputs.emplace_back (longest);
                break;
            case Port::Kind::messagesIn:
            case Port::Kind::messagesOut:
                messages.emplace_back (port, std::vector<uint64_t> (512));
                break;
            case Port::Kind::other:
                break;
        }
    }
    for (auto& [port, buffer] : messages)
        plugin.connect (handle, port, reinterpret_cast<float*> (buffer.data()));

    plugin.activate (handle);
    for (int block = 0; block < numBlocks; ++block)
    {
        // Every other stretch of blocks in place, as SoX and GStreamer run a plug-in.
        const bool inPlace = (block / 50) % 2 == 1;
        for (size_t i = 0; i < outputPorts.size(); ++i)
            plugin.connect (handle, outputPorts[i], inPlace ? inputs[i].data() : outputs[i].data());

        for (unsigned long port = 0; port < plugin.ports.size(); ++port)
            if (plugin.ports[port].kind == Port::Kind::control && (block + (int) port) % movesEvery == 0)
                controls[port] = valueFor (plugin.ports[port], (unsigned) (block / movesEvery + port));

        for (auto& [port, buffer] : messages)
            plugin.fillMessages (buffer, plugin.ports[port].kind == Port::Kind::messagesIn ? block : -1);

        const auto frames = blockLengths[block % std::size (blockLengths)];
        __rtsan_realtime_enter();
        plugin.run (handle, frames);
        __rtsan_realtime_exit();
    }
    plugin.cleanup (handle);
    return true;
}

std::vector<Plugin> ladspaPlugins (const char* path)
{
    auto* library = dlopen (path, RTLD_NOW | RTLD_LOCAL);
    auto entry = library != nullptr ? reinterpret_cast<LADSPA_Descriptor_Function> (dlsym (library, "ladspa_descriptor")) : nullptr;
    if (entry == nullptr)
    {
        std::fprintf (stderr, "%s: not a LADSPA library: %s\n", path, dlerror());
        return {};
    }

    std::vector<Plugin> plugins;
    for (unsigned long i = 0; const auto* d = entry (i); ++i)
    {
        Plugin plugin;
        plugin.name = d->Label;
        for (unsigned long port = 0; port < d->PortCount; ++port)
        {
            const auto kind = d->PortDescriptors[port];
            const auto& hint = d->PortRangeHints[port];
            Port p;
            p.kind = LADSPA_IS_PORT_CONTROL (kind) ? (LADSPA_IS_PORT_INPUT (kind) ? Port::Kind::control : Port::Kind::controlOut)
                : LADSPA_IS_PORT_INPUT (kind)      ? Port::Kind::audioIn
                                                   : Port::Kind::audioOut;
            p.low = hint.LowerBound;
            p.high = LADSPA_IS_HINT_BOUNDED_ABOVE (hint.HintDescriptor) ? hint.UpperBound : 1.0e6f;
            p.logarithmic = LADSPA_IS_HINT_LOGARITHMIC (hint.HintDescriptor);
            p.toggled = LADSPA_IS_HINT_TOGGLED (hint.HintDescriptor);
            plugin.ports.push_back (p);
        }
        plugin.instantiate = [d] { return d->instantiate (d, sampleRate); };
        plugin.connect = [d] (void* h, unsigned long port, float* data) { d->connect_port (h, port, data); };
        plugin.activate = [d] (void* h) {
            if (d->activate != nullptr)
                d->activate (h);
        };
        plugin.run = [d] (void* h, unsigned long frames) { d->run (h, frames); };
        plugin.cleanup = [d] (void* h) {
            if (d->deactivate != nullptr)
                d->deactivate (h);
            d->cleanup (h);
        };
        plugins.push_back (std::move (plugin));
    }
    return plugins;
}

/** Before each block: an input sequence with, now and then, a message of the kind a window
    sends (a property set, a question), or an output sequence's capacity. `block` is -1 for an
    output. */
void fillMessages (UridMap& urids, std::vector<uint64_t>& buffer, int block)
{
    auto& map = urids.map;
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (buffer.data());
    if (block < 0)
    {
        sequence->atom = { (uint32_t) (buffer.size() * sizeof (uint64_t) - sizeof (LV2_Atom)), 0 };
        return;
    }

    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &map);
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.data()), buffer.size() * sizeof (uint64_t));
    LV2_Atom_Forge_Frame frame, object;
    lv2_atom_forge_sequence_head (&forge, &frame, 0);
    if (block % 7 == 3)
    {
        // A window's size, as the property of our own bundle's URI it is; other bundles ignore it.
        lv2_atom_forge_frame_time (&forge, 0);
        TessaryLv2::forgeWindowSize (forge, TessaryLv2::Urids (map), { 800 + block, 400 + block / 2 });
    }
    else if (block % 7 == 6)
    {
        // A careless host's message: an object whose size says it has no body.
        lv2_atom_forge_frame_time (&forge, 0);
        const LV2_Atom bodiless { 0, map.map (map.handle, LV2_ATOM__Object) };
        lv2_atom_forge_write (&forge, &bodiless, sizeof (bodiless));
    }
    else if (block % 7 == 5)
    {
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, map.map (map.handle, LV2_PATCH__Get));
        lv2_atom_forge_pop (&forge, &object);
    }
    lv2_atom_forge_pop (&forge, &frame);
}

/** The bundle's plug-ins as lilv describes them; the world lives as long as the process. */
std::vector<Plugin> lv2Plugins (const char* bundlePath)
{
    auto* world = lilv_world_new();
    auto* bundle = lilv_new_file_uri (world, nullptr, (std::string (bundlePath) + "/").c_str());
    lilv_world_load_bundle (world, bundle);

    const auto uri = [world] (const char* text) { return lilv_new_uri (world, text); };
    auto* controlClass = uri (LV2_CORE__ControlPort);
    auto* audioClass = uri (LV2_CORE__AudioPort);
    auto* inputClass = uri (LV2_CORE__InputPort);
    auto* toggled = uri (LV2_CORE__toggled);
    auto* logarithmic = uri (LV2_PORT_PROPS__logarithmic);
    auto* atomClass = uri (LV2_ATOM__AtomPort);
    static UridMap urids;

    std::vector<Plugin> plugins;
    const auto* all = lilv_world_get_all_plugins (world);
    LILV_FOREACH (plugins, i, all)
    {
        const auto* p = lilv_plugins_get (all, i);
        if (! lilv_node_equals (lilv_plugin_get_bundle_uri (p), bundle))
            continue;

        Plugin plugin;
        plugin.name = lilv_node_as_uri (lilv_plugin_get_uri (p));
        for (uint32_t index = 0; index < lilv_plugin_get_num_ports (p); ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (p, index);
            const auto input = lilv_port_is_a (p, port, inputClass);
            Port described;
            if (lilv_port_is_a (p, port, controlClass) && ! input)
                described.kind = Port::Kind::controlOut;
            else if (lilv_port_is_a (p, port, controlClass))
            {
                described.kind = Port::Kind::control;
                LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
                lilv_port_get_range (p, port, &defaultValue, &minimum, &maximum);
                described.low = minimum != nullptr ? lilv_node_as_float (minimum) : 0.0f;
                described.high = maximum != nullptr ? lilv_node_as_float (maximum) : 1.0f;
                for (auto* node : { defaultValue, minimum, maximum })
                    lilv_node_free (node);
                described.toggled = lilv_port_has_property (p, port, toggled);
                described.logarithmic = lilv_port_has_property (p, port, logarithmic);
            }
            else if (lilv_port_is_a (p, port, audioClass))
                described.kind = input ? Port::Kind::audioIn : Port::Kind::audioOut;
            else if (lilv_port_is_a (p, port, atomClass))
                described.kind = input ? Port::Kind::messagesIn : Port::Kind::messagesOut;
            plugin.ports.push_back (described);
        }

        plugin.instantiate = [p] { return (void*) lilv_plugin_instantiate (p, (double) sampleRate, urids.features); };
        plugin.fillMessages = [] (std::vector<uint64_t>& buffer, int block) { fillMessages (urids, buffer, block); };
        plugin.connect = [] (void* h, unsigned long port, float* data) { lilv_instance_connect_port ((LilvInstance*) h, (uint32_t) port, data); };
        plugin.activate = [] (void* h) { lilv_instance_activate ((LilvInstance*) h); };
        plugin.run = [] (void* h, unsigned long frames) { lilv_instance_run ((LilvInstance*) h, (uint32_t) frames); };
        plugin.cleanup = [] (void* h) {
            lilv_instance_deactivate ((LilvInstance*) h);
            lilv_instance_free ((LilvInstance*) h);
        };
        plugins.push_back (std::move (plugin));
    }
    if (plugins.empty())
        std::fprintf (stderr, "%s: no LV2 plug-in in this bundle\n", bundlePath);
    return plugins;
}
} // namespace

int main (int argc, char** argv)
{
    __rtsan_init();
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s LIBRARY.so | BUNDLE.lv2\n", argv[0]);
        return 2;
    }
    const auto plugins = std::filesystem::is_directory (argv[1]) ? lv2Plugins (argv[1]) : ladspaPlugins (argv[1]);

    for (const auto& plugin : plugins)
    {
        if (! runPlugin (plugin))
        {
            std::fprintf (stderr, "%s: not instantiated\n", plugin.name.c_str());
            return 1;
        }
        std::printf ("%s: %d blocks, every control moving, nothing a real-time thread must not do\n", plugin.name.c_str(), numBlocks);
    }
    return plugins.empty() ? 1 : 0;
}
