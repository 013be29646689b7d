// The control ports' order is public: LADSPA clients address controls by position (SoX's and
// applyplugin's command lines, PipeWire's configurations by index), and LV2 hosts store port
// indices. Port i is parameter i is the change mark's bit i, so a parameter moved in the
// processor's list would silently move every saved command line: the order is written here
// once more, by hand, as it was published.
#include <PluginProcessor.h>
#include <ports/ControlPorts.h>

#include <gtest/gtest.h>

TEST (ControlPorts, KeepThePublishedOrder)
{
    const char* const published[] = {
        "filter1GainID",
        "filter1QID",
        "filter1CutoffID",
        "filter2GainID",
        "filter2QID",
        "filter2CutoffID",
        "filter3GainID",
        "filter3QID",
        "filter3CutoffID",
        "filter4GainID",
        "filter4QID",
        "filter4CutoffID",
        "hpCutoffID",
        "lpCutoffID",
        "volumeID",
        "lowShelfToggleID",
        "highShelfToggleID",
    };
    const auto& ports = TessaryPorts::controlPorts();
    TessaryFerroxAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (ports.size(), std::size (published));
    ASSERT_EQ ((size_t) parameters.size(), std::size (published));
    for (size_t i = 0; i < std::size (published); ++i)
    {
        EXPECT_EQ (ports[i].parameterID, published[i]) << "port " << i;
        const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (parameters[(int) i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), published[i]) << "parameter " << i;
    }
}
