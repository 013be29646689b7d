// What the built LV2 tells a host about its parameters, read the way a plain LV2 host reads it
// (lilv, and the patch:Set messages on the plug-in's output port), with nothing of JUCE's
// hosting in between: that hosting fills its controls from the Turtle's defaults, so it cannot
// show whether the plug-in ever reported a value. And how it takes the options hosts pass when
// they instantiate it, Audacity's among them.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <UridMap.h>

#include <gtest/gtest.h>

#include "TestSignals.h"

#include <ParameterText.h>
#include <Render.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t block = 64;
const std::string pluginUri = FERROX_LV2_URI;

/** One instance of the bundle, its ports connected, run a block at a time. */
class Instance
{
public:
    /** Instantiated with the maximum block length as a plain 4-byte Int, or with the given
        options (terminated as LV2 terminates them; their values kept alive by the caller). */
    Instance (LilvWorld* world, const LilvPlugin* plugin, UridMap& mapIn, std::vector<LV2_Options_Option> hostOptions = {})
        : map (mapIn), options (std::move (hostOptions))
    {
        if (options.empty())
            options = { { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int), map (LV2_ATOM__Int), &maxBlock },
                        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        mapFeature = { LV2_URID__map, &map.map };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
        instance = lilv_plugin_instantiate (plugin, 48000.0, features);
        if (instance == nullptr)
            return;

        auto* input = lilv_new_uri (world, LV2_CORE__InputPort);
        auto* audio = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* atom = lilv_new_uri (world, LV2_ATOM__AtomPort);
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const auto isInput = lilv_port_is_a (plugin, port, input);
            if (lilv_port_is_a (plugin, port, audio))
            {
                auto* buffer = audioBuffers.emplace_back (block, 0.0f).data();
                (isInput ? audioInputs : audioOutputs).push_back (buffer);
                lilv_instance_connect_port (instance, i, buffer);
            }
            else if (lilv_port_is_a (plugin, port, atom))
                lilv_instance_connect_port (instance, i, (isInput ? inputSequence : outputSequence).data());
            else
            {
                // At its default, as hosts start them: "enabled" is 1, or the plug-in is bypassed.
                LilvNode* byDefault = nullptr;
                lilv_port_get_range (plugin, port, &byDefault, nullptr, nullptr);
                lilv_instance_connect_port (instance, i, &controls.emplace_back (byDefault != nullptr ? lilv_node_as_float (byDefault) : 0.0f));
                lilv_node_free (byDefault);
            }
        }
        lilv_node_free (input);
        lilv_node_free (audio);
        lilv_node_free (atom);
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance == nullptr)
            return;
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    bool isValid() const { return instance != nullptr; }

    /** Runs one block, with a patch:Set of each given value, and returns the values the plug-in
        reported on its output, by parameter URI. */
    std::map<std::string, float> run (const std::map<std::string, float>& set = {})
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &map.map);
        lv2_atom_forge_set_buffer (&forge, (uint8_t*) inputSequence.data(), inputSequence.size() * sizeof (uint64_t));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [uri, value] : set)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, map (uri.c_str()));
            lv2_atom_forge_key (&forge, map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);

        // The output's capacity goes in its size; the plug-in writes its sequence over it.
        auto* out = (LV2_Atom*) outputSequence.data();
        out->type = map (LV2_ATOM__Chunk);
        out->size = (uint32_t) (outputSequence.size() * sizeof (uint64_t) - sizeof (LV2_Atom));

        lilv_instance_run (instance, block);

        std::map<std::string, float> reported;
        LV2_ATOM_SEQUENCE_FOREACH ((const LV2_Atom_Sequence*) out, event)
        {
            const auto* object = (const LV2_Atom_Object*) &event->body;
            if (event->body.type != map (LV2_ATOM__Object) || object->body.otype != map (LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, map (LV2_PATCH__property), &property, map (LV2_PATCH__value), &value, 0);
            if (property != nullptr && value != nullptr && value->type == map (LV2_ATOM__Float))
                reported[map.uri (((const LV2_Atom_URID*) property)->body)] = ((const LV2_Atom_Float*) value)->body;
        }
        return reported;
    }

    /** The instance's audio ports, a block of floats each. */
    std::vector<float*> audioInputs, audioOutputs;

    /** The plug-in's state as its state interface stores it. */
    std::map<LV2_URID, std::string> save()
    {
        std::map<LV2_URID, std::string> saved;
        const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t) {
            (*(std::map<LV2_URID, std::string>*) handle)[key] = std::string ((const char*) value, size);
            return LV2_STATE_SUCCESS;
        };
        stateInterface()->save (lilv_instance_get_handle (instance), store, &saved, LV2_STATE_IS_POD, nullptr);
        return saved;
    }

    void restore (std::map<LV2_URID, std::string>& saved)
    {
        struct Source
        {
            std::map<LV2_URID, std::string>& saved;
            LV2_URID stringType;
        } source { saved, map (LV2_ATOM__String) };
        const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
            auto& from = *(Source*) handle;
            const auto found = from.saved.find (key);
            if (found == from.saved.end())
                return nullptr;
            *size = found->second.size();
            *type = from.stringType;
            *flags = LV2_STATE_IS_POD;
            return found->second.data();
        };
        stateInterface()->restore (lilv_instance_get_handle (instance), retrieve, &source, 0, nullptr);
    }

