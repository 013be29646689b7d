/*
 * Checks what the processor tells a host: the bus layouts it accepts, its name, its MIDI and
 * program answers, its state right after construction, and that it makes its editor. It also
 * checks that the app's device manager offers JACK and ALSA. Each test builds a processor of its
 * own.
 */
#include "ProcessorFixture.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace
{
using Set = juce::AudioChannelSet;

// Builds a layout with exactly one input bus and one output bus, as a host would propose it.
juce::AudioProcessor::BusesLayout layout (Set in, Set out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}
} // namespace

TEST (Processor, BusLayouts)
{
    TessaryFerroxAudioProcessor p;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Only matching mono or matching stereo on both sides is accepted. Mixed widths, 5.1 and
    // disabled buses are all refused.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::stereo(), Set::disabled(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (layout (c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();

    // A layout with an input bus and no output bus at all is refused too.
    juce::AudioProcessor::BusesLayout noOutput;
    noOutput.inputBuses.add (Set::stereo());
    EXPECT_FALSE (p.checkBusesLayoutSupported (noOutput));
}

TEST (Processor, HostFacingAnswers)
{
    TessaryFerroxAudioProcessor p;
    EXPECT_EQ (p.getName(), "Ferrox");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getBypassParameter(), nullptr);

    // There is one program: setCurrentProgram (3) leaves 0 current, names are always empty, and a
    // rename is ignored.
    EXPECT_EQ (p.getNumPrograms(), 1);
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (3), juce::String());
    p.changeProgramName (0, "x");
    EXPECT_EQ (p.getProgramName (0), juce::String());
}

TEST (Processor, FreshState)
{
    TessaryFerroxAudioProcessor p;
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
    // The window size starts at 0 by 0. The meter starts at −60, both in its smoothed value and in
    // getMeterLevel.
    EXPECT_EQ (p.windowWidth, 0.0f);
    EXPECT_EQ (p.windowHeight, 0.0f);
    EXPECT_EQ (p.bandFilters.size(), 4);
    EXPECT_EQ (p.passFilters.size(), 2);
    EXPECT_EQ (p.meterLevel.getCurrentValue(), -60.0);
    EXPECT_EQ (p.getMeterLevel(), -60.0);
    // variableTree is a root tree of type "Variables" with no parent.
    EXPECT_TRUE (p.variableTree.hasType ("Variables"));
    EXPECT_FALSE (p.variableTree.getParent().isValid());

    // Every parameter starts at its own default value.
    for (auto* parameter : p.getParameters())
        EXPECT_FLOAT_EQ (parameter->getValue(), parameter->getDefaultValue()) << parameter->getName (100);
}

TEST (Processor, CreatesItsEditor)
{
    TessaryFerroxAudioProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getAudioProcessor(), &p);
    // The processor is told before the unique_ptr deletes the editor at the end of scope, so it
    // drops its reference to the editor first.
    p.editorBeingDeleted (editor.get());
}

// The app's device choices come from the shared code: JACK (which PipeWire serves too) beside
// ALSA, so the app reaches the same ports as other Linux audio apps.
TEST (App, OffersJackBesideAlsa)
{
    juce::AudioDeviceManager devices;
    juce::StringArray types;
    // The names come from the device types this platform's manager offers; the whole list is
    // printed when a check fails.
    for (auto* type : devices.getAvailableDeviceTypes())
        types.add (type->getTypeName());
    EXPECT_TRUE (types.contains ("JACK")) << types.joinIntoString (", ");
    EXPECT_TRUE (types.contains ("ALSA")) << types.joinIntoString (", ");
}
