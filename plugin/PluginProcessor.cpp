#include "PluginProcessor.h"

#include <tessary_utils/tessary_utils.h>

namespace
{
const juce::Identifier variablesType { "Variables" };
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier widthProperty { "width" };
const juce::Identifier heightProperty { "height" };

/** A remembered window size read from a project: damaged values mean "no size known". */
float readWindowSize (const juce::ValueTree& variables, const juce::Identifier& property)
{
    const auto size = (float) (double) variables.getProperty (property);
    return std::isfinite (size) && size > 0.0f ? size : 0.0f;
}
} // namespace

TessaryFerroxAudioProcessor::TessaryFerroxAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      treeState (*this, nullptr, "PARAMETERS", createParameterLayout()),
      variableTree (createVariableTree())
{
    for (const auto& p : params.sliderParams)
        treeState.addParameterListener (p.paramID, this);
    for (const auto& p : params.buttonParams)
        treeState.addParameterListener (p.paramID, this);

    bandFilters.clear();
    for (int i = 0; i < 4; ++i)
        bandFilters.add (new tessary_dsp::SVFilter<float>());

    passFilters.clear();
    passFilters.add (new tessary_dsp::SVFilter<float>());
    passFilters.add (new tessary_dsp::SVFilter<float>());

    using namespace TessaryParameters;
    indices.lowShelf = parameterGuard.indexOf (lowShelfToggleID);
    indices.highShelf = parameterGuard.indexOf (highShelfToggleID);
    const juce::String* gains[] = { &filter1GainID, &filter2GainID, &filter3GainID, &filter4GainID };
    const juce::String* qs[] = { &filter1QID, &filter2QID, &filter3QID, &filter4QID };
    const juce::String* cutoffs[] = { &filter1CutoffID, &filter2CutoffID, &filter3CutoffID, &filter4CutoffID };
    for (int band = 0; band < 4; ++band)
    {
        indices.gain[band] = parameterGuard.indexOf (*gains[band]);
        indices.q[band] = parameterGuard.indexOf (*qs[band]);
        indices.cutoff[band] = parameterGuard.indexOf (*cutoffs[band]);
    }
    indices.hpCutoff = parameterGuard.indexOf (hpCutoffID);
    indices.lpCutoff = parameterGuard.indexOf (lpCutoffID);
    indices.volume = parameterGuard.indexOf (volumeID);
}

TessaryFerroxAudioProcessor::~TessaryFerroxAudioProcessor()
{
    for (const auto& p : params.sliderParams)
        treeState.removeParameterListener (p.paramID, this);
    for (const auto& p : params.buttonParams)
        treeState.removeParameterListener (p.paramID, this);
}

juce::ValueTree TessaryFerroxAudioProcessor::createVariableTree()
{
    juce::ValueTree variables (variablesType);
    juce::ValueTree group ("Group");
    group.setProperty ("name", "Vars", nullptr);

    for (const auto* id : { "width", "height" })
    {
        juce::ValueTree parameter ("Parameter");
        parameter.setProperty (idProperty, id, nullptr);
        parameter.setProperty (valueProperty, 0.0, nullptr);
        group.appendChild (parameter, nullptr);
    }

    variables.appendChild (group, nullptr);
    return variables;
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout TessaryFerroxAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& p : params.sliderParams)
    {
        const auto range = TessaryParameters::rangeOf (p);
        const juce::ParameterID id (p.paramID, versionNumber);

        if (p.valueType != 0)
        {
            layout.add (std::make_unique<juce::AudioParameterFloat> (id, p.paramName, range, p.initial));
        }
        else
        {
            using Parameter = juce::AudioProcessorValueTreeState::Parameter;
            auto attributes = juce::AudioProcessorValueTreeStateParameterAttributes()
                                  .withLabel (p.paramName)
                                  .withStringFromValueFunction ([] (float v, int) { return valueToTextFunction (v); })
                                  .withValueFromStringFunction ([] (const juce::String& t) { return textToValueFunction (t); });
            layout.add (std::make_unique<Parameter> (id, p.paramName, range, p.initial, attributes));
        }
    }

    for (const auto& b : params.buttonParams)
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID (b.paramID, versionNumber), b.paramName, b.initial));

    return layout;
}

juce::String TessaryFerroxAudioProcessor::valueToTextFunction (float value)
{
    // Skewed ranges give values back a few ulps off (80 returns as 79.99999); truncating that
    // would print the wrong number, so float noise around a whole number counts as that number.
    const auto nearest = std::round (value);
    if (std::abs (value - nearest) <= std::max (1.0e-3f, std::abs (value) * 4.0e-7f))
        value = nearest;

    return juce::String ((int) value);
}