private:
    const LV2_State_Interface* stateInterface() const
    {
        return (const LV2_State_Interface*) lilv_instance_get_extension_data (instance, LV2_STATE__interface);
    }

    UridMap& map;
    int maxBlock = (int) block;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, optionsFeature {}, boundedFeature {};
    LilvInstance* instance = nullptr;
    std::deque<std::vector<float>> audioBuffers; // connected by address, so never moved
    std::deque<float> controls; // connected by address, so never moved
    std::vector<uint64_t> inputSequence = std::vector<uint64_t> (1024), outputSequence = std::vector<uint64_t> (4096);
};

struct Lv2Values : ::testing::Test
{
    void SetUp() override
    {
        auto* bundle = lilv_new_file_uri (world, nullptr, FERROX_LV2_PATH "/");
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        auto* uri = lilv_new_uri (world, pluginUri.c_str());
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        ASSERT_NE (plugin, nullptr) << "no " << pluginUri << " in " << FERROX_LV2_PATH;
    }

    void TearDown() override { lilv_world_free (world); }

    static std::string parameter (const char* id) { return pluginUri + ":" + id; }

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    UridMap map;
};
} // namespace

// A host's generic controls show what the plug-in reports: every value, as it really is, right
// after instantiation and again after a state restore, including those a restore left alone.
TEST_F (Lv2Values, EveryValueIsReportedAfterInstantiationAndRestore)
{
    const std::map<std::string, float> defaults = {
        { parameter ("filter1GainID"), 0.0f },
        { parameter ("filter1QID"), 0.3f },
        { parameter ("filter1CutoffID"), 80.0f },
        { parameter ("filter2GainID"), 0.0f },
        { parameter ("filter2QID"), 0.3f },
        { parameter ("filter2CutoffID"), 500.0f },
        { parameter ("filter3GainID"), 0.0f },
        { parameter ("filter3QID"), 0.3f },
        { parameter ("filter3CutoffID"), 2000.0f },
        { parameter ("filter4GainID"), 0.0f },
        { parameter ("filter4QID"), 0.3f },
        { parameter ("filter4CutoffID"), 10000.0f },
        { parameter ("hpCutoffID"), 20.0f },
        { parameter ("lpCutoffID"), 20000.0f },
        { parameter ("volumeID"), 0.0f },
        { parameter ("lowShelfToggleID"), 0.0f },
        { parameter ("highShelfToggleID"), 0.0f },
    };
    const auto expectValues = [] (const std::map<std::string, float>& reported, const std::map<std::string, float>& expected) {
        ASSERT_EQ (reported.size(), expected.size());
        for (const auto& [uri, value] : expected)
        {
            ASSERT_EQ (reported.count (uri), 1u) << uri << " is not reported";
            EXPECT_NEAR (reported.at (uri), value, std::abs (value) * 1.0e-5f + 1.0e-6f) << uri;
        }
    };

    Instance source (world, plugin, map);
    ASSERT_TRUE (source.isValid());
    {
        SCOPED_TRACE ("after instantiation");
        expectValues (source.run(), defaults);
    }
    EXPECT_TRUE (source.run().empty()) << "a block with no change reports nothing";

    auto changed = defaults;
    changed[parameter ("filter2GainID")] = 6.0f;
    changed[parameter ("lpCutoffID")] = 12000.0f;
    source.run ({ { parameter ("filter2GainID"), 6.0f }, { parameter ("lpCutoffID"), 12000.0f } });
    auto saved = source.save();
    ASSERT_FALSE (saved.empty());

    Instance restored (world, plugin, map);
    ASSERT_TRUE (restored.isValid());
    restored.run();
    restored.restore (saved);
    {
        SCOPED_TRACE ("after restoring a state");
        expectValues (restored.run(), changed);
    }
}

