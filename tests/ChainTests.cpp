/*
 * Drives the whole processor block by block and checks what comes out: untouched signal at the
 * defaults, the volume's fade-in and straight-line ramp, the shelf switches, the meter's rise,
 * hold and fall, a cleared state after a second prepare, finite output at low rates, parameter
 * changes by every path a host uses, and bit-for-bit agreement with a model built from
 * ReferenceSection stages and a juce::dsp::Gain. Exactness is tested with memcmp over whole
 * channels, so a difference in the last bit of any sample fails.
 */
#include "ChainFixture.h"
#include "ReferenceChain.h"

using Chain = ChainFixture;

TEST_F (Chain, DefaultsPassSignalUntouchedAfterTheFadeIn)
{
    prepare (44100.0, 512);
    // 882 samples are the fade-in's 0.02 s at 44100 Hz, so the blocks after this one start at full
    // gain.
    auto warm = noise (2, 882, 1);
    process (warm); // the 0.02 s fade-in from silence

    for (int block = 0; block < 8; ++block)
    {
        const auto input = noise (2, 512, 10 + block);
        auto output = input;
        process (output);
        // memcmp rather than a tolerance: at the defaults every sample must come back with
        // identical bits.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (input.getReadPointer (ch), output.getReadPointer (ch), 512 * sizeof (float)), 0);
    }
}

TEST_F (Chain, VolumeFadesInAndRampsInAStraightLine)
{
    prepare (44100.0, 2048, 1);
    auto ones = constant (1, 2048, 1.0f);
    process (ones);
    // Sample i of the fade carries (i + 1) / 882 of the input, so sample 0 is about 0.00113 and
    // sample 881 reaches exactly 1.
    for (int i = 0; i < 882; ++i)
        EXPECT_NEAR (ones.getSample (0, i), (float) (i + 1) / 882.0f, 1.0e-5f) << i;
    EXPECT_EQ (ones.getSample (0, 881), 1.0f);
    EXPECT_EQ (ones.getSample (0, 2047), 1.0f);

    // -30 dB to +30 dB: the new gain after 882 samples, along a line.
    setPlain (p, "volumeID", -30.0f);
    auto settle = constant (1, 2048, 1.0f);
    process (settle);
    // One 2048-sample block outlasts the 882-sample ramp, so the last sample sits at 10^(-30/20) =
    // 10^-1.5, about 0.0316.
    EXPECT_NEAR (settle.getSample (0, 2047), std::pow (10.0f, -1.5f), 1.0e-6f);

    setPlain (p, "volumeID", 30.0f);
    auto ramp = constant (1, 2048, 1.0f);
    process (ramp);
    // The ramp is linear in gain, not in decibels: at i = 440 the expected value is 0.0316 +
    // (31.62 - 0.0316) × 441 / 882, about 15.83; every 97th sample is checked.
    const auto from = std::pow (10.0f, -1.5f), to = std::pow (10.0f, 1.5f);
    for (int i = 0; i < 882; i += 97)
        EXPECT_NEAR (ramp.getSample (0, i), from + (to - from) * (float) (i + 1) / 882.0f, 2.0e-3f) << i;
    EXPECT_NEAR (ramp.getSample (0, 881), to, 1.0e-4f);
    EXPECT_NEAR (ramp.getSample (0, 2047), to, 1.0e-4f);
}

TEST_F (Chain, ShelfSwitchesTurnOuterBellsIntoShelves)
{
    struct Case
    {
        const char* toggle;
        const char* gainID;
        const char* cutoffID;
        float cutoff;
        double probeHz;
    };
    // Band 1 probed at 30 Hz, well below its 200 Hz cutoff, and band 4 at 18 kHz, well above 5
    // kHz, where a shelf gives its full gain and a bell almost none.
    const Case cases[] = {
        { "lowShelfToggleID", "filter1GainID", "filter1CutoffID", 200.0f, 30.0 },
        { "highShelfToggleID", "filter4GainID", "filter4CutoffID", 5000.0f, 18000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.toggle);
        // Each call builds a fresh processor with the parameters set before prepareToPlay, feeds
        // one second of a unit sine at the probe frequency, and returns the peak of the second
        // half in dB, skipping the fade-in and the filter's settling; an untouched sine reads 0
        // dB.
        const auto measure = [&] (bool shelf, float gainDb) {
            TessaryFerroxAudioProcessor q;
            setPlain (q, c.toggle, shelf ? 1.0f : 0.0f);
            setPlain (q, c.gainID, gainDb);
            setPlain (q, c.cutoffID, c.cutoff);
            q.setPlayConfigDetails (1, 1, 48000.0, 48000);
            q.prepareToPlay (48000.0, 48000);
            juce::AudioBuffer<float> b (1, 48000);
            for (int i = 0; i < 48000; ++i)
                b.setSample (0, i, (float) std::sin (juce::MathConstants<double>::twoPi * c.probeHz * i / 48000.0));
            juce::MidiBuffer m;
            q.processBlock (b, m);
            return juce::Decibels::gainToDecibels (b.getMagnitude (0, 24000, 24000));
        };

        // At 0 dB the switch changes nothing; at +6 dB it gives the shelf's full gain far out.
        EXPECT_NEAR (measure (true, 0.0f), 0.0f, 0.01f);
        // As a bell the band barely reaches the probe frequency, so +6 dB gain must show less than
        // 1 dB there.
        EXPECT_LT (measure (false, 6.0f), 1.0f);
        EXPECT_NEAR (measure (true, 6.0f), 6.0f, 0.5f);
    }
}

