// Cost of the equaliser per stereo frame at 48 kHz, next to six of JUCE's own filters doing
// the same job in the same run, so that every figure can be read as a ratio.
#include <LadspaHost.h>
#include <lilv/lilv.h>
#include <PluginProcessor.h>
#include <benchmark/benchmark.h>

#if defined(__x86_64__) || defined(__i386__)
 #include <x86intrin.h>
#endif

namespace
{
constexpr double rate = 48000.0;

void fillNoise (juce::AudioBuffer<float>& b, juce::Random& random)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, random.nextFloat() - 0.5f);
}

void refill (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& source)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        std::memcpy (buffer.getWritePointer (ch), source.getReadPointer (ch), sizeof (float) * (size_t) buffer.getNumSamples());
}

void setPlain (TessaryFerroxAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.treeState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void activateAllSix (TessaryFerroxAudioProcessor& p)
{
    setPlain (p, "filter1GainID", 6.0f);
    setPlain (p, "filter2GainID", -4.0f);
    setPlain (p, "filter3GainID", 3.0f);
    setPlain (p, "filter4GainID", 5.0f);
    setPlain (p, "hpCutoffID", 40.0f);
    setPlain (p, "lpCutoffID", 18000.0f);
}

/** Times the loop itself, so that the per-frame figures print as plain numbers: nanoseconds
    and time-stamp-counter ticks (the processor's reference clock) per stereo frame. */
class FrameClock
{
public:
    FrameClock() : start (std::chrono::steady_clock::now()), startTicks (ticks()) {}

    void report (benchmark::State& state, int framesPerIteration) const
    {
        const auto frames = (double) framesPerIteration * (double) state.iterations();
        const auto ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start).count();
        state.counters["ns/frame"] = ns / frames;
        state.counters["ticks/frame"] = (double) (ticks() - startTicks) / frames;
    }

private:
    static uint64_t ticks() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        return __rdtsc();
#else
        return 0;
#endif
    }

    std::chrono::steady_clock::time_point start;
    uint64_t startTicks;
};

/** An automation lane sweeping band 2's frequency across its range, a new value a call. */
class BandTwoSweep
{
public:
    explicit BandTwoSweep (TessaryFerroxAudioProcessor& p) : parameter (*p.getParameters()[5]) {}

    void next()
    {
        value = value >= 1.0f ? 0.0f : value + 1.0f / 512.0f;
        parameter.setValueNotifyingHost (value);
    }

private:
    juce::AudioProcessorParameter& parameter;
    float value = 0.0f;
};

enum class Setting
{
    defaults,
    sixActive,
    silentTail,
    automated
};
using Kernel = tessary_dsp::SVFilterCascade::Kernel;

/** Times `process` on a block of stereo noise, restored before every run, and reports the
    cost per frame. */
template <typename Process>
void timeStereoBlocks (benchmark::State& state, int block, Process&& process)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::Random random (1);
    fillNoise (buffer, random);
    juce::dsp::AudioBlock<float> audio (buffer);
    const auto source = buffer;

    const FrameClock clock;
    for (auto _ : state)
    {
        refill (buffer, source);
        process (audio);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    clock.report (state, block);
}

void ferrox (benchmark::State& state, Setting setting, Kernel kernel = Kernel::kAutomatic)
{
    if (! tessary_dsp::SVFilterCascade::isAvailable (kernel))
    {
        state.SkipWithError ("this processor cannot run the kernel");
        return;
    }
    tessary_dsp::SVFilterCascade::setKernel (kernel);

    const auto block = (int) state.range (0);
    TessaryFerroxAudioProcessor p;
    if (setting != Setting::defaults)
        activateAllSix (p);
    if (setting == Setting::silentTail)
    {
        for (const auto* id : { "filter1QID", "filter2QID", "filter3QID", "filter4QID" })
            setPlain (p, id, 0.95f);
        setPlain (p, "filter2GainID", 15.0f);
    }

    p.setPlayConfigDetails (2, 2, rate, block);
    p.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random random (1);

    if (setting == Setting::silentTail)
    {
        // A resonant burst, then seconds of silence: the states sink towards the subnormals.
        for (int i = 0; i < (int) rate / block / 4; ++i)
        {
            fillNoise (buffer, random);
            p.processBlock (buffer, midi);
        }
        for (int i = 0; i < (int) rate * 3 / block; ++i)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
        }
    }
    else
    {
        fillNoise (buffer, random);
    }

    // Filtering the same buffer again and again would amplify it to infinity; every
    // contender starts each block from the same input instead.
    if (setting == Setting::silentTail)
        buffer.clear();
    const auto source = buffer;
    BandTwoSweep sweep (p);

    const FrameClock clock;
    for (auto _ : state)
    {
        if (setting == Setting::automated)
            sweep.next();
        refill (buffer, source);
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    clock.report (state, block);
    tessary_dsp::SVFilterCascade::setKernel (Kernel::kAutomatic);
}

