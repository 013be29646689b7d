#include "ChainFixture.h"

#include <thread>

namespace
{
/** A parameter whose n-th read from now can be held on the thread that reads it. Each of its
    listeners reads it back once: the guard's first (JUCE calls the listener added last first),
    then the store's adapter, before it stores the plain value. Holding the second read stops
    the setting thread where the guard has the value and the store does not: the moment a
    block may run. */
struct HeldParameter : juce::AudioParameterFloat
{
    using AudioParameterFloat::AudioParameterFloat;

    float getValue() const override
    {
        if (readsBeforeHold.load() > 0 && readsBeforeHold.fetch_sub (1) == 1)
        {
            reached.signal();
            release.wait();
        }
        return convertTo0to1 (get());
    }

    mutable std::atomic<int> readsBeforeHold { 0 };
    mutable juce::WaitableEvent reached, release;
};

/** The least a processor needs to own a store: the guard's subject, with nothing else around it. */
struct StoreOwner : juce::AudioProcessor
{
    explicit StoreOwner (std::unique_ptr<HeldParameter> parameter)
        : held (*parameter), store (*this, nullptr, "PARAMETERS", { std::move (parameter) })
    {
    }

    const juce::String getName() const override { return "store owner"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    HeldParameter& held;
    juce::AudioProcessorValueTreeState store;
};
} // namespace

// The guard listens after the store's adapter was added, so JUCE calls it first: a block that
// runs between the two takes the change and plays the new value, though the store does not
// hold it yet; nothing after that has to mark it again.
TEST (ParameterGuard, AChangeTakenBeforeItsValueIsStoredPlaysTheNewValue)
{
    StoreOwner owner (std::make_unique<HeldParameter> (juce::ParameterID ("gain", 1), "Gain",
                                                       juce::NormalisableRange<float> (-15.0f, 15.0f), 0.0f));
    ParameterGuard guard (owner.store);
    ASSERT_TRUE (guard.takeChanges());
    ASSERT_EQ (guard.read (0), 0.0f);

    owner.held.readsBeforeHold = 2;
    std::thread host ([&] { owner.held.setValueNotifyingHost (owner.held.convertTo0to1 (9.0f)); });
    ASSERT_TRUE (owner.held.reached.wait (10000));

    // A block now: the guard has heard the value, the store has not stored it.
    ASSERT_EQ (owner.store.getRawParameterValue ("gain")->load(), 0.0f) << "held where the store has not stored the value";
    EXPECT_TRUE (guard.takeChanges()) << "the guard marks a change once it has the value";
    EXPECT_EQ (guard.read (0), 9.0f) << "a block that takes the mark plays the value it marks";

    owner.held.release.signal();
    host.join();

    EXPECT_EQ (guard.read (0), 9.0f);
    EXPECT_EQ (owner.store.getRawParameterValue ("gain")->load(), 9.0f);
}

// An audio thread on one-sample blocks while another thread sets values in bursts: the last
// value of every burst is what the filters run three blocks later.
TEST_F (ChainFixture, LastValueOfEveryBurstIsInForceThreeBlocksLater)
{
    prepare (48000.0, 1);
    using Filter = tessary_dsp::SVFilter<float>;
    const struct
    {
        const char* id;
        Filter* filter;
        float (Filter::*setting)() const noexcept;
    } watched[] = {
        { "filter1GainID", p.bandFilters[0], &Filter::getGainDb },
        { "filter2GainID", p.bandFilters[1], &Filter::getGainDb },
        { "filter3QID", p.bandFilters[2], &Filter::getQ },
        { "filter4CutoffID", p.bandFilters[3], &Filter::getCutoff },
        { "hpCutoffID", p.passFilters[0], &Filter::getCutoff },
        { "lpCutoffID", p.passFilters[1], &Filter::getCutoff },
    };
    constexpr int numWatched = (int) std::size (watched), bursts = 2000, setsPerBurst = 12;

    // The setter publishes a burst's last values, then its number; the audio thread answers
    // with the number of the burst it checked, and only then does the next burst start.
    float expected[numWatched] {};
    std::atomic<int> burstsSent { 0 }, burstsChecked { 0 };
    std::atomic<bool> stop { false };
    int mismatches = 0;

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 1);
        juce::MidiBuffer noMidi;
        int seen = 0, blocksSince = 0;
        while (! stop.load())
        {
            buffer.clear();
            p.processBlock (buffer, noMidi);

            const auto sent = burstsSent.load (std::memory_order_acquire);
            if (sent != seen)
            {
                seen = sent;
                blocksSince = 0;
            }
            else if (seen > burstsChecked.load() && ++blocksSince == 3)
            {
                for (int k = 0; k < numWatched; ++k)
                    if ((watched[k].filter->*watched[k].setting)() != expected[k])
                        ++mismatches;
                burstsChecked.store (seen, std::memory_order_release);
            }
        }
    });

    juce::Random random (11);
    for (int burst = 1; burst <= bursts; ++burst)
    {
        for (int set = 0; set < setsPerBurst; ++set)
            p.treeState.getParameter (watched[random.nextInt (numWatched)].id)->setValueNotifyingHost (random.nextFloat());
        for (int k = 0; k < numWatched; ++k)
            expected[k] = plainValue (p, watched[k].id);

        burstsSent.store (burst, std::memory_order_release);
        while (burstsChecked.load (std::memory_order_acquire) != burst)
            std::this_thread::yield();
    }
    stop = true;
    audio.join();

    EXPECT_EQ (mismatches, 0);
}