TEST_F (Chain, MeterRisesAtOnceHoldsThenFallsLinearly)
{
    // Blocks of 441 samples are 10 ms at 44100 Hz; the first two cover the 882-sample fade-in, the
    // following ones run at full scale.
    prepare (44100.0, 441);
    auto full = constant (2, 441, 1.0f);
    process (full);
    for (int i = 0; i < 5; ++i)
    {
        auto b = constant (2, 441, 1.0f);
        process (b);
    }
    EXPECT_DOUBLE_EQ (p.getMeterLevel(), 1.0);

    auto silence = constant (2, 441, 0.0f);
    process (silence);
    EXPECT_DOUBLE_EQ (p.getMeterLevel(), 1.0) << "holds through the first silent block";

    for (int block = 1; block <= 50; ++block)
    {
        silence.clear();
        process (silence);
        // After the one held block the level falls by 441 / 22050 = 0.02 per block, so block 1
        // reads 0.98, block 25 reads 0.5 and block 50 reaches 0, half a second in all.
        const auto expected = std::max (0.0, 1.0 - block * 441.0 / 22050.0);
        EXPECT_NEAR (p.getMeterLevel(), expected, 1.0e-9) << block;
    }
    EXPECT_EQ (p.getMeterLevel(), 0.0);
}

TEST_F (Chain, MeterReadsTheFirstChannelOnly)
{
    prepare (44100.0, 256);
    // Only channel 1 carries signal, at 0.9; a meter reading of 0 shows channel 0 alone is
    // measured.
    auto b = constant (2, 256, 0.0f);
    juce::FloatVectorOperations::fill (b.getWritePointer (1), 0.9f, 256);
    for (int i = 0; i < 4; ++i)
        process (b);
    EXPECT_EQ (p.getMeterLevel(), 0.0);
}

TEST_F (Chain, SecondPrepareSilencesARingingBand)
{
    // Set before prepare: band 2 at +15 dB and Q 0.95 rings on into the silent block after the
    // noise burst.
    setPlain (p, "filter2GainID", 15.0f);
    setPlain (p, "filter2QID", 0.95f);
    prepare (48000.0, 256);
    auto burst = noise (2, 256, 4);
    process (burst);

    auto tail = constant (2, 256, 0.0f);
    process (tail);
    EXPECT_GT (tail.getMagnitude (0, 256), 1.0e-3f) << "the band rings on";

    // A second prepareToPlay must clear the filters' state, so silence in gives exact zeros out.
    prepare (48000.0, 256);
    auto after = constant (2, 256, 0.0f);
    process (after);
    EXPECT_EQ (after.getMagnitude (0, 256), 0.0f);
}

TEST_F (Chain, LowRatesWithEverythingAtTheTopStayFinite)
{
    // Every gain at +15 dB and every cutoff at its range's upper end, at rates where those cutoffs
    // sit close to or past half the rate; every sample must stay finite and below 100 in
    // magnitude.
    for (const auto rate : { 8000.0, 22050.0, 32000.0 })
    {
        TessaryFerroxAudioProcessor q;
        for (const auto* id : { "filter1GainID", "filter2GainID", "filter3GainID", "filter4GainID" })
            setPlain (q, id, 15.0f);
        for (const auto* id : { "filter1CutoffID", "filter2CutoffID", "filter3CutoffID", "filter4CutoffID", "hpCutoffID", "lpCutoffID" })
            setPlain (q, id, q.treeState.getParameterRange (id).end);
        setPlain (q, "highShelfToggleID", 1.0f);

        q.setPlayConfigDetails (2, 2, rate, 512);
        q.prepareToPlay (rate, 512);
        juce::MidiBuffer m;
        float peak = 0.0f;
        // The cast comes before the division, so 8000 Hz runs 15 blocks, 22050 Hz 43 and 32000 Hz
        // 62, about one second each.
        for (int block = 0; block < (int) rate / 512; ++block)
        {
            auto b = noise (2, 512, block);
            q.processBlock (b, m);
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto range = b.findMinMax (ch, 0, 512);
                ASSERT_TRUE (std::isfinite (range.getStart()) && std::isfinite (range.getEnd())) << rate;
                peak = std::max ({ peak, std::abs (range.getStart()), std::abs (range.getEnd()) });
            }
        }
        EXPECT_LT (peak, 100.0f) << rate;
    }
}

