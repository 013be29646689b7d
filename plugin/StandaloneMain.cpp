// The app's entry. A command line's questions (--help, --version) are answered before JUCE
// starts, and a session without a display gets a sentence and an exit code instead of the
// crash JUCE's window system meets there.
#include <juce_gui_basics/juce_gui_basics.h>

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
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
