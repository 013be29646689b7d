#pragma once

namespace tessary_dsp
{
/** The terms a section's output mixes, in the order of SVFilter::getMixLevels. */
enum class MixTerm
{
    lowShelf,
    bell,
    highShelf,
    lowPass,
    highPass
};

constexpr size_t numMixTerms = 5;

/** Plain doubles, for code that runs one section on one channel at a time (SVFilter itself).
    The vector kernels of SVFilterCascade supply the same operations on their registers. */
struct ScalarOps
{
    using V = double;

    static V expand (double v) noexcept { return v; }
    static V add (V a, V b) noexcept { return a + b; }
    static V sub (V a, V b) noexcept { return a - b; }
    static V mul (V a, V b) noexcept { return a * b; }
    static V bit_and (V a, V b) noexcept { return fromBits (bitsOf (a) & bitsOf (b)); }
    static V bit_or (V a, V b) noexcept { return fromBits (bitsOf (a) | bitsOf (b)); }
    static V bit_xor (V a, V b) noexcept { return fromBits (bitsOf (a) ^ bitsOf (b)); }
    static V notEqual (V a, V b) noexcept { return fromBits (a != b ? ~(juce::uint64) 0 : 0); }

private:
    static juce::uint64 bitsOf (V v) noexcept
    {
        juce::uint64 bits;
        std::memcpy (&bits, &v, sizeof (bits));
        return bits;
    }

    static V fromBits (juce::uint64 bits) noexcept
    {
        V v;
        std::memcpy (&v, &bits, sizeof (v));
        return v;
    }
};

namespace svf
{
#include "SVFilterFormula.h"
} // namespace svf

/** Multi-mode zero-delay-feedback state-variable filter (trapezoidal integrators, pre-warped
    integrator gain). Coefficients and states are doubles whatever the sample type, so that a
    cascade of narrow-band sections keeps its precision; samples are widened on the way in and
    narrowed on the way out.

    A section that cannot change the signal (a bell or shelf at exactly 0 dB, a high-pass at
    exactly 20 Hz, a low-pass at exactly 20 kHz) is skipped outright and keeps its states.
*/
template <typename SampleType>
class SVFilter
{
public:
    enum FilterType
    {
        kLowShelf = 0,
        kHighPass,
        kBell,
        kLowPass,
        kHighShelf
    };

    SVFilter() = default;

    /** What turns a cutoff in Hz into the angular frequency the pre-warp uses: 6.28, not 2 pi,
        so every section sits 0.05 % below its nominal frequency. That is the sound as
        designed; plots and reference models take it from here. */
    static constexpr float radiansPerHertz = 6.28f;

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        _sampleRate = (float) spec.sampleRate;
        const auto fs = (double) _sampleRate;
        _twoOverT = 2.0 * fs;
        _halfT = (1.0 / fs) * 0.5;
        _maxWd = maxWdShare * juce::MathConstants<double>::pi * fs;
        _z1.assign (spec.numChannels, 0.0);
        _z2.assign (spec.numChannels, 0.0);
        _cutoffIsCurrent = false; // g depends on the sample rate
        settingsChanged();
    }

    /** Clears the integrator states of every channel, as a fresh prepare() would. */
    void reset() noexcept
    {
        std::fill (_z1.begin(), _z1.end(), 0.0);
        std::fill (_z2.begin(), _z2.end(), 0.0);
    }

    /** False when a state holds NaN or infinity: then every later output would be NaN. */
    bool hasFiniteState() const noexcept
    {
        for (size_t ch = 0; ch < _z1.size(); ++ch)
            if (! std::isfinite (_z1[ch]) || ! std::isfinite (_z2[ch]))
                return false;
        return true;
    }

    void setFilterType (FilterType type) noexcept
    {
        if (type == _filterType && _typeIsCurrent)
            return;

        _typeIsCurrent = true;
        _filterType = type;
        _lowShelfLevel = _bellLevel = _highShelfLevel = _lowPassLevel = _highPassLevel = 0.0f;

        switch (type)
        {
            case kLowShelf:  _lowShelfLevel = 1.0f; break;
            case kHighPass:  _highPassLevel = 1.0f; break;
            case kBell:      _bellLevel = 1.0f; break;
            case kLowPass:   _lowPassLevel = 1.0f; break;
            case kHighShelf: _highShelfLevel = 1.0f; break;
            default:         break;
        }
        settingsChanged();
    }

    void setGain (float gainDb) noexcept
    {
        // The power of ten is the costly part; an unchanged gain gives the same factor.
        if (gainDb == _gainDb && _gainIsCurrent)
            return;

        _gainFactor = (float) (std::pow (10.0, (double) gainDb * 0.05) - 1.0);
        _gainDb = gainDb;
        _gainIsCurrent = true;
        settingsChanged();
    }

    void setQ (float q) noexcept
    {
        // h is already what this Q gives with the current g: setCutoff keeps it so.
        if (q == _q && _qIsCurrent)
            return;

        _qIsCurrent = true;
        _q = q;
        _r = 1.0 - (double) q;
        _twoR = _r + _r;
        _h = 1.0 / (_g * _g + (_twoR * _g + 1.0));
        settingsChanged();
    }

    void setCutoff (float cutoff) noexcept
    {
        // The tangent is the costly part; the same cutoff at the same rate gives the same g.
        if (cutoff == _cutoff && _cutoffIsCurrent)
            return;

        _cutoff = cutoff;

        // Past the tangent's pole g turns negative and the section explodes. Only rates below
        // about 40 kHz can get there with our ranges; above that nothing is limited.
        auto wd = (double) (cutoff * radiansPerHertz);
        if (! (wd <= _maxWd))
            wd = _maxWd;

        const auto wa = std::tan (wd * _halfT) * _twoOverT;
        _g = wa * _halfT;
        _twoR = _r + _r;
        _h = 1.0 / (_g * _g + (_twoR * _g + 1.0));
        _cutoffIsCurrent = true;
        settingsChanged();
    }