// The chain re-reads the parameters only after a listener heard a change, so every way hosts
// and wrappers set one must reach the sound from the next block on.
TEST (ParameterChanges, EveryWayOfSettingOneReachesTheNextBlock)
{
    using Setter = std::function<void (TessaryFerroxAudioProcessor&, juce::AudioProcessorParameter&, float)>;
    // Each entry sets a parameter by one path; the test asserts each path gives the same sound as
    // setValueNotifyingHost from the next block on.
    const struct
    {
        const char* name;
        Setter set;
    } ways[] = {
        { "setValueNotifyingHost", [] (auto&, auto& param, float v) { param.setValueNotifyingHost (v); } },
        { "setValue, then the listeners (AU, AAX, VST2 wrappers)",
          [] (auto&, auto& param, float v) { param.setValue (v); param.sendValueChangedMessageToListeners (v); } },
        { "a restored state", [] (auto& p, auto& param, float v) {
             // The restored-state path: a second processor takes the value, its state is saved and
             // loaded into p, so the change reaches p only through setStateInformation.
             TessaryFerroxAudioProcessor source;
             source.getParameters()[param.getParameterIndex()]->setValueNotifyingHost (v);
             juce::MemoryBlock state;
             source.getStateInformation (state);
             p.setStateInformation (state.getData(), (int) state.getSize());
         } },
    };

    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.name);
        // Three processors fed identical noise: changed must match reference bit for bit in every
        // block, and must differ from untouched once the change is made.
        TessaryFerroxAudioProcessor changed, reference, untouched;
        for (auto* p : { &changed, &reference, &untouched })
        {
            p->setPlayConfigDetails (2, 2, 48000.0, 256);
            p->prepareToPlay (48000.0, 256);
        }

        juce::MidiBuffer midi;
        for (int block = 0; block < 4; ++block)
        {
            if (block == 1)
            {
                // Band 2's gain to +9 dB: the reference the usual way, the other as this way does.
                way.set (changed, *changed.getParameters()[3], 0.8f);
                reference.getParameters()[3]->setValueNotifyingHost (0.8f);
            }
            auto a = ChainFixture::noise (2, 256, 2 + block), b = a, c = a;
            changed.processBlock (a, midi);
            reference.processBlock (b, midi);
            untouched.processBlock (c, midi);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), 256 * sizeof (float)), 0) << "block " << block;
            // Block 0 precedes the change, so all three agree there; from block 1 on the change
            // must be heard.
            if (block > 0)
            {
                EXPECT_NE (std::memcmp (a.getReadPointer (0), c.getReadPointer (0), 256 * sizeof (float)), 0) << "the change is heard";
            }
        }
    }
}

