// The built LADSPA library in a plain host of our own (LadspaHost.h), against the renderer's
// own code in this process: the same bits for the same settings and input, whatever runs the
// host makes; controls acting as automation; bad numbers taken as the plug-in takes them;
// instances on threads of their own; nothing left running once it is unloaded.
#include "LadspaHost.h"
#include "NonFiniteScenarios.h"

#include <ParameterText.h>
#include <Render.h>

#include <PreRoll.h>

#include <dirent.h>
#include <set>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
using Settings = std::vector<nonfinite::Setting>;

/** What ferrox-render makes of the signal with these settings: its own code, in process. */
juce::AudioBuffer<float> renderedBy (juce::AudioBuffer<float> signal, const Settings& settings)
{
    TessaryFerroxAudioProcessor processor;
    for (const auto& s : settings)
        EXPECT_FALSE (ferrox_render::setParameter (processor, s.id, juce::String (s.value)).failed()) << s.id;
    ferrox_render::render (processor, signal, rate, 512);
    return signal;
}

/** The signal through a new LADSPA instance with these settings (the rest at the parameters'
    defaults), in runs of these lengths. */
juce::AudioBuffer<float> runThrough (const LadspaLibrary& library, juce::AudioBuffer<float> signal, const Settings& settings,
                                     const std::vector<int>& runs = { 512 }, Wiring wiring = Wiring::separate)
{
    LadspaPlugin plugin (*library.forChannels (signal.getNumChannels()), (unsigned long) rate, wiring);
    EXPECT_TRUE (plugin.isValid());
    if (! plugin.isValid())
        return {};
    plugin.useParameterDefaults();
    for (const auto& s : settings)
        plugin.control (s.id) = s.value;
    plugin.activate();
    plugin.process (signal, 0, signal.getNumSamples(), runs);
    return signal;
}

::testing::AssertionResult sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return ::testing::AssertionFailure() << "different shapes";
    return nonfinite::finiteAndEqual (a, b, 0, a.getNumSamples());
}

int threadsInThisProcess()
{
    int count = 0;
    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
            count += entry->d_name[0] != '.';
        closedir (dir);
    }
    return count;
}

struct LadspaFixture : ::testing::Test
{
    void SetUp() override { ASSERT_TRUE (library.isLoaded()) << FERROX_LADSPA_PATH << ": " << library.error; }

    LadspaLibrary library;
};
} // namespace

// Hosts number ports and take values in the order and the units the processor publishes.
TEST_F (LadspaFixture, ControlPortsAreTheParametersInTheirOrderAndUnits)
{
    TessaryFerroxAudioProcessor processor;
    const auto parameters = processor.getParameters();
    const auto descriptors = library.descriptors();
    ASSERT_EQ (descriptors.size(), 2u);
    EXPECT_NE (descriptors[0]->UniqueID, descriptors[1]->UniqueID);

    for (const auto channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        const auto* d = library.forChannels (channels);
        ASSERT_NE (d, nullptr);
        ASSERT_EQ (d->PortCount, (unsigned long) parameters.size() + 2ul * (unsigned long) channels);

        for (int i = 0; i < parameters.size(); ++i)
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
            const auto& hint = d->PortRangeHints[i];
            SCOPED_TRACE (parameter->getParameterID());
            EXPECT_EQ (d->PortDescriptors[i], LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL);

            const auto& range = parameter->getNormalisableRange();
            if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
            {
                EXPECT_TRUE (LADSPA_IS_HINT_TOGGLED (hint.HintDescriptor));
                EXPECT_EQ (hostDefault (hint), parameter->getDefaultValue());
                continue;
            }
            EXPECT_TRUE (LADSPA_IS_HINT_BOUNDED_BELOW (hint.HintDescriptor) && LADSPA_IS_HINT_BOUNDED_ABOVE (hint.HintDescriptor));
            EXPECT_EQ (hint.LowerBound, range.start);
            EXPECT_EQ (hint.UpperBound, range.end);
            EXPECT_EQ (LADSPA_IS_HINT_LOGARITHMIC (hint.HintDescriptor) != 0, range.skew != 1.0f);
            const auto unit = TessaryParameters::unitOf (parameter->getParameterID());
            EXPECT_TRUE (unit.isEmpty() || juce::String (d->PortNames[i]).endsWith ("(" + unit + ")")) << d->PortNames[i];
            const auto value = hostDefault (hint);
            EXPECT_TRUE (value >= range.start && value <= range.end) << value;
        }

        // Four bands, one name each: GStreamer makes property names of them.
        std::set<std::string> names (d->PortNames, d->PortNames + d->PortCount);
        EXPECT_EQ (names.size(), (size_t) d->PortCount);
    }
}

