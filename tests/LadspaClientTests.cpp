// The LADSPA library and the LV2 bundle in the clients people script with, run as a user runs
// them (no display, LADSPA_PATH and LV2_PATH pointing at the build): SoX's ladspa effect,
// ffmpeg's ladspa and lv2 filters, GStreamer pipelines, ladspa-sdk's applyplugin and lv2file,
// on a mono and a stereo file, each against ferrox-render on the same samples with the same
// setting. Where a client carries samples in a format of its own, the reference goes through
// that client's own conversion.
#include "LadspaHost.h"
#include "TestSignals.h"

#include <FloatWav.h>
#include <Render.h>

#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace
{
// Every section moved: four bands at their own gains, Qs and frequencies, a low shelf, both
// pass filters in, the volume up.
const std::vector<std::pair<juce::String, float>> setting = {
    { "filter1GainID", 6.0f },
    { "filter1QID", 0.7f },
    { "filter1CutoffID", 80.0f },
    { "filter2GainID", -4.0f },
    { "filter2QID", 0.3f },
    { "filter2CutoffID", 500.0f },
    { "filter3GainID", 6.0f },
    { "filter3QID", 0.9f },
    { "filter3CutoffID", 2000.0f },
    { "filter4GainID", 3.0f },
    { "filter4QID", 0.3f },
    { "filter4CutoffID", 10000.0f },
    { "hpCutoffID", 40.0f },
    { "lpCutoffID", 15000.0f },
    { "volumeID", 2.0f },
    { "lowShelfToggleID", 1.0f },
    { "highShelfToggleID", 0.0f },
};

juce::String number (float value)
{
    return juce::String (value);
}

/** The setting's values in port order, as SoX and applyplugin take them. */
juce::String positionalValues()
{
    juce::StringArray values;
    for (const auto& id : parameterIdsInOrder())
        for (const auto& [settingId, value] : setting)
            if (settingId == id)
                values.add (number (value));
    return values.joinIntoString (" ");
}

/** ffmpeg's controls: c0=...|c1=..., numbered among the control ports. */
juce::String ffmpegControls()
{
    juce::StringArray controls;
    for (size_t i = 0; i < parameterIdsInOrder().size(); ++i)
        for (const auto& [id, value] : setting)
            if (id == parameterIdsInOrder()[i])
                controls.add ("c" + juce::String ((int) i) + "=" + number (value));
    return controls.joinIntoString ("|");
}

/** GStreamer's properties, named from the port names by GStreamer's own rule: the text before
    " (", lower case, anything but letters and digits a hyphen. */
juce::String gstreamerProperties (const LADSPA_Descriptor& d)
{
    juce::StringArray properties;
    for (size_t i = 0; i < parameterIdsInOrder().size(); ++i)
    {
        juce::String name;
        for (const auto c : juce::String (d.PortNames[i]).upToFirstOccurrenceOf (" (", false, false).toLowerCase())
            name += juce::CharacterFunctions::isLetterOrDigit (c) ? c : (juce::juce_wchar) '-';
        const auto toggled = LADSPA_IS_HINT_TOGGLED (d.PortRangeHints[i].HintDescriptor);
        for (const auto& [id, value] : setting)
            if (id == parameterIdsInOrder()[i])
                properties.add (name + "=" + (toggled ? juce::String (value > 0.0f ? "true" : "false") : number (value)));
    }
    return properties.joinIntoString (" ");
}

juce::String quoted (const juce::File& f)
{
    return "'" + f.getFullPathName() + "'";
}

/** The LV2 clients' controls: each port's symbol (the parameter ID) and value, joined. */
juce::String symbolValues (const juce::String& between, const juce::String& separator)
{
    juce::StringArray controls;
    for (const auto& [id, value] : setting)
        controls.add (id + between + number (value));
    return controls.joinIntoString (separator);
}

/** What a client is asked to load: the plug-in for one channel count, in either format. */
struct Target
{
    int channels;
    const LADSPA_Descriptor& ladspa;
    juce::String lv2Uri;
};

/** How a client's output compares with the renderer's float output. */
enum class Carries
{
    floats,         // the plug-in's floats as they are (ffmpeg, GStreamer)
    soxSamples,     // through SoX's 32-bit integer samples, both ways (SoX)
    floorTo16Bits,  // as applyplugin writes: floor(x * 32768), clipped
};

struct Client
{
    const char* name;
    const char* program;
    const char* input; // the input file it reads: in.wav (float), in24.wav or in16.wav
    Carries carries;
    /** The command, given the input, the output and the plug-in. */
    std::function<juce::String (const juce::File& in, const juce::File& out, const Target&)> command;
    /** The one channel count it takes, or 0 for both (GStreamer wraps one-in, one-out LV2s). */
    int onlyChannels = 0;
};

const Client clients[] = {
    { "SoX", "sox", "in24.wav", Carries::soxSamples,
      [] (const juce::File& in, const juce::File& out, const Target& t) {
          return "sox " + quoted (in) + " -e floating-point -b 32 " + quoted (out) + " ladspa ferrox " + t.ladspa.Label + " " + positionalValues();
      } },
    { "ffmpeg", "ffmpeg", "in.wav", Carries::floats,
      [] (const juce::File& in, const juce::File& out, const Target& t) {
          return "ffmpeg -v error -nostdin -y -i " + quoted (in) + " -af 'ladspa=f=ferrox:p=" + t.ladspa.Label + ":c=" + ffmpegControls()
              + "' -c:a pcm_f32le " + quoted (out);
      } },
    { "GStreamer", "gst-launch-1.0", "in.wav", Carries::floats,
      [] (const juce::File& in, const juce::File& out, const Target& t) {
          const auto element = "ladspa-ferrox-so-" + juce::String (t.ladspa.Label).replaceCharacter ('_', '-');
          return "gst-launch-1.0 -q filesrc location=" + quoted (in) + " ! wavparse ! audioconvert ! " + element + " "
              + gstreamerProperties (t.ladspa) + " ! audioconvert ! wavenc ! filesink location=" + quoted (out);
      } },
    { "applyplugin", "applyplugin", "in16.wav", Carries::floorTo16Bits,
      [] (const juce::File& in, const juce::File& out, const Target& t) {
          return "applyplugin " + quoted (in) + " " + quoted (out) + " ferrox.so " + t.ladspa.Label + " " + positionalValues();
      } },
    { "lv2file", "lv2file", "in.wav", Carries::floats,
      [] (const juce::File& in, const juce::File& out, const Target& t) {
          return "lv2file -i " + quoted (in) + " -o " + quoted (out) + " -p " + symbolValues (":", " -p ") + " " + t.lv2Uri;
      } },
    { "ffmpeg's lv2", "ffmpeg", "in.wav", Carries::floats,
      [] (const juce::File& in, const juce::File& out, const Target& t) {
          // The filter graph splits at every colon the URI has, unless it is escaped.
          return "ffmpeg -v error -nostdin -y -i " + quoted (in) + " -af 'lv2=p=" + t.lv2Uri.replace (":", "\\\\:") + ":c="
              + symbolValues ("=", "|") + "' -c:a pcm_f32le " + quoted (out);
      } },
    { "GStreamer's lv2", "gst-launch-1.0", "in.wav", Carries::floats,
      [] (const juce::File& in, const juce::File& out, const Target& t) {
          // The element is named from the URI, its properties after the port symbols.
          juce::String element;
          for (const auto c : t.lv2Uri.fromFirstOccurrenceOf ("://", false, false))
              element += juce::CharacterFunctions::isLetterOrDigit (c) ? c : (juce::juce_wchar) '-';
          return "gst-launch-1.0 -q filesrc location=" + quoted (in) + " ! wavparse ! audioconvert ! " + element + " "
              + symbolValues ("=", " ") + " ! audioconvert ! wavenc ! filesink location=" + quoted (out);
      },
      1 },
};

struct LadspaClients : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (library.isLoaded()) << library.error;
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    /** Runs a shell command with the library on LADSPA_PATH and no display; its output goes
        to a log that a failure shows. */
    ::testing::AssertionResult shell (const juce::String& command)
    {
        const auto log = folder.getChildFile ("log.txt");
        const auto line = "env -u DISPLAY LADSPA_PATH=" + quoted (juce::File (FERROX_LADSPA_PATH).getParentDirectory())
            + " LV2_PATH=" + quoted (juce::File (FERROX_LV2_BUNDLE).getParentDirectory())
            + " GST_REGISTRY=" + quoted (folder.getChildFile ("gst-registry.bin")) + " " + command + " > "
            + quoted (log) + " 2>&1";
        if (std::system (line.toRawUTF8()) == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << command << "\n"
                                             << log.loadFileAsString();
    }

    static juce::AudioBuffer<float> read (const juce::File& file)
    {
        juce::AudioBuffer<float> audio;
        double sampleRate = 0.0;
        const auto error = ferrox_render::readWholeFile (file.getFullPathName(), audio, sampleRate);
        EXPECT_FALSE (error.failed()) << error.message;
        return audio;
    }

    LadspaLibrary library;
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ferrox-ladspa-clients", "");
};

bool onPath (const char* program)
{
    return std::system (("command -v " + std::string (program) + " > /dev/null").c_str()) == 0;
}
} // namespace

