#pragma once

// A small LV2 host of the tests' own on lilv, as lv2file or Ardour load a bundle: the built
// bundle in a world of its own, an instance with a value for every control port and a
// sequence for each message port, run block by block.
#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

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
} // namespace
