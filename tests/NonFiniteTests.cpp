// The non-finite scenarios on the processor in this process, where the meter shows too; the
// same scenarios run through the plug-in wrappers in HostingTests.cpp.
#include "NonFiniteScenarios.h"
#include "ProcessorFixture.h"

namespace
{
const nonfinite::Driver inProcess {
    [] (int channels) -> std::unique_ptr<juce::AudioProcessor> {
        auto p = std::make_unique<TessaryFerroxAudioProcessor>();
        p->setPlayConfigDetails (channels, channels, nonfinite::rate, nonfinite::blockSize);
        return p;
    },
    [] (juce::AudioProcessor& p, const juce::String& id) -> juce::AudioProcessorParameter* {
        return static_cast<TessaryFerroxAudioProcessor&> (p).treeState.getParameter (id);
    },
    [] (juce::AudioProcessor& p) -> std::optional<double> { return static_cast<TessaryFerroxAudioProcessor&> (p).getMeterLevel(); },
};
} // namespace

TEST (NonFiniteInput, SampleIsTakenAsSilence)
{
    nonfinite::badSampleCountsAsSilence (inProcess);
}

TEST (NonFiniteInput, OverflowRecoversByTheNextBlock)
{
    nonfinite::overflowCostsOnlyItsBlock (inProcess);
}

TEST (NonFiniteParameters, SoundKeepsTheLastGoodValue)
{
    nonfinite::badParameterValueKeepsTheLastGoodSound (inProcess);
}