// Some defaults are only near the parameter's (LADSPA has no hint for Q 0.3 or 80 Hz), but
// every band is at 0 dB by default, where its Q and frequency change nothing.
TEST_F (LadspaFixture, HintDefaultsGiveThePluginsDefaultSound)
{
    for (const auto channels : { 1, 2 })
    {
        auto noise = whiteNoise (channels, 48000, 3);
        const auto expected = renderedBy (noise, {});
        LadspaPlugin plugin (*library.forChannels (channels), (unsigned long) rate);
        ASSERT_TRUE (plugin.isValid());
        plugin.activate();
        plugin.process (noise, 0, noise.getNumSamples(), { 4096 });
        EXPECT_TRUE (sameBits (noise, expected)) << channels << " channel(s)";
    }
}

// The renderer's bits, whatever lengths the host runs, however it lays out the buffers.
TEST_F (LadspaFixture, SoundsAsTheRendererForAnyRunLengths)
{
    struct Case
    {
        const char* name;
        int channels;
        std::vector<int> runs;
        Wiring wiring;
    };
    const Case cases[] = {
        { "stereo, runs of 512", 2, { 512 }, Wiring::separate },
        { "stereo, runs of one frame", 2, { 1 }, Wiring::separate },
        { "stereo, ragged runs, in place", 2, { 1, 777, 64, 3000, 8192 }, Wiring::inPlace },
        { "stereo, each output on the other channel's input", 2, { 700, 4100 }, Wiring::crossed },
        { "mono, ragged runs", 1, { 333, 1024, 7 }, Wiring::separate },
        { "mono, runs longer than a block, in place", 1, { 8192 }, Wiring::inPlace },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto noise = whiteNoise (c.channels, 48000, 5);
        EXPECT_TRUE (sameBits (runThrough (library, noise, nonfinite::everySectionActive, c.runs, c.wiring),
                               renderedBy (noise, nonfinite::everySectionActive)));
    }
}

// A control moved between two runs is a host's automation: the plug-in's own ramps and
// switches, at that frame, bit for bit.
TEST_F (LadspaFixture, ControlChangesBetweenRunsActAsAutomation)
{
    const Settings later = { { "volumeID", -6.0f }, { "filter2GainID", 9.0f }, { "lowShelfToggleID", 0.0f }, { "lpCutoffID", 9000.0f } };
    const std::vector<int> runs = { 480, 1000, 64 };
    const auto length = 48000, changeAt = 480 + 1000 + 64 + 480;
    const auto noise = whiteNoise (2, length, 8);

    auto viaLadspa = noise;
    LadspaPlugin plugin (*library.forChannels (2), (unsigned long) rate);
    ASSERT_TRUE (plugin.isValid());
    plugin.useParameterDefaults();
    for (const auto& s : nonfinite::everySectionActive)
        plugin.control (s.id) = s.value;
    plugin.activate();
    plugin.process (viaLadspa, 0, changeAt, runs);
    for (const auto& s : later)
        plugin.control (s.id) = s.value;
    plugin.process (viaLadspa, changeAt, length, runs);

    // The processor as a host runs it, with the same blocks and the same automation.
    auto viaHost = noise;
    TessaryFerroxAudioProcessor processor;
    juce::MidiBuffer midi;
    for (const auto& s : nonfinite::everySectionActive)
        ASSERT_FALSE (ferrox_render::setParameter (processor, s.id, juce::String (s.value)).failed());
    TessaryOffline::prepareAndPreRoll (processor, 2, rate, 2048);
    for (int from = 0, next = 0; from < length; ++next)
    {
        if (from == changeAt)
        {
            for (const auto& s : later)
                ASSERT_FALSE (ferrox_render::setParameter (processor, s.id, juce::String (s.value)).failed());
        }
        const auto n = std::min (runs[(size_t) next % runs.size()], (from < changeAt ? changeAt : length) - from);
        juce::AudioBuffer<float> block (viaHost.getArrayOfWritePointers(), 2, from, n);
        processor.processBlock (block, midi);
        from += n;
    }
    EXPECT_TRUE (sameBits (viaLadspa, viaHost));
}

