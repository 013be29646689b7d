namespace tessary_dsp
{
namespace
{
constexpr uint32_t exponentBits = 0x7f800000u;

inline uint32_t bitsOf (float sample) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &sample, sizeof (bits));
    return bits;
}
} // namespace

bool SampleGuard::allFinite (const float* samples, size_t numSamples) noexcept
{
    jassert (samples != nullptr || numSamples == 0);

    // An all-ones exponent (NaN or infinity) carries into the top bit when the exponent's
    // lowest bit is added; anything else stays below it. Branch-free, so it vectorises.
    uint32_t carries = 0;
    for (size_t i = 0; i < numSamples; ++i)
        carries |= (bitsOf (samples[i]) & exponentBits) + 0x00800000u;

    return (carries & 0x80000000u) == 0;
}

bool SampleGuard::findMagnitude (const float* samples, size_t numSamples, float& magnitude) noexcept
{
    jassert (samples != nullptr || numSamples == 0);

    // Without the sign, finite floats order like their bit patterns, and NaN and infinity
    // above all of them: one integer maximum gives both the peak and the check.
    int32_t largest = 0;
    for (size_t i = 0; i < numSamples; ++i)
        largest = std::max (largest, (int32_t) (bitsOf (samples[i]) & 0x7fffffffu));

    std::memcpy (&magnitude, &largest, sizeof (magnitude));
    return (uint32_t) largest < exponentBits;
}

size_t SampleGuard::silenceNonFinite (float* samples, size_t numSamples) noexcept
{
    if (allFinite (samples, numSamples))
        return 0;

    size_t replaced = 0;
    for (size_t i = 0; i < numSamples; ++i)
    {
        if ((bitsOf (samples[i]) & exponentBits) == exponentBits)
        {
            samples[i] = 0.0f;
            ++replaced;
        }
    }
    return replaced;
}

size_t SampleGuard::silenceNonFinite (const juce::dsp::AudioBlock<float>& block) noexcept
{
    size_t replaced = 0;
    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
        replaced += silenceNonFinite (block.getChannelPointer (ch), block.getNumSamples());
    return replaced;
}

} // namespace tessary_dsp