float TessaryFerroxAudioProcessor::textToValueFunction (const juce::String& text)
{
    auto chars = text.getCharPointer();
    return (float) juce::CharacterFunctions::readDoubleValue (chars);
}

//==============================================================================
const juce::String TessaryFerroxAudioProcessor::getName() const { return "Ferrox"; }
bool TessaryFerroxAudioProcessor::acceptsMidi() const { return false; }
bool TessaryFerroxAudioProcessor::producesMidi() const { return false; }
bool TessaryFerroxAudioProcessor::isMidiEffect() const { return false; }
double TessaryFerroxAudioProcessor::getTailLengthSeconds() const { return 0.0; }
int TessaryFerroxAudioProcessor::getNumPrograms() { return 1; }
int TessaryFerroxAudioProcessor::getCurrentProgram() { return 0; }
void TessaryFerroxAudioProcessor::setCurrentProgram (int) {}
const juce::String TessaryFerroxAudioProcessor::getProgramName (int) { return {}; }
void TessaryFerroxAudioProcessor::changeProgramName (int, const juce::String&) {}
void TessaryFerroxAudioProcessor::releaseResources() {}
void TessaryFerroxAudioProcessor::parameterChanged (const juce::String&, float) {}
bool TessaryFerroxAudioProcessor::hasEditor() const { return true; }

bool TessaryFerroxAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
void TessaryFerroxAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    spec = { sampleRate, (juce::uint32) samplesPerBlock, (juce::uint32) getTotalNumInputChannels() };

    for (auto* band : bandFilters)
    {
        band->prepare (spec);
        band->setFilterType (tessary_dsp::SVFilter<float>::kBell);
    }

    passFilters[0]->prepare (spec);
    passFilters[0]->setFilterType (tessary_dsp::SVFilter<float>::kHighPass);
    passFilters[1]->prepare (spec);
    passFilters[1]->setFilterType (tessary_dsp::SVFilter<float>::kLowPass);

    volumeModule.prepare (spec);
    volumeModule.setRampDurationSeconds (volumeRampSeconds);
    volumeIsCurrent = false;

    meterLevel.reset (sampleRate, 0.5);
    publishedMeterLevel.store (meterLevel.getCurrentValue(), std::memory_order_relaxed);

    updateParameters();
}

void TessaryFerroxAudioProcessor::setParameterFromAudioThread (int index, float normalisedValue) noexcept
{
    parameterGuard.arriveWithoutParameter (index, normalisedValue);
}

void TessaryFerroxAudioProcessor::stopMessageThreadWork() noexcept
{
    // The store is a Timer privately: only a C-style cast reaches its base. The timer started
    // in the store's constructor, a hundred milliseconds from its first call.
    ((juce::Timer&) treeState).stopTimer();
}

void TessaryFerroxAudioProcessor::updateParameters()
{
    updateParameters (~juce::uint32 {});
}

void TessaryFerroxAudioProcessor::updateParameters (juce::uint32 changed) noexcept
{
    // Only what moved: an automated knob then costs its own setter, not seventeen reads. The
    // setters skip an unchanged value anyway, so reading the rest would change nothing.
    using Filter = tessary_dsp::SVFilter<float>;
    auto& values = parameterGuard;
    const auto moved = [changed] (int index) { return ((changed >> index) & 1u) != 0; };

    if (moved (indices.lowShelf))
        bandFilters[0]->setFilterType (values.read (indices.lowShelf) != 0.0f ? Filter::kLowShelf : Filter::kBell);
    if (moved (indices.highShelf))
        bandFilters[3]->setFilterType (values.read (indices.highShelf) != 0.0f ? Filter::kHighShelf : Filter::kBell);

    for (int band = 0; band < 4; ++band)
    {
        if (moved (indices.gain[band]))
            bandFilters[band]->setGain (values.read (indices.gain[band]));
        if (moved (indices.q[band]))
            bandFilters[band]->setQ (values.read (indices.q[band]));
        if (moved (indices.cutoff[band]))
            bandFilters[band]->setCutoff (values.read (indices.cutoff[band]));
    }

    if (moved (indices.hpCutoff))
        passFilters[0]->setCutoff (values.read (indices.hpCutoff));
    if (moved (indices.lpCutoff))
        passFilters[1]->setCutoff (values.read (indices.lpCutoff));

    // An unchanged target would leave the ramp alone anyway; this only saves the power of ten.
    if (! moved (indices.volume) && volumeIsCurrent)
        return;
    const auto volumeDb = values.read (indices.volume);
    if (! volumeIsCurrent || volumeDb != lastVolumeDb)
    {
        volumeModule.setGainDecibels (volumeDb);
        lastVolumeDb = volumeDb;
        volumeIsCurrent = true;
    }
}

