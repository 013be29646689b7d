#pragma once

#include <juce_core/juce_core.h>

namespace ferrox_render
{
/** Float to integer samples: TPDF dither below 24 bits where rounding is needed, round to
    nearest, clip and count. */
class Quantiser
{
public:
    explicit Quantiser (int wordBits) : bits (wordBits), scale (std::ldexp (1.0, wordBits - 1)), dither (wordBits < 24) {}

    int32_t operator() (float sample, juce::int64& clipped) noexcept
    {
        auto v = (double) sample * scale;
        // Only a sample that needs rounding is dithered: one already on the grid (a 16-bit
        // input passed through flat, digital silence) keeps its exact value.
        if (dither && v != std::floor (v))
            v += nextUniform() - nextUniform(); // triangular, one step either way
        v = std::floor (v + 0.5);
        if (v > scale - 1.0)
        {
            ++clipped;
            v = scale - 1.0;
        }
        else if (v < -scale)
        {
            ++clipped;
            v = -scale;
        }
        return (int32_t) v;
    }

    const int bits;

private:
    double nextUniform() noexcept
    {
        // xorshift: the same input gives the same file.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (double) (state >> 11) * (1.0 / 9007199254740992.0);
    }

    const double scale;
    const bool dither;
    uint64_t state = 0x2545F4914F6CDD1Dull;
};
} // namespace ferrox_render
