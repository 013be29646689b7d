// The built LV2 bundle as hosts read and run it, through lilv, asking for no feature: the
// ports it describes against the processor's parameters, the host's bypass, and a host that
// exits with an instance alive. How it sounds beside ferrox-render is for the clients' tests.
#include "ParameterIds.h"
#include "TestSignals.h"

#include <Parameters.h>
#include <lv2/Lv2Messages.h>

#include <gtest/gtest.h>
#include <UridMap.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/port-props/port-props.h>
#include <lv2/units/units.h>

namespace
{
constexpr double rate = 48000.0;

/** The bundle loaded into a world of its own, as a host loads it. */
struct Bundle
{
    Bundle()
    {
        auto* bundle = lilv_new_file_uri (world, nullptr, FERROX_LV2_BUNDLE "/");
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
    }
    ~Bundle() { lilv_world_free (world); }

    const LilvPlugin* plugin (const char* variant) const
    {
        auto* uri = lilv_new_uri (world, (std::string (FERROX_LV2_URI) + "/" + variant).c_str());
        const auto* found = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        return found;
    }

    /** A node for a URI, freed with the world. */
    const LilvNode* node (const char* uri)
    {
        nodes.push_back (lilv_new_uri (world, uri));
        return nodes.back();
    }

    LilvWorld* world = lilv_world_new();
    std::vector<LilvNode*> nodes;
};

/** An instance with a value for every control port and a sequence for each message port,
    run block by block; features as the host gives them (none, or a URID map). */
struct Instance
{
    Instance (const LilvPlugin& p, int channels, Bundle& bundle, const LV2_Feature* const* features = nullptr)
        : plugin (p), numChannels (channels), values (lilv_plugin_get_num_ports (&p))
    {
        instance = lilv_plugin_instantiate (&plugin, rate, features);
        if (instance == nullptr)
            return;
        lilv_plugin_get_port_ranges_float (&plugin, nullptr, nullptr, values.data());
        for (uint32_t port = 0; port < values.size(); ++port)
        {
            const auto* described = lilv_plugin_get_port_by_index (&plugin, port);
            if (lilv_port_is_a (&plugin, described, bundle.node (LV2_CORE__ControlPort)))
                lilv_instance_connect_port (instance, port, &values[port]);
            else if (lilv_port_is_a (&plugin, described, bundle.node (LV2_ATOM__AtomPort)))
                lilv_instance_connect_port (instance, port, lilv_port_is_a (&plugin, described, bundle.node (LV2_CORE__InputPort)) ? messagesIn.data() : messagesOut.data());
        }
        clearMessages();
    }

    ~Instance()
    {
        if (instance != nullptr)
            lilv_instance_free (instance);
    }

    void set (const char* symbol, float value, Bundle& bundle)
    {
        auto* name = lilv_new_string (bundle.world, symbol);
        const auto* port = lilv_plugin_get_port_by_symbol (&plugin, name);
        lilv_node_free (name);
        ASSERT_NE (port, nullptr) << symbol;
        values[lilv_port_get_index (&plugin, port)] = value;
    }

    /** Runs `audio` through in blocks of blockLength, in place. */
    void process (juce::AudioBuffer<float>& audio, int start, int length, int blockLength)
    {
        const auto firstAudio = (uint32_t) values.size() - 2 * (uint32_t) numChannels;
        for (int done = 0; done < length; done += blockLength)
        {
            const auto n = std::min (blockLength, length - done);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* samples = audio.getWritePointer (ch, start + done);
                lilv_instance_connect_port (instance, firstAudio + (uint32_t) ch, samples);
                lilv_instance_connect_port (instance, firstAudio + (uint32_t) (numChannels + ch), samples);
            }
            lilv_instance_run (instance, (uint32_t) n);
        }
    }

