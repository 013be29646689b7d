// One value, one sound: a parameter given in plain units by ferrox-render's --set (which
// reaches the render through a saved state), by the LADSPA's control port or by the LV2's
// plays the same bits, for every value of every parameter. Each parameter is swept through
// its edges and a few thousand random values, one block a value, the other parameters set so
// that it is heard (every band boosted), and the three outputs compared bit for bit.
#include "LadspaHost.h"
#include "Lv2Host.h"
#include "ParameterIds.h"
#include "TestSignals.h"

#include <PluginProcessor.h>
#include <PreRoll.h>
#include <ParameterText.h>

#include <gtest/gtest.h>

#include <charconv>
#include <random>

namespace
{
constexpr int blockFrames = 32;
constexpr int randomValuesPerParameter = 2000;

/** A float as --set is given it: the shortest text that reads back as the same float. */
juce::String asText (float value)
{
    char text[32];
    const auto end = std::to_chars (text, text + sizeof (text), value).ptr;
    return juce::String (text, (size_t) (end - text));
}

/** The renderer's road: the settings given to one processor, saved, and restored into the
    processor that renders, as ferrox-render does. */
struct RendererRoad
{
    explicit RendererRoad (const std::vector<std::pair<juce::String, float>>& context)
    {
        for (const auto& [id, value] : context)
            set (id, value);
        restore();
        TessaryOffline::prepareAndPreRoll (renderer, 2, rate, blockFrames);
    }

    void set (const juce::String& id, float value)
    {
        const auto error = ferrox_render::setParameter (settings, id, asText (value));
        ASSERT_FALSE (error.failed()) << error.message;
    }

    void restore()
    {
        juce::MemoryBlock state;
        settings.getStateInformation (state);
        renderer.setStateInformation (state.getData(), (int) state.getSize());
    }

    void process (juce::AudioBuffer<float>& block)
    {
        juce::MidiBuffer midi;
        renderer.processBlock (block, midi);
    }

    TessaryFerroxAudioProcessor settings, renderer;
};

/** The values a parameter is swept through: both ends, its default, values beside them and
    values once found to differ, then random ones within its range (0 and 1 for a switch). */
std::vector<float> sweepOf (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    const auto fallback = range.convertFrom0to1 (parameter.getDefaultValue());
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return { 1.0f, 0.0f, 1.0f };
    std::vector<float> values { range.start,
                                range.end,
                                std::nextafter (range.start, range.end),
                                std::nextafter (range.end, range.start),
                                fallback,
                                std::nextafter (fallback, range.end),
                                55.0f,
                                123.4f,
                                1000.0f };
    values.erase (std::remove_if (values.begin(), values.end(), [&] (float v) { return v < range.start || v > range.end; }), values.end());
    std::mt19937 random (std::hash<std::string> {}(parameter.getParameterID().toStdString()));
    std::uniform_real_distribution<float> within (range.start, range.end);
    for (int i = 0; i < randomValuesPerParameter; ++i)
        values.push_back (within (random));
    return values;
}
} // namespace

TEST (ValueRoad, EveryValueOfEveryParameterPlaysTheSameBitsInEveryFormat)
{
    LadspaLibrary ladspa;
    ASSERT_TRUE (ladspa.isLoaded()) << ladspa.error;
    Bundle bundle;
    const auto* lv2Plugin = bundle.plugin ("stereo");
    ASSERT_NE (lv2Plugin, nullptr);

    // Every band boosted, so that each frequency and Q is heard.
    const std::vector<std::pair<juce::String, float>> context {
        { TessaryParameters::filter1GainID, 6.0f },
        { TessaryParameters::filter2GainID, -6.0f },
        { TessaryParameters::filter3GainID, 6.0f },
        { TessaryParameters::filter4GainID, -6.0f },
    };
    const auto noise = whiteNoise (2, blockFrames, 17);
    TessaryFerroxAudioProcessor described;

    for (const auto& id : parameterIdsInOrder())
    {
        SCOPED_TRACE (id);
        RendererRoad renderer (context);
        LadspaPlugin fromLadspa (*ladspa.forChannels (2), (unsigned long) rate);
        fromLadspa.useParameterDefaults();
        Instance fromLv2 (*lv2Plugin, 2, bundle);
        ASSERT_NE (fromLv2.instance, nullptr);
        for (const auto& [contextId, value] : context)
        {
            fromLadspa.control (contextId) = value;
            fromLv2.set (contextId.toRawUTF8(), value, bundle);
        }
        fromLadspa.activate();
        lilv_instance_activate (fromLv2.instance);
        // A port instance's first run starts where its controls stand, as the renderer's first
        // block does; from the second on, a change ramps in all three.
        auto first = noise, firstFromPort = noise, firstFromBundle = noise;
        renderer.process (first);
        fromLadspa.process (firstFromPort, 0, blockFrames, { blockFrames });
        fromLv2.process (firstFromBundle, 0, blockFrames, blockFrames);

        int differences = 0;
        for (const auto value : sweepOf (*described.treeState.getParameter (id)))
        {
            renderer.set (id, value);
            renderer.restore();
            fromLadspa.control (id) = value;
            fromLv2.set (id.toRawUTF8(), value, bundle);

            auto rendered = noise, fromPort = noise, fromBundle = noise;
            renderer.process (rendered);
            fromLadspa.process (fromPort, 0, blockFrames, { blockFrames });
            fromLv2.process (fromBundle, 0, blockFrames, blockFrames);
            for (const auto* played : { &fromPort, &fromBundle })
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    if (std::memcmp (rendered.getReadPointer (ch), played->getReadPointer (ch), sizeof (float) * blockFrames) != 0 && differences++ < 3)
                        ADD_FAILURE() << id << " = " << asText (value) << ": " << (played == &fromPort ? "the LADSPA" : "the LV2")
                                      << " plays other bits than --set";
                }
            }
        }
        EXPECT_EQ (differences, 0);
    }
}
