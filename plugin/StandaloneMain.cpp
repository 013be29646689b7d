// The app's entry. A command line's questions (--help, --version) are answered before JUCE
// starts, and a session without a display gets a sentence and an exit code instead of the
// crash JUCE's window system meets there. Once the window is up, standard error says which
// audio device plays, or that none could be opened and what to do: JUCE's window shows only
// an empty device, and an effect app that plays silence says nothing by itself.
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <X11/Xlib.h>

#include <iostream>

juce::JUCEApplicationBase* juce_CreateApplication();

namespace
{
const char* const usage = "Usage: ferrox [options]\n"
                          "Opens the Ferrox equaliser as an app of its own: audio from an input through the four bands,\n"
                          "the high-pass and low-pass filters and the output volume to an output, through JACK\n"
                          "(PipeWire's too) or ALSA, chosen in the window's Options. The settings are kept between runs.\n"
                          "The input starts muted, so that a microphone and speakers cannot feed back: untick \"Mute audio\n"
                          "input\" in Options > Audio/MIDI Settings to hear it through the equaliser.\n"
                          "Files are rendered without a window by ferrox-render.\n\n"
                          "options:\n"
                          "  -h, --help     show this help\n"
                          "  -V, --version  show the version\n";

/** One line on the audio device the app opened, or on what to do without one. */
void reportAudioDevice()
{
    auto* holder = juce::StandalonePluginHolder::getInstance();
    if (holder == nullptr)
        return;

    auto& devices = holder->deviceManager;
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr)
    {
        std::cerr << "ferrox: no audio device could be opened (no sound card free and no JACK server running): start JACK "
                     "(or PipeWire's JACK) or free a sound card, then choose it in Options > Audio/MIDI Settings\n";
        return;
    }

    std::cerr << "ferrox: playing through " << devices.getCurrentAudioDeviceType() << " \"" << device->getName() << "\" at "
              << device->getCurrentSampleRate() << " Hz, " << device->getCurrentBufferSizeSamples() << " frames a block";
    if ((bool) holder->getMuteInputValue().getValue())
        std::cerr << "; the input is muted (untick \"Mute audio input\" in Options > Audio/MIDI Settings to hear it)";
    std::cerr << "\n";
}
} // namespace

int main (int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (juce::CharPointer_UTF8 (argv[i]));
        if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            return 0;
        }
        if (arg == "--version" || arg == "-V")
        {
            std::cout << "ferrox " << JucePlugin_VersionString << "\n";
            return 0;
        }
        std::cerr << "ferrox: unknown option " << arg << "\n"
                  << usage;
        return 2;
    }

    if (auto* display = XOpenDisplay (nullptr))
    {
        XCloseDisplay (display);
    }
    else
    {
        const auto* name = std::getenv ("DISPLAY");
        std::cerr << "ferrox: cannot open the display" << (name != nullptr && *name != 0 ? juce::String (" ") + name : juce::String())
                  << ": the app needs a graphical session (ferrox-render works without one)\n";
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    // Queued before the app starts, so it runs once the window and its device are set up.
    juce::MessageManager::getInstance();
    juce::MessageManager::callAsync (reportAudioDevice);
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