// A value and its verdict arrive apart: JUCE's store holds an infinity's clamped end before
// any listener hears the infinity (inside setValue, for the store's own parameter type), and
// a finite value after it before the listeners say it is finite again. A block between the
// two steps must take neither the clamped end nor anything but the last good value, and a
// save must keep that value. One parameter of each type the processor has.
TEST_F (ChainFixture, ABlockBetweenAValueAndItsListenersKeepsTheLastGoodValue)
{
    prepare (48000.0, 16);
    juce::AudioBuffer<float> buffer (2, 16);
    const auto block = [&] {
        buffer.clear();
        process (buffer);
    };
    const struct
    {
        const char* id;
        std::function<float()> inForce;
        float good, later;
    } cases[] = {
        { "filter2CutoffID", [&] { return p.bandFilters[1]->getCutoff(); }, 700.0f, 500.0f }, // the store's own type
        { "volumeID", [&] { return juce::Decibels::gainToDecibels (p.volumeModule.getGainLinear()); }, -6.0f, -3.0f }, // AudioParameterFloat
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* parameter = p.treeState.getParameter (c.id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (c.good));
        block();
        ASSERT_NEAR (c.inForce(), c.good, 1e-3f);

        for (const auto bad : { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
        {
            parameter->setValue (bad);
            block();
            EXPECT_NEAR (c.inForce(), c.good, 1e-3f) << "the value is stored, its listeners not yet called";
            parameter->sendValueChangedMessageToListeners (bad);
            block();
            EXPECT_NEAR (c.inForce(), c.good, 1e-3f);

            juce::MemoryBlock saved;
            p.getStateInformation (saved);
            TessaryFerroxAudioProcessor restored;
            restored.setStateInformation (saved.getData(), (int) saved.getSize());
            EXPECT_NEAR (plainValue (restored, c.id), c.good, 1e-3f) << "a save keeps the last good value";

            parameter->setValue (parameter->convertTo0to1 (c.later));
            block();
            EXPECT_NEAR (c.inForce(), c.good, 1e-3f) << "a finite value counts once its listeners hear it";
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
            block();
            EXPECT_NEAR (c.inForce(), c.later, 1e-3f);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (c.good));
            block();
        }
    }
}
