// Ferrox next to peer equalisers from Debian, each loaded as an LV2 through a small host of our
// own (lilv, and nothing between the timer and the plug-in's run()), each set to four peaking
// bands at +6 dB plus a high-pass and a low-pass where it has them, timed on the same stereo
// noise at 48 kHz, interleaved, several rounds. A mono plug-in runs as two instances, one a
// channel. Times are the benchmark thread's own CPU time, so other work on the machine does
// not count.
//   bench/setup-peers.sh && build/bench/ferrox_peer_bench [--list]
// FERROX_PEER_BEFORE_LV2=path/to/ferrox.lv2 adds an older build of ours to the same run.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/patch/patch.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <UridMap.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int maxBlock = 1024;
const int blockSizes[] = { 64, 256, 1024 };

/** The calling thread's CPU time in nanoseconds. */
double threadNanoseconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1.0e9 + (double) t.tv_nsec;
}

/** Seeded noise in [-0.5, 0.5): every plug-in filters the same. */
std::vector<float> whiteNoise (uint32_t seed)
{
    std::vector<float> samples (maxBlock);
    for (auto& sample : samples)
        sample = (float) ((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
    return samples;
}

/** A control port set by its name, in the plug-in's own units or by a scale point's label. */
struct Setting
{
    const char* port;
    const char* value;
};

struct Contender
{
    std::string label, uri;
    std::string bundle; // empty: Debian's LV2 folder
    std::vector<Setting> settings;
};

/** One plug-in, instantiated and connected: audio in place of nothing, every other port given
    a buffer so that nothing is left unconnected. */
class Hosted
{
public:
    /** Loads the plug-in; `firstChannel` is the noise channel its first audio input takes. */
    Hosted (const Contender& c, bool list, size_t firstChannel = 0) : firstChannel (firstChannel)
    {
        world = lilv_world_new();
        if (c.bundle.empty())
        {
            auto* path = lilv_new_string (world, "/usr/lib/lv2");
            lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
            lilv_node_free (path);
            lilv_world_load_all (world);
        }
        else
        {
            auto* bundle = lilv_new_file_uri (world, nullptr, (c.bundle + "/").c_str());
            lilv_world_load_bundle (world, bundle);
            lilv_node_free (bundle);
        }

        auto* uri = lilv_new_uri (world, c.uri.c_str());
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        if (plugin == nullptr)
            return;

        const auto intType = urids.map.map (urids.map.handle, LV2_ATOM__Int);
        const auto floatType = urids.map.map (urids.map.handle, LV2_ATOM__Float);
        options = {
            { LV2_OPTIONS_INSTANCE, 0, urids.map.map (urids.map.handle, LV2_BUF_SIZE__minBlockLength), sizeof (int), intType, &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map.map (urids.map.handle, LV2_BUF_SIZE__maxBlockLength), sizeof (int), intType, &maxBlockLength },
            { LV2_OPTIONS_INSTANCE, 0, urids.map.map (urids.map.handle, LV2_BUF_SIZE__nominalBlockLength), sizeof (int), intType, &maxBlockLength },
            { LV2_OPTIONS_INSTANCE, 0, urids.map.map (urids.map.handle, "http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), floatType, &sampleRate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        mapFeature = { LV2_URID__map, &urids.map };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

        instance = lilv_plugin_instantiate (plugin, rate, features);
        if (instance == nullptr)
            return;
        connect (c.settings, list);
        lilv_instance_activate (instance);
        setParameters (c.settings, list);
    }

    ~Hosted()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        lilv_world_free (world);
    }

    bool loaded() const { return instance != nullptr; }

    size_t numAudioInputs() const { return audioInputs; }

    /** Filters one block of the noise into the outputs. */
    void run (int block)
    {
        for (auto& atom : atomBuffers)
            resetAtom (atom);
        lilv_instance_run (instance, (uint32_t) block);
    }

private:
    void connect (const std::vector<Setting>& settings, bool list)
    {
        auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        controls.resize (numPorts, 0.0f);
        atomBuffers.reserve (numPorts);
        size_t audioIn = 0, audioOut = 0;

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const auto isInput = lilv_port_is_a (plugin, port, inputClass);
            if (lilv_port_is_a (plugin, port, audioClass))
            {
                // The same noise in every block, so nothing need be copied between runs. A mono
                // plug-in's one input takes the channel its instance stands for.
                auto& channel = isInput ? noise[std::min<size_t> (firstChannel + audioIn++, 1)] : output[std::min<size_t> (audioOut++, 1)];
                lilv_instance_connect_port (instance, i, channel.data());
            }
            else if (lilv_port_is_a (plugin, port, controlClass))
            {
                LilvNode* defaultValue = nullptr;
                lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
                controls[i] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
                lilv_node_free (defaultValue);
                if (isInput)
                    apply (port, settings, controls[i], list);
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else
            {
                // Atom and anything else: an empty sequence in, room for one out.
                atomBuffers.push_back ({ isInput, std::vector<uint64_t> (1024) });
                lilv_instance_connect_port (instance, i, atomBuffers.back().words.data());
                resetAtom (atomBuffers.back());
            }
        }
        audioInputs = audioIn;
        lilv_node_free (inputClass);
        lilv_node_free (audioClass);
        lilv_node_free (controlClass);
    }

    /** Sets the port from the first setting of its name, by value or by scale point label. */
    void apply (const LilvPort* port, const std::vector<Setting>& settings, float& value, bool list)
    {
        auto* nameNode = lilv_port_get_name (plugin, port);
        const std::string name = lilv_node_as_string (nameNode);
        lilv_node_free (nameNode);

        for (const auto& s : settings)
        {
            if (name != s.port)
                continue;
            char* end = nullptr;
            const auto number = std::strtof (s.value, &end);
            if (end != s.value && *end == '\0')
            {
                value = number;
            }
            else if (auto* points = lilv_port_get_scale_points (plugin, port))
            {
                LILV_FOREACH (scale_points, it, points)
                {
                    const auto* point = lilv_scale_points_get (points, it);
                    if (std::string (lilv_node_as_string (lilv_scale_point_get_label (point))) == s.value)
                        value = lilv_node_as_float (lilv_scale_point_get_value (point));
                }
                lilv_scale_points_free (points);
            }
            break;
        }
        if (list)
            std::printf ("  '%s' = %g\n", name.c_str(), value);
    }

    struct AtomPort
    {
        bool input;
        std::vector<uint64_t> words;
    };

    /** Plug-ins that take their parameters as patch messages (JUCE's LV2s among them) get
        them in one block before any timing, matched by label like the ports. */
    void setParameters (const std::vector<Setting>& settings, bool list)
    {
        auto* writable = lilv_new_uri (world, LV2_PATCH__writable);
        auto* label = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
        auto* parameters = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable, nullptr);
        const auto input = std::find_if (atomBuffers.begin(), atomBuffers.end(), [] (const AtomPort& a) { return a.input; });

        if (parameters != nullptr && lilv_nodes_size (parameters) > 0 && input != atomBuffers.end())
        {
            LV2_Atom_Forge forge;
            lv2_atom_forge_init (&forge, &urids.map);
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input->words.data()), input->words.size() * sizeof (uint64_t));
            LV2_Atom_Forge_Frame sequence;
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);

            LILV_FOREACH (nodes, it, parameters)
            {
                const auto* parameter = lilv_nodes_get (parameters, it);
                auto* name = lilv_world_get (world, parameter, label, nullptr);
                for (const auto& setting : settings)
                    if (name != nullptr && setting.port == std::string (lilv_node_as_string (name)))
                    {
                        const auto value = std::strtof (setting.value, nullptr);
                        lv2_atom_forge_frame_time (&forge, 0);
                        LV2_Atom_Forge_Frame object;
                        lv2_atom_forge_object (&forge, &object, 0, map (LV2_PATCH__Set));
                        lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
                        lv2_atom_forge_urid (&forge, map (lilv_node_as_uri (parameter)));
                        lv2_atom_forge_key (&forge, map (LV2_PATCH__value));
                        lv2_atom_forge_float (&forge, value);
                        lv2_atom_forge_pop (&forge, &object);
                        if (list)
                            std::printf ("  '%s' (%s) = %g\n", setting.port, lilv_node_as_uri (parameter), value);
                    }
                lilv_node_free (name);
            }
            lv2_atom_forge_pop (&forge, &sequence);

            lilv_instance_run (instance, maxBlock);
        }
        lilv_nodes_free (parameters);
        lilv_node_free (writable);
        lilv_node_free (label);
    }

    LV2_URID map (const char* uri) { return urids.map.map (urids.map.handle, uri); }

    /** An input sequence is emptied, an output one gets its whole capacity back. */
    void resetAtom (AtomPort& port)
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (port.words.data());
        const auto capacity = (uint32_t) (port.words.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
        sequence->atom.size = port.input ? (uint32_t) sizeof (LV2_Atom_Sequence_Body) : capacity;
        sequence->atom.type = port.input ? sequenceType : chunkType;
        sequence->body.unit = 0;
        sequence->body.pad = 0;
    }

    const size_t firstChannel;
    size_t audioInputs = 0;
    UridMap urids;
    // Looked up once: a host that searched its URI table every block would charge the
    // search to the plug-ins that have atom ports.
    const LV2_URID sequenceType = map (LV2_ATOM__Sequence), chunkType = map (LV2_ATOM__Chunk);
    int minBlock = 1, maxBlockLength = maxBlock;
    float sampleRate = (float) rate;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, optionsFeature {}, boundedFeature {};
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::vector<float> noise[2] { whiteNoise (1), whiteNoise (2) };
    std::vector<float> output[2] { std::vector<float> (maxBlock), std::vector<float> (maxBlock) };
    std::vector<float> controls;
    std::vector<AtomPort> atomBuffers;
};