    /** Empties the input sequence and gives the output its capacity, as a host does between
        blocks; `sequence` is the host's URID for atom:Sequence (0 without a map). */
    void clearMessages (LV2_URID sequence = 0)
    {
        auto* in = reinterpret_cast<LV2_Atom_Sequence*> (messagesIn.data());
        *in = { { sizeof (LV2_Atom_Sequence_Body), sequence }, { 0, 0 } };
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (messagesOut.data());
        out->atom = { (uint32_t) (messagesOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom)), 0 };
    }

    const LilvPlugin& plugin;
    const int numChannels;
    std::vector<float> values;
    // 8-byte aligned, as atoms must be.
    std::array<uint64_t, 128> messagesIn {}, messagesOut {};
    LilvInstance* instance = nullptr;
};

struct Variant
{
    const char* suffix;
    int channels;
};
const Variant variants[] = { { "stereo", 2 }, { "mono", 1 } };
} // namespace

// Hosts show, automate and store what the description says: each parameter's port in the
// processor's order under its ID, with its exact range and default, its unit, the frequencies
// logarithmic, the switches toggles; then the host's own ports, then the audio.
TEST (Lv2Ports, AreTheParametersWithTheirRangesUnitsAndScales)
{
    Bundle bundle;
    const TessaryParameters::Params params;
    struct Expected
    {
        juce::String id;
        float minimum, maximum, defaultValue;
        bool logarithmic, toggled;
    };
    std::vector<Expected> expected;
    for (const auto& p : params.sliderParams)
        expected.push_back ({ p.paramID, p.min, p.max, p.initial, p.isLinear == 0, false });
    for (const auto& p : params.buttonParams)
        expected.push_back ({ p.paramID, 0.0f, 1.0f, p.initial ? 1.0f : 0.0f, false, true });
    ASSERT_EQ (expected.size(), parameterIdsInOrder().size());

    for (const auto& variant : variants)
    {
        SCOPED_TRACE (variant.suffix);
        const auto* plugin = bundle.plugin (variant.suffix);
        ASSERT_NE (plugin, nullptr);
        ASSERT_EQ (lilv_plugin_get_num_ports (plugin), expected.size() + 5 + 2 * (size_t) variant.channels);
        auto* requiredFeatures = lilv_plugin_get_required_features (plugin);
        EXPECT_EQ (lilv_nodes_size (requiredFeatures), 0u) << "lv2file, ffmpeg and GStreamer give no feature";
        lilv_nodes_free (requiredFeatures);

        for (uint32_t i = 0; i < expected.size(); ++i)
        {
            const auto& e = expected[i];
            SCOPED_TRACE (e.id);
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            EXPECT_EQ (parameterIdsInOrder()[i], e.id);
            EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (plugin, port)), e.id.toRawUTF8());
            EXPECT_TRUE (lilv_port_is_a (plugin, port, bundle.node (LV2_CORE__ControlPort)));
            EXPECT_TRUE (lilv_port_is_a (plugin, port, bundle.node (LV2_CORE__InputPort)));

            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv_port_get_range (plugin, port, &def, &min, &max);
            ASSERT_TRUE (def != nullptr && min != nullptr && max != nullptr);
            EXPECT_EQ (lilv_node_as_float (min), e.minimum);
            EXPECT_EQ (lilv_node_as_float (max), e.maximum);
            EXPECT_EQ (lilv_node_as_float (def), e.defaultValue);
            for (auto* n : { def, min, max })
                lilv_node_free (n);

            EXPECT_EQ (lilv_port_has_property (plugin, port, bundle.node (LV2_PORT_PROPS__logarithmic)), e.logarithmic);
            EXPECT_EQ (lilv_port_has_property (plugin, port, bundle.node (LV2_CORE__toggled)), e.toggled);

            auto* units = lilv_port_get_value (plugin, port, bundle.node (LV2_UNITS__unit));
            const auto unit = TessaryParameters::unitOf (e.id);
            const auto* expectedUnit = unit == "dB" ? LV2_UNITS__db : unit == "Hz" ? LV2_UNITS__hz
                                                                                   : nullptr;
            EXPECT_EQ (units == nullptr ? 0u : lilv_nodes_size (units), expectedUnit == nullptr ? 0u : 1u);
            if (expectedUnit != nullptr && units != nullptr && lilv_nodes_size (units) == 1)
            {
                EXPECT_STREQ (lilv_node_as_uri (lilv_nodes_get_first (units)), expectedUnit);
            }
            lilv_nodes_free (units);
        }

        // The host's bypass and free-wheeling switches by their designations.
        for (const auto& [designation, index] : { std::pair { LV2_CORE_PREFIX "enabled", expected.size() },
                                                  std::pair { LV2_CORE__freeWheeling, expected.size() + 1 } })
        {
            const auto* port = lilv_plugin_get_port_by_designation (plugin, bundle.node (LV2_CORE__InputPort), bundle.node (designation));
            ASSERT_NE (port, nullptr) << designation;
            EXPECT_EQ (lilv_port_get_index (plugin, port), index) << designation;
        }
    }
}