TEST_F (LadspaClients, EachSoundsAsTheRendererOnMonoAndStereo)
{
    for (const auto channels : { 1, 2 })
    {
        SCOPED_TRACE (juce::String (channels) + " channel(s)");
        // Noise on the 16-bit grid, so that every input format holds the same samples.
        auto noise = whiteNoise (channels, 48000, 21);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (ch, i, std::floor (noise.getSample (ch, i) * 0.25f * 32768.0f) / 32768.0f);
        const auto in = folder.getChildFile ("in.wav");
        ASSERT_FALSE (ferrox_render::writeFloatWav (in, noise, 48000.0, ferrox_render::Existing::replace).failed());
        for (const auto* bits : { "24", "16" })
            ASSERT_TRUE (shell ("sox -D " + quoted (in) + " -b " + bits + " " + quoted (folder.getChildFile (juce::String ("in") + bits + ".wav"))));

        juce::String sets;
        for (const auto& [id, value] : setting)
            sets << " --set " << id << "=" << number (value);
        const auto reference = folder.getChildFile ("reference.wav");
        ASSERT_TRUE (shell (juce::String (FERROX_RENDER_PATH) + " -y " + quoted (in) + " " + quoted (reference) + sets));
        const auto viaSox = folder.getChildFile ("reference-through-sox.wav");
        ASSERT_TRUE (shell ("sox " + quoted (reference) + " -e floating-point -b 32 " + quoted (viaSox)));

        const Target target { channels, *library.forChannels (channels), juce::String (FERROX_LV2_URI) + (channels == 1 ? "/mono" : "/stereo") };
        for (const auto& client : clients)
        {
            if (client.onlyChannels != 0 && client.onlyChannels != channels)
                continue;
            SCOPED_TRACE (client.name);
            ASSERT_TRUE (onPath (client.program)) << client.program << " is not installed (tools/setup.sh --deps installs it)";
            const auto out = folder.getChildFile ("out-" + juce::String (&client - clients) + ".wav");
            ASSERT_TRUE (shell (client.command (folder.getChildFile (client.input), out, target)));

            const auto got = read (out);
            auto expected = read (client.carries == Carries::soxSamples ? viaSox : reference);
            if (client.carries == Carries::floorTo16Bits)
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < expected.getNumSamples(); ++i)
                        expected.setSample (ch, i, juce::jlimit (-32768.0f, 32767.0f, std::floor (expected.getSample (ch, i) * 32768.0f)) / 32768.0f);

            ASSERT_EQ (got.getNumChannels(), channels);
            ASSERT_EQ (got.getNumSamples(), expected.getNumSamples());
            for (int ch = 0; ch < channels; ++ch)
                ASSERT_EQ (std::memcmp (got.getReadPointer (ch), expected.getReadPointer (ch), sizeof (float) * (size_t) got.getNumSamples()), 0)
                    << "channel " << ch;
        }
    }
}

// ladspa-sdk's listing, as a user first meets the library; and nothing but the entry point
// exported, so the JUCE inside never binds to another plug-in's.
TEST_F (LadspaClients, ListedByAnalysepluginAndExportingItsEntryPointAlone)
{
    ASSERT_TRUE (shell ("analyseplugin ferrox.so"));
    const auto listing = folder.getChildFile ("log.txt").loadFileAsString();
    for (const auto* label : { "\"ferrox_mono\"", "\"ferrox_stereo\"" })
        EXPECT_TRUE (listing.contains (label)) << listing;
    auto controlPorts = 0;
    for (const auto& line : juce::StringArray::fromLines (listing))
        controlPorts += line.contains ("input, control") ? 1 : 0;
    EXPECT_EQ (controlPorts, 2 * (int) parameterIdsInOrder().size()) << listing;

    ASSERT_TRUE (shell ("nm -D --defined-only " + quoted (juce::File (FERROX_LADSPA_PATH)) + " | awk '{ print $3 }'"));
    EXPECT_EQ (folder.getChildFile ("log.txt").loadFileAsString().trim(), "ladspa_descriptor");
}