namespace
{
/** A maximum block length as a host may pass it: a number type, a size, a value. */
struct BlockLength
{
    const char* name;
    const char* type;
    uint32_t size;
    const void* value;
    bool instantiates;
};
} // namespace

// Hosts pass the block length in the number type they like; the plug-in takes any sane one,
// as its peers do, and says why it refuses one it cannot use instead of crashing on it.
TEST_F (Lv2Values, TakesTheBlockLengthInAnyNumberTypeAndRefusesAnAbsurdOne)
{
    const int32_t int32 = 512, zero = 0;
    const int64_t int64 = 512, negative = -5, huge = int64_t { 1 } << 40;
    const float asFloat = 512.0f;
    const double asDouble = 512.0, notANumber = std::nan ("");
    const BlockLength cases[] = {
        { "Int of 4 bytes", LV2_ATOM__Int, 4, &int32, true },
        { "Int of 8 bytes (Audacity)", LV2_ATOM__Int, 8, &int64, true },
        { "Long", LV2_ATOM__Long, 8, &int64, true },
        { "Float", LV2_ATOM__Float, 4, &asFloat, true },
        { "Double", LV2_ATOM__Double, 8, &asDouble, true },
        { "zero", LV2_ATOM__Int, 4, &zero, false },
        { "negative", LV2_ATOM__Long, 8, &negative, false },
        { "2^40", LV2_ATOM__Long, 8, &huge, false },
        { "NaN", LV2_ATOM__Double, 8, &notANumber, false },
        { "a string", LV2_ATOM__String, 4, "512", false },
        { "missing", nullptr, 0, nullptr, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int32_t sequenceSize = 8192;
        std::vector<LV2_Options_Option> options = {
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), map (LV2_ATOM__Int), &sequenceSize }
        };
        if (c.type != nullptr)
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), c.size, map (c.type), c.value });
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
        Instance instance (world, plugin, map, options);
        EXPECT_EQ (instance.isValid(), c.instantiates);
    }
}

// Instantiated as Audacity 3.2.4 instantiates it, the LV2 sounds as ferrox-render does.
TEST_F (Lv2Values, InstantiatedAsAudacityDoesItSoundsAsTheRenderer)
{
    // The sequence size a 4-byte Int, the block lengths (the maximum among them) 8-byte Ints,
    // the sample rate a Float.
    const int32_t sequenceSize = 8192;
    const int64_t minBlock = 1, maxBlock = 8192, nominalBlock = 8192;
    const float sampleRate = 48000.0f;
    const auto intType = map (LV2_ATOM__Int);
    const std::vector<LV2_Options_Option> audacity = {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__sequenceSize), sizeof (sequenceSize), intType, &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (minBlock), intType, &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (maxBlock), intType, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (nominalBlock), intType, &nominalBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (sampleRate), map (LV2_ATOM__Float), &sampleRate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    Instance lv2 (world, plugin, map, audacity);
    ASSERT_TRUE (lv2.isValid());

    const std::map<std::string, float> setting = {
        { "filter1GainID", 6.0f },
        { "filter1QID", 0.7f },
        { "filter2GainID", -4.0f },
        { "filter3GainID", 6.0f },
        { "filter3QID", 0.9f },
        { "filter4GainID", 3.0f },
        { "hpCutoffID", 40.0f },
        { "lpCutoffID", 15000.0f },
        { "volumeID", 2.0f },
        { "lowShelfToggleID", 1.0f },
    };
    std::map<std::string, float> patch;
    for (const auto& [id, value] : setting)
        patch[parameter (id.c_str())] = value;

    // The setting with the first block, then silence until the fade-in from silence is over,
    // which the renderer plays before a file's first sample.
    lv2.run (patch);
    for (int done = block; done <= 48000 / 50; done += (int) block)
        lv2.run();

    auto noise = whiteNoise (2, 256 * (int) block, 17);
    auto expected = noise;
    TessaryFerroxAudioProcessor processor;
    for (const auto& [id, value] : setting)
        ASSERT_FALSE (ferrox_render::setParameter (processor, id, juce::String (value)).failed());
    ferrox_render::render (processor, expected, 48000.0, 512);

    ASSERT_EQ (lv2.audioInputs.size(), 2u);
    for (int from = 0; from < noise.getNumSamples(); from += (int) block)
    {
        for (int ch = 0; ch < 2; ++ch)
            std::copy_n (noise.getReadPointer (ch, from), block, lv2.audioInputs[(size_t) ch]);
        lv2.run();
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (std::memcmp (lv2.audioOutputs[(size_t) ch], expected.getReadPointer (ch, from), block * sizeof (float)), 0)
                << "channel " << ch << ", frames from " << from;
    }
}