// NaN or an infinity on the way in costs what it costs the plug-in: a bad sample is silence
// at that sample, a bad control keeps the last good value until a finite one comes.
TEST_F (LadspaFixture, NonFiniteSamplesAndControlsAreTakenAsThePluginTakesThem)
{
    const auto length = 12 * 512;
    const auto noise = whiteNoise (2, length, 11);
    for (const auto& bad : nonFiniteValues)
    {
        SCOPED_TRACE (bad.name);
        auto withBad = noise, withZero = noise;
        withBad.setSample (1, 3000, bad.value);
        withZero.setSample (1, 3000, 0.0f);
        EXPECT_TRUE (sameBits (runThrough (library, withBad, nonfinite::everySectionActive),
                               runThrough (library, withZero, nonfinite::everySectionActive)));

        for (const auto& id : parameterIdsInOrder())
        {
            SCOPED_TRACE (id);
            LadspaPlugin guarded (*library.forChannels (2), (unsigned long) rate), reference (*library.forChannels (2), (unsigned long) rate);
            auto a = noise, b = noise;
            for (auto* p : { &guarded, &reference })
            {
                p->useParameterDefaults();
                for (const auto& s : nonfinite::everySectionActive)
                    p->control (s.id) = s.value;
                p->activate();
            }
            guarded.process (a, 0, 2048, { 512 });
            reference.process (b, 0, 2048, { 512 });
            guarded.control (id) = bad.value;
            guarded.process (a, 2048, 4096, { 512 });
            reference.process (b, 2048, 4096, { 512 });
            const auto next = id.endsWith ("ToggleID") ? 1.0f : (id == "volumeID" ? -3.0f : 0.5f * reference.control (id));
            for (auto* p : { &guarded, &reference })
                p->control (id) = next;
            guarded.process (a, 4096, length, { 512 });
            reference.process (b, 4096, length, { 512 });
            EXPECT_TRUE (sameBits (a, b));
        }
    }
}

// activate() after a run starts afresh: the same output as a new instance's.
TEST_F (LadspaFixture, ActivatingAgainStartsAfresh)
{
    const auto noise = whiteNoise (2, 8192, 12);
    LadspaPlugin plugin (*library.forChannels (2), (unsigned long) rate);
    plugin.useParameterDefaults();
    for (const auto& s : nonfinite::everySectionActive)
        plugin.control (s.id) = s.value;
    plugin.activate();
    auto first = noise, second = noise;
    plugin.process (first, 0, 8192, { 1024 });
    plugin.activate();
    plugin.process (second, 0, 8192, { 1024 });
    EXPECT_TRUE (sameBits (first, second));
}

// GStreamer runs each pipeline's instance on a streaming thread of its own. Instances on four
// threads at once sound as each would alone, and once the last is gone and the library is
// unloaded no thread of ours is left: SoX, ffmpeg and GStreamer have no JUCE, no message
// thread and no display (this test runs without DISPLAY).
TEST (LadspaLifetime, InstancesOnThreadsAreIndependentAndUnloadingLeavesNothingRunning)
{
    const auto noise = whiteNoise (2, 24000, 13);
    std::vector<Settings> settings;
    std::vector<juce::AudioBuffer<float>> expected, got (4);
    for (int i = 0; i < 4; ++i)
    {
        settings.push_back ({ { "filter2GainID", -12.0f + 6.0f * (float) i }, { "hpCutoffID", 30.0f + 100.0f * (float) i }, { "volumeID", (float) i } });
        expected.push_back (renderedBy (noise, settings.back()));
    }
    // A sanitizer's runtime starts a helper thread of its own with the first thread made: made
    // here, it counts before as after.
    std::thread ([] {}).join();
    const auto threadsBefore = threadsInThisProcess();

    {
        LadspaLibrary library;
        ASSERT_TRUE (library.isLoaded()) << library.error;
        std::vector<std::thread> threads;
        for (size_t i = 0; i < 4; ++i)
            threads.emplace_back ([&, i] { got[i] = runThrough (library, noise, settings[i], { 100 + 37 * (int) i }); });
        for (auto& t : threads)
            t.join();
    }

    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE (sameBits (got[i], expected[i])) << "thread " << i;
    EXPECT_EQ (threadsInThisProcess(), threadsBefore);
}

// A client interrupted or failing, or a script's exit(), leaves instances alive when the
// process ends: it ends with the status it chose, not with a crash in the library's static
// destructors. Each case runs in a process of its own (a re-run of this program).
TEST (LadspaLifetime, AHostMayExitWithInstancesAlive)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    for (const auto status : { 0, 3 })
    {
        EXPECT_EXIT (
            {
                auto* library = new LadspaLibrary; // never unloaded, as at exit
                auto* plugin = new LadspaPlugin (*library->forChannels (2), (unsigned long) rate);
                plugin->useParameterDefaults();
                plugin->activate();
                auto noise = whiteNoise (2, 4096, 5);
                plugin->process (noise, 0, noise.getNumSamples(), { 512 });
                std::exit (status);
            },
            ::testing::ExitedWithCode (status), "")
            << "exit (" << status << ")";
    }
}