// The host's bypass (lv2:enabled) fades: off, the output reaches the input without a jump and
// is then the input itself; on again, it fades back to exactly what an instance that was never
// bypassed plays, since the filters kept running meanwhile.
TEST (Lv2Bypass, FadesToTheInputAndBackWithoutAJump)
{
    Bundle bundle;
    const auto* plugin = bundle.plugin ("stereo");
    ASSERT_NE (plugin, nullptr);
    Instance bypassed (*plugin, 2, bundle), reference (*plugin, 2, bundle);
    ASSERT_TRUE (bypassed.instance != nullptr && reference.instance != nullptr);
    for (auto* instance : { &bypassed, &reference })
    {
        instance->set ("volumeID", 6.0f, bundle);
        instance->set ("filter3GainID", 9.0f, bundle);
        lilv_instance_activate (instance->instance);
    }

    const auto length = 48000, block = 256;
    const auto offAt = 8192, onAt = 24576;
    const auto rampFrames = (int) (rate * 0.02);
    auto input = sine (2, length, 1000.0, rate, 0.25f);
    auto played = input, expected = input;
    reference.process (expected, 0, length, block);
    bypassed.process (played, 0, offAt, block);
    bypassed.set ("enabled", 0.0f, bundle);
    bypassed.process (played, offAt, onAt - offAt, block);
    bypassed.set ("enabled", 1.0f, bundle);
    bypassed.process (played, onAt, length - onAt, block);

    // A sine at 1 kHz moves at most 0.033 a sample; louder by 6 dB and a bell, under 0.2. A
    // switch without a fade jumps by the difference between the two, up to 0.5.
    for (int ch = 0; ch < 2; ++ch)
    {
        auto largestStep = 0.0f;
        for (int i = 1; i < length; ++i)
            largestStep = std::max (largestStep, std::abs (played.getSample (ch, i) - played.getSample (ch, i - 1)));
        EXPECT_LT (largestStep, 0.2f) << "channel " << ch;

        for (int i = 0; i < length; ++i)
        {
            const auto got = played.getSample (ch, i);
            if (i < offAt || i >= onAt + rampFrames + block)
            {
                ASSERT_EQ (got, expected.getSample (ch, i)) << "channel " << ch << ", frame " << i << ": as never bypassed";
            }
            else if (i >= offAt + rampFrames + block && i < onAt)
            {
                ASSERT_EQ (got, input.getSample (ch, i)) << "channel " << ch << ", frame " << i << ": the input itself";
            }
        }
    }
}

// A host interrupted or failing, or a script's exit(), leaves instances alive when the process
// ends: it ends with the status it chose, not with a crash in the library's static destructors.
TEST (Lv2Lifetime, AHostMayExitWithInstancesAlive)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    for (const auto status : { 0, 3 })
    {
        EXPECT_EXIT (
            {
                auto* bundle = new Bundle; // never freed, as at exit
                auto* instance = new Instance (*bundle->plugin ("stereo"), 2, *bundle);
                lilv_instance_activate (instance->instance);
                auto noise = whiteNoise (2, 4096, 5);
                instance->process (noise, 0, noise.getNumSamples(), 512);
                std::exit (status);
            },
            ::testing::ExitedWithCode (status), "")
            << "exit (" << status << ")";
    }
}

