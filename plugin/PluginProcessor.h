#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <tessary_dsp/tessary_dsp.h>

#include "ParameterGuard.h"
#include "Parameters.h"

#include <atomic>

class TessaryFerroxAudioProcessor : public juce::AudioProcessor,
                                    public juce::AudioProcessorValueTreeState::Listener
{
public:
    TessaryFerroxAudioProcessor();
    ~TessaryFerroxAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static juce::String valueToTextFunction (float value);
    static float textToValueFunction (const juce::String& text);
    /** Plays the parameter at `index` (the processor's order) as a host's control port sets
        it, on the audio thread between blocks: `normalisedValue` in its 0 to 1 range as the
        host sent it, NaN and infinities included, which are held back as from any host; the
        next block plays it. The parameter object, the store and their listeners are not told
        (the store tells its listeners under a lock), so this is for wrappers whose host's ports
        are the only record of the values and where nothing saves the store: the LADSPA. Takes
        no lock and allocates nothing. */
    void setParameterFromAudioThread (int index, float normalisedValue) noexcept;

    /** Stops the parameter store's timer, which copies the values into the store's tree now
        and then for a save (copyState() copies them anyway when a state is saved). For a
        processor played from a host's ports, which the host makes and deletes on threads of
        its own: a plug-in window's message loop, on another thread of the same process, then
        never runs its code nor races its deletion. Call it on the thread that made the
        processor, before anything else uses it. */
    void stopMessageThreadWork() noexcept;

    /** Hands every parameter's value to the filters and the volume, as after a prepare. */
    void updateParameters();

    /** How long the output volume takes to reach a new value, and to fade in from silence
        after the first prepare, in seconds. */
    static constexpr double volumeRampSeconds = 0.02;

    /** The meter level (linear peak, 1.0 = full scale) as of the end of the last block.
        Safe to call from any thread while audio runs: it never blocks either side. */
    double getMeterLevel() const noexcept { return publishedMeterLevel.load (std::memory_order_relaxed); }

    /** Shows `linearPeak` (1.0 = full scale) as the meter level until the next block: for a
        processor that stands in for one playing elsewhere, as the LV2 window's does for the
        host's instance. Any thread. */
    void showMeterLevel (double linearPeak) noexcept { publishedMeterLevel.store (linearPeak, std::memory_order_relaxed); }

    /** Remembers the window's size in pixels, for the editor to reopen at and for the
        project to keep. Safe while a host saves or restores a state on another thread. */
    void rememberWindowSize (int width, int height);

    /** The remembered window size in pixels (0 by 0 when none), width and height from the same
        save or restore, whichever thread made it. */
    juce::Point<float> rememberedWindowSize() const;

    TessaryParameters::Params params;
    int versionNumber = 1;
    juce::AudioProcessorValueTreeState treeState;
    // Read and written under the state lock: hosts save and restore from threads of their own.
    juce::ValueTree variableTree;
    // Restored on a host's thread while the editor reads them on the message thread.
    std::atomic<float> windowWidth { 0.0f };
    std::atomic<float> windowHeight { 0.0f };
    juce::dsp::ProcessSpec spec {};
    juce::OwnedArray<tessary_dsp::SVFilter<float>> bandFilters;
    juce::OwnedArray<tessary_dsp::SVFilter<float>> passFilters;
    juce::dsp::Gain<float> volumeModule;
    juce::LinearSmoothedValue<double> meterLevel { -60.0 };

private:
    static juce::ValueTree createVariableTree();
    void sanitiseParameterValues (juce::ValueTree& state) const;
    void resetNonFiniteParameters();
    void keepLastGoodValues (juce::ValueTree& state) const;
    std::array<tessary_dsp::SVFilter<float>*, 6> chainInOrder() const noexcept;
    void applyVolume (const juce::dsp::AudioBlock<float>& block, bool sectionsWroteEverySample) noexcept;
    // Hands the parameters whose bits are set in `changed` (the guard's indices) to the chain.
    void updateParameters (juce::uint32 changed) noexcept;

    // Looked up once: the audio thread must not search strings every block.
    struct ParameterIndices
    {
        int lowShelf = -1, highShelf = -1;
        int gain[4] { -1, -1, -1, -1 };
        int q[4] { -1, -1, -1, -1 };
        int cutoff[4] { -1, -1, -1, -1 };
        int hpCutoff = -1, lpCutoff = -1, volume = -1;
    };
    ParameterGuard parameterGuard { treeState };
    // Hosts may save and restore while the editor remembers its size: each of them changes the
    // variable tree and the store's tree. Never taken on the audio thread.
    mutable juce::CriticalSection stateLock;
    ParameterIndices indices;
    float lastVolumeDb = 0.0f;
    bool volumeIsCurrent = false;
    // Keeps the sections' constants from block to block; works out again only what a change
    // of settings moved.
    tessary_dsp::SVFilterCascade cascade;

    static_assert (std::atomic<double>::is_always_lock_free, "the meter hand-over must not lock");
    std::atomic<double> publishedMeterLevel { -60.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessaryFerroxAudioProcessor)
};