/** The LADSPA library's run as SoX or GStreamer calls it (the built ferrox.so, loaded with
    dlopen), on the same noise and setting as six_active: what the format around the processor
    costs, read against six_active at the same block size. With separate buffers the run copies
    each input to its output first; in place (applyplugin, Audacity) it copies nothing. */
void ladspaSixActive (benchmark::State& state, Wiring wiring)
{
    static const LadspaLibrary library;
    const auto block = (int) state.range (0);
    if (! library.isLoaded())
    {
        state.SkipWithError (library.error.c_str());
        return;
    }
    LadspaPlugin plugin (*library.forChannels (2), (unsigned long) rate, wiring);
    plugin.useParameterDefaults();
    for (const auto& [id, value] : { std::pair { "filter1GainID", 6.0f }, { "filter2GainID", -4.0f }, { "filter3GainID", 3.0f }, { "filter4GainID", 5.0f }, { "hpCutoffID", 40.0f }, { "lpCutoffID", 18000.0f } })
        plugin.control (id) = value;
    plugin.activate();

    juce::AudioBuffer<float> source (2, block);
    juce::Random random (1);
    fillNoise (source, random);
    auto& input = plugin.inputBuffers();

    const FrameClock clock;
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            std::memcpy (input.getWritePointer (ch), source.getReadPointer (ch), sizeof (float) * (size_t) block);
        plugin.runOnly (block);
        benchmark::DoNotOptimize (input.getReadPointer (0));
    }
    clock.report (state, block);
}

/** The LV2's run as a host calls it (the built bundle, read and instantiated through lilv, as
    lv2file or Ardour do), on the same noise and setting as six_active: read against six_active
    at the same block size, it is what the format around the processor costs. */
void lv2SixActive (benchmark::State& state, Wiring wiring)
{
    const auto block = (int) state.range (0);
    auto* world = lilv_world_new();
    auto* bundle = lilv_new_file_uri (world, nullptr, FERROX_LV2_BUNDLE "/");
    lilv_world_load_bundle (world, bundle);
    auto* uri = lilv_new_uri (world, FERROX_LV2_URI "/stereo");
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    auto* instance = plugin != nullptr ? lilv_plugin_instantiate (plugin, rate, nullptr) : nullptr;
    if (instance == nullptr)
    {
        state.SkipWithError ("the LV2 bundle did not load: " FERROX_LV2_BUNDLE);
        return;
    }

    std::vector<float> controls (lilv_plugin_get_num_ports (plugin));
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, controls.data());
    for (const auto& [symbol, value] : { std::pair { "filter1GainID", 6.0f }, { "filter2GainID", -4.0f }, { "filter3GainID", 3.0f }, { "filter4GainID", 5.0f }, { "hpCutoffID", 40.0f }, { "lpCutoffID", 18000.0f } })
    {
        auto* name = lilv_new_string (world, symbol);
        controls[lilv_port_get_index (plugin, lilv_plugin_get_port_by_symbol (plugin, name))] = value;
        lilv_node_free (name);
    }
    // The audio ports come last, inputs first; the message ports stay unconnected, as they may.
    const auto firstAudio = (uint32_t) controls.size() - 4;
    for (uint32_t port = 0; port < firstAudio; ++port)
        if (std::isfinite (controls[port]))
            lilv_instance_connect_port (instance, port, &controls[port]);

    juce::AudioBuffer<float> source (2, block), input (2, block), output (2, block);
    juce::Random random (1);
    fillNoise (source, random);
    for (int ch = 0; ch < 2; ++ch)
    {
        lilv_instance_connect_port (instance, firstAudio + (uint32_t) ch, input.getWritePointer (ch));
        lilv_instance_connect_port (instance, firstAudio + 2 + (uint32_t) ch, wiring == Wiring::inPlace ? input.getWritePointer (ch) : output.getWritePointer (ch));
    }
    lilv_instance_activate (instance);

    const FrameClock clock;
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            std::memcpy (input.getWritePointer (ch), source.getReadPointer (ch), sizeof (float) * (size_t) block);
        lilv_instance_run (instance, (uint32_t) block);
        benchmark::DoNotOptimize (input.getReadPointer (0));
    }
    clock.report (state, block);
    lilv_instance_free (instance);
    lilv_node_free (uri);
    lilv_node_free (bundle);
    lilv_world_free (world);
}

