#include "NonFiniteScenarios.h"
#include "TestSignals.h"

#include <Parameters.h>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
struct Format
{
    const char* name;
    const char* path;
};

/** The bundles under test: the build's own, or installed ones named in the environment (the
    package test loads what the .deb installed). */
const char* bundlePath (const char* variable, const char* built)
{
    const auto* given = std::getenv (variable);
    return given != nullptr && *given != 0 ? given : built;
}

const Format formats[] = { { "VST3", bundlePath ("FERROX_TEST_VST3", FERROX_VST3_PATH) },
                           { "LV2", bundlePath ("FERROX_TEST_LV2", FERROX_LV2_PATH) } };

bool isLv2 (const Format& format)
{
    return juce::String (format.name) == "LV2";
}

/** Loads the built bundle through JUCE's own hosting, exactly as a host would: the LV2's
    stereo plug-in, or its mono one for `channels` 1 (the VST3 takes either layout itself). */
std::unique_ptr<juce::AudioPluginInstance> load (const Format& format, double rate = 48000.0, int block = 512, int channels = 2)
{
    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();

    for (auto* f : manager.getFormats())
    {
        if (f->getName() != format.name)
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        auto identifier = juce::File (format.path).getFullPathName();

        // LV2 plug-ins are found by URI among the bundles of a search path.
        if (isLv2 (format))
        {
            f->searchPathsForPlugins (juce::FileSearchPath (juce::File (format.path).getParentDirectory().getFullPathName()), false, false);
            identifier = juce::String (FERROX_LV2_URI) + (channels == 1 ? "/mono" : "/stereo");
        }

        f->findAllTypesForFile (found, identifier);
        if (found.isEmpty())
            return nullptr;

        juce::String error;
        auto instance = manager.createPluginInstance (*found[0], rate, block, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }
    return nullptr;
}

/** One block through the plug-in: VST3 hands parameter changes to the processor with the audio. */
void processOnce (juce::AudioPluginInstance& plugin)
{
    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
}

/** Our own saved tree, as the plug-in inside the wrapper holds it: the hosted VST3's state
    wraps the component's block, which carries the "PARAMETERS" tree. */
juce::ValueTree pluginTree (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    juce::MemoryBlock component;
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr
        || ! component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
        return {};
    const auto* bytes = static_cast<const char*> (component.getData());
    const std::string_view view (bytes, component.getSize());
    const auto at = view.find (std::string_view ("PARAMETERS\0", 11));
    return at == std::string_view::npos ? juce::ValueTree() : juce::ValueTree::readFromData (bytes + at, component.getSize() - at);
}

double storedValue (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.getProperty ("id").toString() == id)
            return (double) child.getProperty ("value");
    return std::numeric_limits<double>::quiet_NaN();
}

/** The hosted plug-in's parameter with our ID: VST3 keeps our order, and JUCE's LV2 hosting
    names each parameter after its port's symbol, which is our ID. */
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const Format& format, const juce::String& id)
{
    const auto& params = plugin.getParameters();
    if (! isLv2 (format))
    {
        const auto& ids = parameterIdsInOrder();
        const auto at = std::find (ids.begin(), ids.end(), id);
        return at == ids.end() ? nullptr : params[(int) (at - ids.begin())];
    }
    for (auto* candidate : params)
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (candidate); hosted != nullptr && hosted->getParameterID().endsWith (id))
            return candidate;
    return nullptr;
}

class Hosting : public ::testing::TestWithParam<Format>
{};
} // namespace

TEST_P (Hosting, LoadsWithItsParametersAndAnswers)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr) << "could not load " << GetParam().path;

    // An LV2 bundle names each of its plug-ins.
    const auto lv2 = isLv2 (GetParam());
    EXPECT_EQ (plugin->getName(), lv2 ? "Ferrox (stereo)" : "Ferrox");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (plugin->hasEditor());

    struct Expected
    {
        const char* id;
        const char* name;
        const char* text;
    };
    const Expected expected[] = {
        { "filter1GainID", "Gain", "0" },
        { "filter1QID", "Q", "0.3" },
        { "filter1CutoffID", "Freq", "80" },
        { "filter2GainID", "Gain", "0" },
        { "filter2QID", "Q", "0.3" },
        { "filter2CutoffID", "Freq", "500" },
        { "filter3GainID", "Gain", "0" },
        { "filter3QID", "Q", "0.3" },
        { "filter3CutoffID", "Freq", "2000" },
        { "filter4GainID", "Gain", "0" },
        { "filter4QID", "Q", "0.3" },
        { "filter4CutoffID", "Freq", "10000" },
        { "hpCutoffID", "HP", "20" },
        { "lpCutoffID", "LP", "20000" },
        { "volumeID", "Volume", "0" },
        { "lowShelfToggleID", "Low Shelf", "Off" },
        { "highShelfToggleID", "High Shelf", "Off" },
    };

    // VST3 keeps our order and adds a bypass at the end; the LV2's ports keep it too, named with
    // their band where four would share a name, and its host's bypass and free-wheeling ports
    // are the host's own, not parameters.
    const auto& params = plugin->getParameters();
    int ours = 0, automatable = 0;
    for (auto* param : params)
        ours += param->getName (100) != "Bypass" ? 1 : 0;
    EXPECT_EQ (ours, 17);

    for (int i = 0; i < 17; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);
        auto* param = findParameter (*plugin, GetParam(), e.id);
        ASSERT_NE (param, nullptr);
        const auto band = juce::String (e.id).startsWith ("filter") ? "Band " + juce::String (e.id).substring (6, 7) + " " : juce::String();
        EXPECT_EQ (param->getName (100), lv2 ? band + e.name : juce::String (e.name));
        // Frequencies print as whole numbers; the rest keep JUCE's default decimals.
        if (juce::String (e.name) == "Freq")
            EXPECT_EQ (param->getCurrentValueAsText(), e.text);
        else
            EXPECT_TRUE (param->getCurrentValueAsText().startsWith (e.text)) << param->getCurrentValueAsText();
        automatable += param->isAutomatable() ? 1 : 0;
        // A host draws a switch for a boolean: for the LV2 that is the port's toggled property.
        if (lv2)
        {
            EXPECT_EQ (param->isBoolean(), juce::String (e.id).endsWith ("ToggleID"));
        }
    }
    EXPECT_EQ (automatable, 17);
}