// The window tells the plug-in its size, which the project keeps (LV2's state, saved as text
// as a host saves a project) and a new instance gives back when its window asks. Without a
// URID map (lv2file, ffmpeg) there are no messages and nothing to keep, and nothing breaks.
TEST (Lv2State, TheWindowSizeTravelsWithTheProject)
{
    Bundle bundle;
    UridMap urids;
    const TessaryLv2::Urids ids (urids.map);
    const auto* plugin = bundle.plugin ("stereo");
    ASSERT_NE (plugin, nullptr);
    auto audio = whiteNoise (2, 256, 3);

    // One message into the input, forged as the window forges it.
    const auto send = [&] (Instance& instance, const std::function<void (LV2_Atom_Forge&)>& forgeMessage) {
        instance.clearMessages (ids.atomSequence);
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &urids.map);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (instance.messagesIn.data()), sizeof (instance.messagesIn));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        lv2_atom_forge_frame_time (&forge, 0);
        forgeMessage (forge);
        lv2_atom_forge_pop (&forge, &sequence);
        instance.process (audio, 0, 256, 256);
    };
    const auto ask = [&] (Instance& instance) {
        send (instance, [&] (LV2_Atom_Forge& forge) {
            LV2_Atom_Forge_Frame frame;
            lv2_atom_forge_object (&forge, &frame, 0, ids.patchGet);
            lv2_atom_forge_pop (&forge, &frame);
        });
        TessaryLv2::WindowSize answered;
        const auto* out = reinterpret_cast<const LV2_Atom_Sequence*> (instance.messagesOut.data());
        EXPECT_EQ (out->atom.type, ids.atomSequence);
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        answered = TessaryLv2::readWindowSize (ids, event->body);
        return answered;
    };

    Instance first (*plugin, 2, bundle, urids.features);
    ASSERT_NE (first.instance, nullptr);
    lilv_instance_activate (first.instance);
    EXPECT_FALSE (ask (first).isKnown()) << "no size before the window gives one";
    send (first, [&] (LV2_Atom_Forge& forge) { TessaryLv2::forgeWindowSize (forge, ids, { 960, 480 }); });

    auto* saved = lilv_state_new_from_instance (plugin, first.instance, &urids.map, nullptr, nullptr, nullptr, nullptr, [] (const char*, void*, uint32_t* size, uint32_t* type) -> const void* {
                                                    *size = 0;
                                                    *type = 0;
                                                    return nullptr; }, nullptr, 0, nullptr);
    ASSERT_NE (saved, nullptr);
    auto* text = lilv_state_to_string (bundle.world, &urids.map, &urids.unmap, saved, "urn:ferrox:test", nullptr);
    lilv_state_free (saved);
    ASSERT_NE (text, nullptr);
    EXPECT_NE (std::string (text).find ("windowSize"), std::string::npos) << text;

    Instance reopened (*plugin, 2, bundle, urids.features);
    auto* restored = lilv_state_new_from_string (bundle.world, &urids.map, text);
    lilv_free (text);
    ASSERT_NE (restored, nullptr);
    lilv_state_restore (restored, reopened.instance, nullptr, nullptr, 0, nullptr);
    lilv_state_free (restored);
    lilv_instance_activate (reopened.instance);
    const auto size = ask (reopened);
    EXPECT_EQ (size.width, 960);
    EXPECT_EQ (size.height, 480);

    Instance withoutMap (*plugin, 2, bundle);
    ASSERT_NE (withoutMap.instance, nullptr);
    lilv_instance_activate (withoutMap.instance);
    withoutMap.process (audio, 0, 256, 256);
}