/** The host's share of automated_band2: the same new value a block, set through JUCE's
    parameter, its store and their listeners, with no audio run; per frame of the block. */
void automationHostSide (benchmark::State& state)
{
    const auto block = (int) state.range (0);
    TessaryFerroxAudioProcessor p;
    activateAllSix (p);
    p.setPlayConfigDetails (2, 2, rate, block);
    p.prepareToPlay (rate, block);
    BandTwoSweep sweep (p);

    const FrameClock clock;
    for (auto _ : state)
        sweep.next();
    clock.report (state, block);
}

/** The cascade alone, six sections as activateAllSix sets them: the kernels without the
    processor's per-block work around them. */
void cascade (benchmark::State& state, Kernel kernel)
{
    if (! tessary_dsp::SVFilterCascade::isAvailable (kernel))
    {
        state.SkipWithError ("this processor cannot run the kernel");
        return;
    }
    tessary_dsp::SVFilterCascade::setKernel (kernel);

    using Filter = tessary_dsp::SVFilter<float>;
    // clang-format off
    struct Setting { Filter::FilterType type; float gainDb, cutoff; };
    const Setting settings[] = { { Filter::kBell, 6.0f, 80.0f }, { Filter::kBell, -4.0f, 500.0f }, { Filter::kBell, 3.0f, 2000.0f },
                                 { Filter::kBell, 5.0f, 10000.0f }, { Filter::kHighPass, 0.0f, 40.0f }, { Filter::kLowPass, 0.0f, 18000.0f } };
    // clang-format on
    const auto block = (int) state.range (0);
    Filter filters[6];
    Filter* chain[6];
    for (size_t k = 0; k < 6; ++k)
    {
        filters[k].prepare ({ rate, (juce::uint32) block, 2 });
        filters[k].setFilterType (settings[k].type);
        filters[k].setGain (settings[k].gainDb);
        filters[k].setCutoff (settings[k].cutoff);
        chain[k] = &filters[k];
    }

    timeStereoBlocks (state, block, [&] (juce::dsp::AudioBlock<float>& audio) { tessary_dsp::SVFilterCascade::process (chain, 6, audio); });
    tessary_dsp::SVFilterCascade::setKernel (Kernel::kAutomatic);
}

void juceBiquads (benchmark::State& state)
{
    const auto block = (int) state.range (0);
    using IIR = juce::dsp::IIR::Filter<float>;
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const Coefficients::Ptr coefficients[] = {
        Coefficients::makePeakFilter (rate, 80.0, 0.7, 2.0f),
        Coefficients::makePeakFilter (rate, 500.0, 0.7, 0.6f),
        Coefficients::makePeakFilter (rate, 2000.0, 0.7, 1.4f),
        Coefficients::makePeakFilter (rate, 10000.0, 0.7, 1.8f),
        Coefficients::makeHighPass (rate, 40.0),
        Coefficients::makeLowPass (rate, 18000.0),
    };

    // IIR::Filter is mono: one per channel and section, as JUCE's duplicator would hold them.
    std::vector<IIR> filters;
    for (int ch = 0; ch < 2; ++ch)
        for (const auto& c : coefficients)
            filters.emplace_back (c);
    for (auto& f : filters)
        f.prepare ({ rate, (juce::uint32) block, 1 });

    timeStereoBlocks (state, block, [&] (juce::dsp::AudioBlock<float>& audio) {
        for (size_t ch = 0; ch < 2; ++ch)
        {
            auto channel = audio.getSingleChannelBlock (ch);
            juce::dsp::ProcessContextReplacing<float> context (channel);
            for (size_t k = 0; k < 6; ++k)
                filters[ch * 6 + k].process (context);
        }
    });
}

