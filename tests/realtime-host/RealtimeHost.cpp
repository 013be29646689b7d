// A LADSPA host with LLVM's RealtimeSanitizer linked in: every run() is real-time context, in
// which the sanitizer stops the process, with a stack, at the first allocation, lock, sleep or
// other call to the system, whichever library makes it. Both plug-ins of the library run blocks
// of several lengths (more than the processor takes at once among them), in place and apart,
// with every control moving as automation moves it, now and then to a value a host should not
// send (NaN, an infinity, beyond the range). Instantiation, activation and cleanup are a host's
// other threads' work and stay outside.
//
//   ferrox_realtime_host LIBRARY.so   (exit 0 and a line per plug-in when every run was clean)
//
// Built with clang++-19 and the sanitizer's runtime linked whole (tests/CMakeLists.txt): no
// JUCE and nothing of ours, so that all it reports is the plug-in's.
#include <ladspa.h>

#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <limits>
#include <vector>

extern "C"
{
    void __rtsan_init();
    void __rtsan_realtime_enter();
    void __rtsan_realtime_exit();
}

namespace
{
constexpr unsigned long sampleRate = 48000;
constexpr int numBlocks = 400;
constexpr int movesEvery = 10; // blocks between two moves of the same control
constexpr unsigned long blockLengths[] = { 256, 1024, 1, 4096, 333 };

/** A value for the control in the range its hint gives, spread over the range (logarithmic
    where the hint says so), and now and then one a host should never send. */
float valueFor (const LADSPA_PortRangeHint& hint, unsigned step)
{
    switch (step % 13)
    {
        case 5:  return std::numeric_limits<float>::quiet_NaN();
        case 9:  return std::numeric_limits<float>::infinity();
        case 11: return LADSPA_IS_HINT_BOUNDED_ABOVE (hint.HintDescriptor) ? hint.UpperBound * 2.0f + 1.0f : 1.0e6f;
        default: break;
    }
    if (LADSPA_IS_HINT_TOGGLED (hint.HintDescriptor))
        return (float) (step % 2);

    const auto low = hint.LowerBound, high = hint.UpperBound;
    const auto position = (float) ((step * 7) % 17) / 16.0f;
    if (LADSPA_IS_HINT_LOGARITHMIC (hint.HintDescriptor) && low > 0.0f)
        return low * std::pow (high / low, position);
    return low + (high - low) * position;
}

/** Runs one plug-in of the library as described above; false when it cannot be instantiated. */
bool runPlugin (const LADSPA_Descriptor& plugin)
{
    std::vector<LADSPA_Data> controls (plugin.PortCount, 0.0f);
    std::vector<std::vector<LADSPA_Data>> inputs, outputs;
    std::vector<unsigned long> inputPorts, outputPorts;
    constexpr auto longest = 4096;

    auto* handle = plugin.instantiate (&plugin, sampleRate);
    if (handle == nullptr)
        return false;

    for (unsigned long port = 0; port < plugin.PortCount; ++port)
    {
        const auto kind = plugin.PortDescriptors[port];
        if (LADSPA_IS_PORT_CONTROL (kind))
        {
            controls[port] = valueFor (plugin.PortRangeHints[port], 0);
            plugin.connect_port (handle, port, &controls[port]);
        }
        else if (LADSPA_IS_PORT_INPUT (kind))
            inputPorts.push_back (port);
        else
            outputPorts.push_back (port);
    }
    for (auto port : inputPorts)
    {
        inputs.emplace_back (longest);
        for (size_t i = 0; i < inputs.back().size(); ++i)
            inputs.back()[i] = 0.5f * std::sin (0.01f * (float) i * (float) (port + 1));
        plugin.connect_port (handle, port, inputs.back().data());
    }
    for (size_t i = 0; i < outputPorts.size(); ++i)
        outputs.emplace_back (longest);

    plugin.activate (handle);
    for (int block = 0; block < numBlocks; ++block)
    {
        // Every other stretch of blocks in place, as SoX and GStreamer run a plug-in.
        const bool inPlace = (block / 50) % 2 == 1;
        for (size_t i = 0; i < outputPorts.size(); ++i)
            plugin.connect_port (handle, outputPorts[i], inPlace ? inputs[i].data() : outputs[i].data());

        for (unsigned long port = 0; port < plugin.PortCount; ++port)
            if (LADSPA_IS_PORT_CONTROL (plugin.PortDescriptors[port]) && (block + (int) port) % movesEvery == 0)
                controls[port] = valueFor (plugin.PortRangeHints[port], (unsigned) (block / movesEvery + port));

        const auto frames = blockLengths[block % std::size (blockLengths)];
        __rtsan_realtime_enter();
        plugin.run (handle, frames);
        __rtsan_realtime_exit();
    }
    if (plugin.deactivate != nullptr)
        plugin.deactivate (handle);
    plugin.cleanup (handle);
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    __rtsan_init();
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s LIBRARY.so\n", argv[0]);
        return 2;
    }
    auto* library = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);
    auto entry = library != nullptr ? reinterpret_cast<LADSPA_Descriptor_Function> (dlsym (library, "ladspa_descriptor")) : nullptr;
    if (entry == nullptr)
    {
        std::fprintf (stderr, "%s: not a LADSPA library: %s\n", argv[1], dlerror());
        return 1;
    }

    int plugins = 0;
    for (unsigned long i = 0; const auto* plugin = entry (i); ++i, ++plugins)
    {
        if (! runPlugin (*plugin))
        {
            std::fprintf (stderr, "%s: not instantiated\n", plugin->Label);
            return 1;
        }
        std::printf ("%s: %d blocks, every control moving, nothing a real-time thread must not do\n", plugin->Label, numBlocks);
    }
    dlclose (library);
    return plugins > 0 ? 0 : 1;
}