// The processor's whole chain, volume included, against the plain model.
TEST_F (ChainFixture, ProcessorMatchesThePlainModel)
{
    // A fixed seed makes every trial's settings and signals repeat from run to run.
    juce::Random random (7);

    for (int trial = 0; trial < 40; ++trial)
    {
        TessaryFerroxAudioProcessor q;
        const auto channels = 1 + random.nextInt (2);
        // clang-format off
        const char* bandIDs[4][3] = { { "filter1GainID", "filter1QID", "filter1CutoffID" }, { "filter2GainID", "filter2QID", "filter2CutoffID" },
                                      { "filter3GainID", "filter3QID", "filter3CutoffID" }, { "filter4GainID", "filter4QID", "filter4CutoffID" } };
        // clang-format on
        const auto lowShelf = random.nextBool(), highShelf = random.nextBool();
        setPlain (q, "lowShelfToggleID", lowShelf ? 1.0f : 0.0f);
        setPlain (q, "highShelfToggleID", highShelf ? 1.0f : 0.0f);

        // Four band sections, then the high-pass and the low-pass, in the order the processor's
        // output is compared against.
        std::vector<ReferenceSection> reference (6);
        for (int band = 0; band < 4; ++band)
        {
            // One band in three gets exactly 0 dB, the value at which a section is at rest; the
            // others spread over -15 to +15 dB.
            const auto gain = random.nextInt (3) == 0 ? 0.0f : random.nextFloat() * 30.0f - 15.0f;
            setPlain (q, bandIDs[band][0], gain);
            setPlain (q, bandIDs[band][1], 0.05f + random.nextFloat() * 0.9f);
            auto range = q.treeState.getParameterRange (bandIDs[band][2]);
            // The cutoff is drawn in the normalised range, so the range's own skew decides how the
            // frequencies spread.
            setPlain (q, bandIDs[band][2], range.convertFrom0to1 (random.nextFloat()));
        }
        // Half the trials leave each pass filter at its resting edge, 20 Hz or 20 kHz.
        setPlain (q, "hpCutoffID", random.nextBool() ? 20.0f : 20.0f + random.nextFloat() * 500.0f);
        setPlain (q, "lpCutoffID", random.nextBool() ? 20000.0f : 2000.0f + random.nextFloat() * 18000.0f);

        // Every eighth trial with every section at rest, so that only the volume touches
        // the samples.
        if (trial % 8 == 7)
        {
            for (const auto& band : bandIDs)
                setPlain (q, band[0], 0.0f);
            setPlain (q, "hpCutoffID", 20.0f);
            setPlain (q, "lpCutoffID", 20000.0f);
        }

        // Only band 0 can become a low shelf and band 3 a high shelf; bands 1 and 2 stay bells
        // whatever the switches say.
        const auto type = [] (int band, bool shelf) {
            return ! shelf ? ReferenceSection::bell : band == 0 ? ReferenceSection::lowShelf
                                                                : ReferenceSection::highShelf;
        };
        for (int band = 0; band < 4; ++band)
        {
            reference[(size_t) band].prepare (48000.0, channels);
            // Values are read back with plainValue, so the model uses what the parameters hold
            // after their ranges snapped them, not the drawn floats.
            reference[(size_t) band].configure (type (band, band == 0 ? lowShelf : band == 3 && highShelf),
                                                plainValue (q, bandIDs[band][0]), plainValue (q, bandIDs[band][1]), true,
                                                plainValue (q, bandIDs[band][2]));
        }
        reference[4].prepare (48000.0, channels);
        // Pass sections get no gain and no Q, so the model keeps its own default Q for them, as
        // the processor has no Q parameter for these.
        reference[4].configure (ReferenceSection::highPass, 0.0f, 0.0f, false, plainValue (q, "hpCutoffID"));
        reference[5].prepare (48000.0, channels);
        reference[5].configure (ReferenceSection::lowPass, 0.0f, 0.0f, false, plainValue (q, "lpCutoffID"));

        // The model's volume targets 0 dB with the processor's ramp time; its ramp from a fresh
        // prepare has to reproduce the processor's fade-in sample for sample.
        juce::dsp::Gain<float> volume;
        volume.prepare ({ 48000.0, 512, (juce::uint32) channels });
        volume.setRampDurationSeconds (TessaryFerroxAudioProcessor::volumeRampSeconds);
        volume.setGainDecibels (0.0f);

        q.setPlayConfigDetails (channels, channels, 48000.0, 512);
        q.prepareToPlay (48000.0, 512);
        juce::MidiBuffer m;

        for (int block = 0; block < 6; ++block)
        {
            // Lengths from 1 to 511, all within the 512 samples prepareToPlay was given, so blocks
            // end at varied points of the ramp.
            const auto length = 1 + random.nextInt (511);
            auto expected = noise (channels, length, trial * 10 + block);
            // Every fourth trial far below full scale, where most samples are subnormal and
            // it matters which stage flushes them to zero.
            if (trial % 4 == 3)
                expected.applyGain (1.0e-39f);
            auto actual = expected;
            {
                // The model runs with denormals flushed, so bit equality holds only if the
                // processor flushes the same samples at the same stages.
                juce::ScopedNoDenormals noDenormals;
                for (auto& section : reference)
                    section.process (expected);
                juce::dsp::AudioBlock<float> b (expected);
                volume.process (juce::dsp::ProcessContextReplacing<float> (b));
            }
            q.processBlock (actual, m);

            for (int ch = 0; ch < channels; ++ch)
                ASSERT_EQ (std::memcmp (expected.getReadPointer (ch), actual.getReadPointer (ch), sizeof (float) * (size_t) length), 0)
                    << "trial " << trial << " block " << block;
        }
    }
}