void juceTptFilters (benchmark::State& state)
{
    const auto block = (int) state.range (0);
    using Tpt = juce::dsp::StateVariableTPTFilter<float>;
    std::vector<Tpt> filters (6);
    const float cutoffs[] = { 80.0f, 500.0f, 2000.0f, 10000.0f, 40.0f, 18000.0f };
    for (size_t k = 0; k < 6; ++k)
    {
        filters[k].prepare ({ rate, (juce::uint32) block, 2 });
        filters[k].setType (k == 4       ? juce::dsp::StateVariableTPTFilterType::highpass
                                : k == 5 ? juce::dsp::StateVariableTPTFilterType::lowpass
                                         : juce::dsp::StateVariableTPTFilterType::bandpass);
        filters[k].setCutoffFrequency (cutoffs[k]);
        filters[k].setResonance (0.7f);
    }

    timeStereoBlocks (state, block, [&] (juce::dsp::AudioBlock<float>& audio) {
        juce::dsp::ProcessContextReplacing<float> context (audio);
        for (auto& f : filters)
            f.process (context);
    });
}
} // namespace

/** The block sizes every six-section case runs at, for each kernel forced in turn. */
void everyBlockSize (benchmark::internal::Benchmark* b)
{
    for (const auto block : { 16, 32, 64, 256, 1024 })
        b->Arg (block);
}

BENCHMARK_CAPTURE (ferrox, defaults, Setting::defaults)->Arg (16)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK_CAPTURE (ferrox, six_active, Setting::sixActive)->Apply (everyBlockSize);
BENCHMARK_CAPTURE (ferrox, six_active_plain, Setting::sixActive, Kernel::kPlain)->Apply (everyBlockSize);
BENCHMARK_CAPTURE (ferrox, six_active_sse2, Setting::sixActive, Kernel::kSse2)->Apply (everyBlockSize);
BENCHMARK_CAPTURE (ferrox, six_active_avx, Setting::sixActive, Kernel::kAvx)->Apply (everyBlockSize);
BENCHMARK_CAPTURE (ferrox, six_active_avx512, Setting::sixActive, Kernel::kAvx512)->Apply (everyBlockSize);
BENCHMARK_CAPTURE (ferrox, automated_band2, Setting::automated)->Arg (64)->Arg (256);
BENCHMARK (automationHostSide)->Arg (64);
BENCHMARK_CAPTURE (ladspaSixActive, separate, Wiring::separate)->Arg (64)->Arg (256)->Arg (1024);
BENCHMARK_CAPTURE (ladspaSixActive, in_place, Wiring::inPlace)->Arg (64)->Arg (256)->Arg (1024);
BENCHMARK_CAPTURE (lv2SixActive, separate, Wiring::separate)->Arg (64)->Arg (256)->Arg (1024);
BENCHMARK_CAPTURE (lv2SixActive, in_place, Wiring::inPlace)->Arg (64)->Arg (256)->Arg (1024);
BENCHMARK_CAPTURE (ferrox, silent_tail, Setting::silentTail)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK_CAPTURE (cascade, sse2, Kernel::kSse2)->Apply (everyBlockSize);
BENCHMARK_CAPTURE (cascade, avx, Kernel::kAvx)->Apply (everyBlockSize);
BENCHMARK_CAPTURE (cascade, avx512, Kernel::kAvx512)->Apply (everyBlockSize);
BENCHMARK (juceBiquads)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK (juceTptFilters)->Arg (32)->Arg (256)->Arg (1024);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
