// How often the VST3, in JUCE's own hosting, takes a lock on the audio thread: the built bundle
// is loaded and prepared as a host does, then blocks are processed with the parameters still and
// with every parameter moving a block (automation, as a DAW sends it), and every
// pthread_mutex_lock made inside processBlock is counted, the plug-in's own (a frame of the
// plug-in's library on the stack) apart from the hosting's. The first call of each distinct
// place is printed, the plug-in's frames named where its library keeps its symbols:
//
//   build/bench/ferrox_vst3_locks [BUNDLE.vst3]
//   llvm-symbolizer-19 --obj=MODULE OFFSET
//
// Counting, not stopping (RealtimeSanitizer stops at the first): the program defines
// pthread_mutex_lock itself, which the plug-in's calls bind to, and hands each to libc's.
#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace
{
thread_local bool inProcessBlock = false;
std::atomic<long> locks { 0 }, pluginLocks { 0 };
std::string pluginLibrary; // the path dladdr gives for the plug-in's frames

constexpr int maxPlaces = 64;
constexpr int depth = 12;
void* places[maxPlaces][depth];
int placeDepths[maxPlaces];
std::atomic<int> numPlaces { 0 };
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static const auto real = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (inProcessBlock)
    {
        inProcessBlock = false; // backtrace() may lock on its first call
        ++locks;
        void* frames[depth];
        const auto n = backtrace (frames, depth);
        for (int f = 1; f < n; ++f)
        {
            Dl_info info {};
            if (dladdr (frames[f], &info) != 0 && info.dli_fname != nullptr && pluginLibrary == info.dli_fname)
            {
                ++pluginLocks;
                break;
            }
        }
        bool seen = false;
        for (int p = 0; p < numPlaces.load() && ! seen; ++p)
            seen = placeDepths[p] == n && std::equal (frames + 1, frames + n, places[p] + 1);
        if (! seen && numPlaces.load() < maxPlaces)
        {
            const auto p = numPlaces++;
            std::copy (frames, frames + n, places[p]);
            placeDepths[p] = n;
        }
        inProcessBlock = true;
    }
    return real (mutex);
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : FERROX_VST3_PATH);

    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();
    juce::OwnedArray<juce::PluginDescription> found;
    for (auto* format : manager.getFormats())
        if (format->getName() == "VST3")
            format->findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        std::fprintf (stderr, "no VST3 in %s\n", bundle.getFullPathName().toRawUTF8());
        return 1;
    }
    juce::String error;
    auto plugin = manager.createPluginInstance (*found[0], 48000.0, 256, error);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }
    plugin->prepareToPlay (48000.0, 256);
    pluginLibrary = bundle.getChildFile ("Contents/x86_64-linux").findChildFiles (juce::File::findFiles, false, "*.so")[0].getFullPathName().toStdString();

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    const auto& parameters = plugin->getParameters();
    constexpr int blocks = 400;
    std::printf ("| blocks of 256 | the plug-in's locks | a block | the hosting's | a block |\n|---|---|---|---|---|\n");
    for (const auto moving : { false, true })
    {
        locks = 0;
        pluginLocks = 0;
        for (int block = 0; block < blocks; ++block)
        {
            if (moving)
                for (int i = 0; i < parameters.size(); ++i)
                    parameters[i]->setValueNotifyingHost ((float) ((block + i) % 17) / 16.0f);
            buffer.clear();
            inProcessBlock = true;
            plugin->processBlock (buffer, midi);
            inProcessBlock = false;
        }
        const auto own = pluginLocks.load(), hosting = locks.load() - own;
        std::printf ("| %s | %ld | %.1f | %ld | %.1f |\n", moving ? "every parameter moving" : "parameters still", own, (double) own / blocks, hosting,
                     (double) hosting / blocks);
    }

    std::printf ("\nwhere (module offset, innermost first, the counter's own frame left out):\n");
    for (int p = 0; p < numPlaces.load(); ++p)
    {
        std::printf ("place %d:", p + 1);
        for (int f = 1; f < placeDepths[p]; ++f)
        {
            Dl_info info {};
            if (dladdr (places[p][f], &info) != 0 && info.dli_fname != nullptr)
                std::printf (" %s+0x%lx", juce::File (info.dli_fname).getFileName().toRawUTF8(),
                             (unsigned long) ((char*) places[p][f] - (char*) info.dli_fbase));
        }
        std::printf ("\n");
    }
    plugin = nullptr;
    return 0;
}