std::array<tessary_dsp::SVFilter<float>*, 6> TessaryFerroxAudioProcessor::chainInOrder() const noexcept
{
    // The cascade keeps its packed constants for one group of sections only: a longer chain
    // would work them out again every block.
    static_assert (std::tuple_size_v<decltype (chainInOrder())> <= tessary_dsp::SVFilterCascade::maxSectionsPerGroup);
    return { bandFilters[0], bandFilters[1], bandFilters[2], bandFilters[3], passFilters[0], passFilters[1] };
}

void TessaryFerroxAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    using tessary_dsp::SampleGuard;

    // Resonant sections decay into subnormal numbers after the signal stops, which costs
    // about a hundred cycles an operation.
    juce::ScopedNoDenormals noDenormals;

    // Every way a host, a wrapper or the window sets a parameter notifies its listeners, so
    // a block after none of them needs nothing new, and one after a change only what changed.
    if (const auto changed = parameterGuard.takeChanges())
        updateParameters (changed);

    juce::dsp::AudioBlock<float> block (buffer);

    // The cascade takes a NaN or infinite input sample as silence, so one bad sample from
    // upstream costs nothing but itself; with every section transparent the check below
    // silences it on the way out, which comes to the same.
    const auto chain = chainInOrder();
    const auto statesFinite = cascade.run (chain.data(), chain.size(), block);
    const auto anySectionActive = std::any_of (chain.begin(), chain.end(), [] (const auto* f) { return ! f->isTransparent(); });

    applyVolume (block, anySectionActive);

    // Finite input can still overflow inside resonant sections at full gain, or at the
    // volume. Whatever went wrong stays in this block: its bad samples are silenced and the
    // filters start afresh, as they would after a new prepare. The meter's peak of the first
    // channel comes from the same pass that checks it.
    const auto numSamples = buffer.getNumSamples();
    auto overflowed = ! statesFinite;
    auto peak = 0.0f;
    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
    {
        auto* samples = block.getChannelPointer (ch);
        const auto finite = ch == 0 ? SampleGuard::findMagnitude (samples, block.getNumSamples(), peak)
                                    : SampleGuard::allFinite (samples, block.getNumSamples());
        if (finite)
            continue;

        SampleGuard::silenceNonFinite (samples, block.getNumSamples());
        if (ch == 0)
            SampleGuard::findMagnitude (samples, block.getNumSamples(), peak);
        overflowed = true;
    }

    if (overflowed)
        for (auto* filter : chain)
            filter->reset();

    meterLevel.skip (numSamples);

    if (meterLevel.getCurrentValue() > (double) peak)
        meterLevel.setTargetValue (peak);
    else
        meterLevel.setCurrentAndTargetValue (peak);

    publishedMeterLevel.store (meterLevel.getCurrentValue(), std::memory_order_relaxed);
}

void TessaryFerroxAudioProcessor::applyVolume (const juce::dsp::AudioBlock<float>& block, bool sectionsWroteEverySample) noexcept
{
    if (volumeModule.isSmoothing())
    {
        juce::dsp::AudioBlock<float> inPlace (block);
        volumeModule.process (juce::dsp::ProcessContextReplacing<float> (inPlace));
        return;
    }

    // A settled ramp gives every sample the same gain, but Gain::process still fills a table
    // of it sample by sample and multiplies by the table: the same products, at more cost.
    // At unity the product is the sample itself, except that a subnormal sample becomes zero
    // under ScopedNoDenormals; a section flushes its outputs the same way when it writes them,
    // so when one ran there is nothing left to multiply.
    const auto gain = volumeModule.getGainLinear();
    if (gain == 1.0f && sectionsWroteEverySample)
        return;

    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
        juce::FloatVectorOperations::multiply (block.getChannelPointer (ch), gain, (int) block.getNumSamples());
}

//==============================================================================
void TessaryFerroxAudioProcessor::rememberWindowSize (int width, int height)
{
    const juce::ScopedLock lock (stateLock);
    variableTree.setProperty (widthProperty, width, nullptr);
    variableTree.setProperty (heightProperty, height, nullptr);
    windowWidth.store ((float) width);
    windowHeight.store ((float) height);
}