TEST_P (Hosting, AcceptsStereoAndMono)
{
    // The VST3 takes either layout; the LV2 bundle has a plug-in for each.
    for (const auto& set : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        auto plugin = load (GetParam(), 48000.0, 512, set.size());
        ASSERT_NE (plugin, nullptr) << set.getDescription();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout)) << set.getDescription();

        juce::AudioProcessor::BusesLayout mismatched;
        mismatched.inputBuses.add (juce::AudioChannelSet::mono());
        mismatched.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_FALSE (plugin->checkBusesLayoutSupported (mismatched));
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, Hosting, ::testing::ValuesIn (formats),
                          [] (const auto& info) { return std::string (info.param.name); });

// A state saved by the command-line renderer is a state the plug-in takes.
TEST (Hosting, RendererStateLoadsIntoTheVst3)
{
    const auto file = juce::File::createTempFile (".state");
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray { FERROX_RENDER_PATH, "--set", "filter2GainID=4.5", "--set", "highShelfToggleID=1",
                                                 "--save-state", file.getFullPathName() }));
    tool.waitForProcessToFinish (60000);
    ASSERT_EQ (tool.getExitCode(), 0u);

    juce::MemoryBlock state;
    ASSERT_TRUE (file.loadFileAsData (state));
    file.deleteFile();

    auto plugin = load (formats[0]);
    ASSERT_NE (plugin, nullptr);
    // What a VST3 host stores: the component's block, base64, in JUCE's host wrapper.
    juce::XmlElement wrapped ("VST3PluginState");
    wrapped.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (wrapped, hostState);
    plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
    const auto tree = pluginTree (*plugin);
    ASSERT_TRUE (tree.isValid());
    EXPECT_NEAR (storedValue (tree, "filter2GainID"), 4.5, 1.0e-5);
    EXPECT_EQ (storedValue (tree, "highShelfToggleID"), 1.0);
    EXPECT_EQ (storedValue (tree, "lowShelfToggleID"), 0.0);
    EXPECT_NEAR (storedValue (tree, "filter1CutoffID"), 80.0, 1.0e-3);
}

// Every value set through the host survives a save and a restore in a fresh instance.
TEST_P (Hosting, StateRoundTripThroughTheWrapper)
{
    auto source = load (GetParam());
    ASSERT_NE (source, nullptr);
    const auto& params = source->getParameters();
    for (int i = 0; i < params.size(); ++i)
        if (params[i]->getName (100) != "Bypass")
            params[i]->setValueNotifyingHost (params[i]->getName (100).endsWith ("Shelf") ? 1.0f : 0.2f + 0.03f * (float) i);
    processOnce (*source);

    juce::MemoryBlock state;
    source->getStateInformation (state);

    auto restored = load (GetParam());
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    processOnce (*restored);
    for (int i = 0; i < params.size(); ++i)
        EXPECT_NEAR (restored->getParameters()[i]->getValue(), params[i]->getValue(), 1.0e-5f) << params[i]->getName (100);
}

//==============================================================================
// The non-finite scenarios (NonFiniteScenarios.h) through the wrappers.
namespace
{
nonfinite::Driver hosted (const Format& format)
{
    nonfinite::Driver driver;
    driver.make = [format] (int channels) -> std::unique_ptr<juce::AudioProcessor> {
        auto plugin = load (format, nonfinite::rate, nonfinite::blockSize, channels);
        if (plugin != nullptr && channels == 1 && ! isLv2 (format))
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            if (! plugin->setBusesLayout (mono))
                return nullptr;
        }
        return plugin;
    };
    driver.parameter = [format] (juce::AudioProcessor& p, const juce::String& id) { return findParameter (p, format, id); };
    driver.clampsInfiniteValues = isLv2 (format);
    return driver;
}
} // namespace

TEST_P (Hosting, NonFiniteInputSampleCountsAsSilence)
{
    nonfinite::badSampleCountsAsSilence (hosted (GetParam()));
}

TEST_P (Hosting, OverflowCostsOnlyItsBlock)
{
    nonfinite::overflowCostsOnlyItsBlock (hosted (GetParam()));
}

TEST_P (Hosting, NonFiniteParameterValuesKeepTheLastGoodSound)
{
    nonfinite::badParameterValueKeepsTheLastGoodSound (hosted (GetParam()));
}