/** What is timed as one contender: a plug-in, or two instances of a mono one. */
struct Entry
{
    std::string label;
    std::vector<std::unique_ptr<Hosted>> instances;

    bool isOurs() const { return label.rfind ("Ferrox", 0) == 0; }
};

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}
} // namespace

int main (int argc, char** argv)
{
    const auto list = argc > 1 && std::strcmp (argv[1], "--list") == 0;

    const std::vector<Setting> ferrox { { "HP", "40" }, { "LP", "18000" }, { "Band 1 Gain", "6" }, { "Band 2 Gain", "6" }, { "Band 3 Gain", "6" }, { "Band 4 Gain", "6" } };
    const auto ferroxUri = std::string (FERROX_LV2_URI) + "/stereo";
    std::vector<Contender> contenders { { "Ferrox", ferroxUri, FERROX_LV2_BUNDLE, ferrox } };
    if (const auto* before = std::getenv ("FERROX_PEER_BEFORE_LV2"))
        contenders.push_back ({ "Ferrox before", ferroxUri, before, ferrox });
    // clang-format off
    contenders.push_back ({ "x42 fil4", "http://gareus.org/oss/lv2/fil4#stereo", {},
                            { { "Highpass", "1" }, { "Highpass Frequency", "40" }, { "Lowpass", "1" }, { "Lowpass Frequency", "18000" },
                              { "Gain 1", "6" }, { "Gain 2", "6" }, { "Gain 3", "6" }, { "Gain 4", "6" },
                              { "Lowshelf", "0" }, { "Highshelf", "0" } } });
    contenders.push_back ({ "LSP Para x16", "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo", {},
                            { { "Filter type 0", "Hi-pass" }, { "Frequency 0", "40" },
                              { "Filter type 1", "Bell" }, { "Frequency 1", "80" }, { "Gain 1", "1.995" },
                              { "Filter type 2", "Bell" }, { "Frequency 2", "500" }, { "Gain 2", "1.995" },
                              { "Filter type 3", "Bell" }, { "Frequency 3", "2000" }, { "Gain 3", "1.995" },
                              { "Filter type 4", "Bell" }, { "Frequency 4", "10000" }, { "Gain 4", "1.995" },
                              { "Filter type 5", "Lo-pass" }, { "Frequency 5", "18000" } } });
    // Two peaking bands and two shelves: the nearest it has to four bands, no pass filters.
    contenders.push_back ({ "ZamEQ2", "urn:zamaudio:ZamEQ2", {},
                            { { "Boost/Cut 1", "6" }, { "Boost/Cut 2", "6" }, { "Boost/Cut L", "6" }, { "Boost/Cut H", "6" } } });
    // clang-format on

    // A mono plug-in filters a stereo frame as two instances, one a channel, as a host
    // would run it on a stereo track.
    std::vector<Entry> entries;
    for (const auto& c : contenders)
    {
        if (list)
            std::printf ("== %s\n", c.label.c_str());
        Entry entry { c.label, {} };
        entry.instances.push_back (std::make_unique<Hosted> (c, list));
        if (entry.instances.back()->loaded() && entry.instances.back()->numAudioInputs() == 1)
        {
            entry.instances.push_back (std::make_unique<Hosted> (c, false, 1));
            entry.label += " x2";
        }
        if (! entry.instances.back()->loaded())
        {
            std::fprintf (stderr, "cannot load %s (%s); run bench/setup-peers.sh\n", c.label.c_str(), c.uri.c_str());
            continue;
        }
        entries.push_back (std::move (entry));
    }
    if (list)
        return 0;

    // Interleaved: every contender runs each block size once per round, in turn, for the same
    // number of frames. The first round warms the caches and lets the plug-ins settle their
    // parameters. The rounds are many and short, so that a spell of load elsewhere on the
    // machine lands in a few rounds of every contender rather than in all of one.
    const int rounds = 31;
    const int framesPerRound = 32768;
    std::map<std::pair<size_t, int>, std::vector<double>> timings;
    for (int round = 0; round < rounds; ++round)
        for (const auto block : blockSizes)
            for (size_t k = 0; k < entries.size(); ++k)
            {
                // One reading of the clock around all the blocks: reading a thread's CPU time
                // is a system call, which would count in every block.
                const auto blocks = framesPerRound / block;
                const auto start = threadNanoseconds();
                for (int b = 0; b < blocks; ++b)
                    for (auto& instance : entries[k].instances)
                        instance->run (block);
                const auto nanoseconds = threadNanoseconds() - start;
                if (round > 0)
                    timings[{ k, block }].push_back (nanoseconds / (blocks * block));
            }

    std::printf ("ns of thread CPU time per stereo frame at 48 kHz (median of %d rounds)\n", rounds - 1);
    std::printf ("%-16s", "plug-in");
    for (const auto block : blockSizes)
        std::printf ("  block %5d", block);
    std::printf ("\n");
    for (size_t k = 0; k < entries.size(); ++k)
    {
        std::printf ("%-16s", entries[k].label.c_str());
        for (const auto block : blockSizes)
            std::printf ("  %11.1f", median (timings[{ k, block }]));
        std::printf ("\n");
    }

    // Each build of ours against the fastest peer at that block size: the median of the
    // rounds' own ratios, since the two ran moments apart in each round and a slow spell of
    // the machine slows both.
    std::printf ("\nours / fastest peer (median of the rounds' ratios)\n");
    for (size_t k = 0; k < entries.size(); ++k)
    {
        if (! entries[k].isOurs())
            continue;
        std::printf ("%-16s", entries[k].label.c_str());
        for (const auto block : blockSizes)
        {
            size_t fastest = 0;
            auto best = 0.0;
            for (size_t peer = 0; peer < entries.size(); ++peer)
                if (! entries[peer].isOurs())
                    if (const auto ns = median (timings[{ peer, block }]); best == 0.0 || ns < best)
                        best = ns, fastest = peer;

            const auto& ours = timings[{ k, block }];
            const auto& theirs = timings[{ fastest, block }];
            std::vector<double> ratios;
            for (size_t r = 0; r < ours.size() && r < theirs.size(); ++r)
                ratios.push_back (ours[r] / theirs[r]);
            std::printf ("  %5.2f (%s)", median (ratios), entries[fastest].label.c_str());
        }
        std::printf ("\n");
    }
    return 0;
}