juce::Point<float> TessaryFerroxAudioProcessor::rememberedWindowSize() const
{
    // Both are written under the lock, so a restore on a host's thread never pairs its width
    // with the height before it.
    const juce::ScopedLock lock (stateLock);
    return { windowWidth.load(), windowHeight.load() };
}

void TessaryFerroxAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);
    if (variableTree.isValid() && ! variableTree.getParent().isValid())
        treeState.state.addChild (variableTree, -1, nullptr);

    // The store copies parameter values into its tree only on a timer; copyState() brings
    // the tree up to date first, so a host that saves right after a change loses nothing.
    auto state = treeState.copyState();
    keepLastGoodValues (state);
    juce::MemoryOutputStream stream (destData, false);
    state.writeToStream (stream);
}

void TessaryFerroxAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Unreadable data changes nothing at all, so the instance keeps working as it was.
    auto tree = tessary_utils::StateReader::read (data, sizeInBytes);
    if (! tree.isValid())
        return;

    sanitiseParameterValues (tree);

    const juce::ScopedLock lock (stateLock);
    variableTree = tree.getChildWithName (variablesType);
    if (variableTree.isValid())
    {
        windowWidth = readWindowSize (variableTree, widthProperty);
        windowHeight = readWindowSize (variableTree, heightProperty);
    }
    else
    {
        // A tree without our variables still loads; a fresh one keeps later sizes saved.
        variableTree = createVariableTree();
        windowWidth = windowHeight = 0.0f;
    }

    // The store writes its own rounding of each value back into the tree it takes.
    const auto saved = tree.createCopy();
    treeState.replaceState (tree);
    resetNonFiniteParameters();
    parameterGuard.acceptRestoredValues ([&saved] (const juce::String& parameterID) {
        const auto child = saved.getChildWithProperty (idProperty, parameterID);
        return child.hasType (paramType) && child.hasProperty (valueProperty) ? (float) child.getProperty (valueProperty)
                                                                              : std::numeric_limits<float>::quiet_NaN();
    });
}

void TessaryFerroxAudioProcessor::keepLastGoodValues (juce::ValueTree& state) const
{
    // The project keeps what plays: a value that arrived as NaN or infinity never reached the
    // sound, and a restored value plays as saved while the store holds it rounded.
    for (auto child : state)
    {
        if (! child.hasType (paramType))
            continue;

        const auto index = parameterGuard.indexOf (child.getProperty (idProperty).toString());
        if (index >= 0)
            child.setProperty (valueProperty, (double) parameterGuard.lastGoodValue (index), nullptr);
    }
}

void TessaryFerroxAudioProcessor::sanitiseParameterValues (juce::ValueTree& state) const
{
    // The value tree state looks every child up by its id as text, and turning a NaN number
    // into text is undefined behaviour inside JUCE. An id that is not text names nothing:
    // a parameter entry holding one is dropped (the parameter keeps its value), any other
    // child just loses the id.
    for (int i = state.getNumChildren(); --i >= 0;)
    {
        auto child = state.getChild (i);
        if (! child.hasProperty (idProperty) || child.getProperty (idProperty).isString())
            continue;

        if (child.hasType (paramType))
            state.removeChild (i, nullptr);
        else
            child.removeProperty (idProperty, nullptr);
    }

    for (auto child : state)
    {
        if (! child.hasType (paramType))
            continue;

        auto* parameter = treeState.getParameter (child.getProperty (idProperty).toString());
        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto fallback = (double) range.convertFrom0to1 (parameter->getDefaultValue());
        const auto& stored = child.getProperty (valueProperty);
        auto value = fallback;

        if (stored.isInt() || stored.isInt64() || stored.isDouble() || stored.isBool())
        {
            value = (double) stored;
        }
        else if (stored.isString())
        {
            const auto text = stored.toString().trim();
            if (text.isNotEmpty() && text.containsOnly ("0123456789+-.eE"))
                value = text.getDoubleValue();
        }

        if (! std::isfinite (value))
            value = fallback;

        value = juce::jlimit ((double) range.start, (double) range.end, value);

        if (! (stored.isDouble() && (double) stored == value))
            child.setProperty (valueProperty, value, nullptr);
    }
}

void TessaryFerroxAudioProcessor::resetNonFiniteParameters()
{
    for (auto* parameter : getParameters())
        if (! std::isfinite (parameter->getValue()))
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TessaryFerroxAudioProcessor();
}