    /** True when the current settings leave the signal untouched, so process() does nothing. */
    bool isTransparent() const noexcept
    {
        switch (_filterType)
        {
            case kHighPass: return _cutoff == 20.0f;
            case kLowPass:  return _cutoff == 20000.0f;
            default:        return _gainDb == 0.0f;
        }
    }

    template <typename ProcessContext>
    void process (const ProcessContext& context) noexcept
    {
        const auto& inputBlock = context.getInputBlock();
        auto& outputBlock = context.getOutputBlock();
        const auto numSamples = outputBlock.getNumSamples();

        if (context.isBypassed || isTransparent())
        {
            if (context.usesSeparateInputAndOutputBlocks())
                outputBlock.copyFrom (inputBlock);
            return;
        }

        // A block wider than the last spec has no states for its extra channels: pass them.
        const auto numChannels = juce::jmin (outputBlock.getNumChannels(), _z1.size());

        if (context.usesSeparateInputAndOutputBlocks())
            for (auto ch = numChannels; ch < outputBlock.getNumChannels(); ++ch)
                outputBlock.getSingleChannelBlock (ch).copyFrom (inputBlock.getSingleChannelBlock (ch));

        for (size_t ch = 0; ch < numChannels; ++ch)
            processChannel (inputBlock.getChannelPointer (ch), outputBlock.getChannelPointer (ch), numSamples, ch);
    }

    //==============================================================================
    /** The settings in force (Hz, dB, Q), as set: for checking what a host's values became. */
    float getCutoff() const noexcept { return _cutoff; }
    float getGainDb() const noexcept { return _gainDb; }
    float getQ() const noexcept { return _q; }

    /** The constants worked out from the settings (linear gain, g, 2R, h), which code that runs
        several sections together (SVFilterCascade) runs the same formula on. */
    float getGainFactor() const noexcept { return _gainFactor; }
    double getG() const noexcept { return _g; }
    double getTwoR() const noexcept { return _twoR; }
    double getH() const noexcept { return _h; }

    /** True once after every change of the settings (prepare, type, gain, Q, cutoff), and once
        after construction: the one SVFilterCascade that runs this filter block after block
        takes it to know when to work its constants out again. */
    bool takeSettingsChange() noexcept
    {
        // Read before written: the cascade asks every block, and the answer is mostly no.
        if (! _settingsChanged)
            return false;
        _settingsChanged = false;
        return true;
    }

    /** The mix levels, indexed by MixTerm. */
    std::array<float, numMixTerms> getMixLevels() const noexcept
    {
        std::array<float, numMixTerms> levels {};
        levels[(size_t) MixTerm::lowShelf] = _lowShelfLevel;
        levels[(size_t) MixTerm::bell] = _bellLevel;
        levels[(size_t) MixTerm::highShelf] = _highShelfLevel;
        levels[(size_t) MixTerm::lowPass] = _lowPassLevel;
        levels[(size_t) MixTerm::highPass] = _highPassLevel;
        return levels;
    }

    size_t getNumStateChannels() const noexcept { return _z1.size(); }
    double* getZ1() noexcept { return _z1.data(); }
    double* getZ2() noexcept { return _z2.data(); }

private:
    void settingsChanged() noexcept { _settingsChanged = true; }

    void processChannel (const SampleType* input, SampleType* output, size_t numSamples, size_t channel) noexcept
    {
        const svf::StepConstants<ScalarOps> constants { _g, _twoR, _h };
        const auto k = (double) _gainFactor, kTwoR = k * _twoR;
        std::array<double, numMixTerms> levels;
        const auto floatLevels = getMixLevels();
        std::copy (floatLevels.begin(), floatLevels.end(), levels.begin());
        double s1 = _z1[channel], s2 = _z2[channel];

        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto x = (double) input[i];
            svf::Terms<ScalarOps> terms;
            svf::step<ScalarOps, 1> (&constants, &x, &s1, &s2, &terms);
            output[i] = (SampleType) svf::mix<ScalarOps> (levels.data(), k, kTwoR, x, terms);
        }

        _z1[channel] = s1;
        _z2[channel] = s2;
    }

    // Share of the tangent's pole (pi/2) that the pre-warped angle may reach: tan stays near 12.7.
    static constexpr double maxWdShare = 0.95;

    float _sampleRate = 44100.0f;
    float _q = 0.1f;
    float _cutoff = 1000.0f;
    float _gainFactor = 0.0f;
    float _gainDb = 0.0f;
    double _g = 0.0;
    double _r = 1.0 - 0.1;
    double _twoR = 1.8;
    double _h = 1.0;
    FilterType _filterType = kLowPass;
    std::vector<double> _z1;
    std::vector<double> _z2;
    float _lowShelfLevel = 0.0f;
    float _bellLevel = 0.0f;
    float _highShelfLevel = 0.0f;
    float _lowPassLevel = 0.0f;
    float _highPassLevel = 0.0f;
    double _twoOverT = 2.0 * 44100.0;
    double _halfT = (1.0 / 44100.0) * 0.5;
    double _maxWd = maxWdShare * juce::MathConstants<double>::pi * 44100.0;
    bool _cutoffIsCurrent = false;
    bool _qIsCurrent = false; // the initial 2R is not the one setQ (0.1f) gives
    bool _typeIsCurrent = false; // the initial levels are those of no type
    bool _gainIsCurrent = true; // the initial factor 0 is the one 0 dB gives
    bool _settingsChanged = true;
};

} // namespace tessary_dsp
