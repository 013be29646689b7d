#include "ResponsePlot.h"
#include "Render.h"

#include <complex>
#include <map>

namespace ferrox_render
{
namespace
{
// 65536 points at 48 kHz and below: long enough for a 30 Hz band at the highest Q (0.95, the
// least damping) to ring out, with bins 0.73 Hz apart. Above it the impulse grows with the rate,
// so that the bins stay as close and as long a ring is heard: with a fixed length, at 768 kHz a
// 30 Hz band fell between bins 11.7 Hz apart and its peak read 0.75 dB low.
constexpr int fftOrderAt48k = 16;

int fftOrderAt (double sampleRate)
{
    auto order = fftOrderAt48k;
    while (sampleRate > 48000.0 * (1 << (order - fftOrderAt48k)))
        ++order;
    return order;
}

float plain (TessaryFerroxAudioProcessor& p, const char* id) { return p.treeState.getRawParameterValue (id)->load(); }

namespace ids = TessaryParameters;
const juce::String* const cutoffIds[] = { &ids::filter1CutoffID, &ids::filter2CutoffID, &ids::filter3CutoffID, &ids::filter4CutoffID, &ids::hpCutoffID, &ids::lpCutoffID };

/** The magnitude of a response of `length` samples at a frequency given as a fraction of the
    rate, summed directly (in doubles) rather than read from the nearest bin. */
double magnitudeAt (const float* response, int length, double cyclesPerSample)
{
    std::complex<double> sum;
    for (int n = 0; n < length; ++n)
        sum += (double) response[n] * std::polar (1.0, -juce::MathConstants<double>::twoPi * cyclesPerSample * n);
    return std::abs (sum);
}
} // namespace

Response measureResponse (TessaryFerroxAudioProcessor& processor, double sampleRate)
{
    TessaryFerroxAudioProcessor copy;
    copySettings (processor, copy);

    const auto fftOrder = fftOrderAt (sampleRate);
    const auto size = 1 << fftOrder;
    juce::AudioBuffer<float> impulse (1, size);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    render (copy, impulse, sampleRate, 512);

    juce::dsp::FFT fft (fftOrder);
    std::vector<float> data ((size_t) size * 2, 0.0f);
    std::copy (impulse.getReadPointer (0), impulse.getReadPointer (0) + size, data.begin());
    fft.performFrequencyOnlyForwardTransform (data.data());

    std::map<double, double> rows;
    for (int bin = 1; bin <= size / 2; ++bin)
        rows[bin * sampleRate / size] = juce::Decibels::gainToDecibels ((double) data[(size_t) bin], -200.0);
    // A band at the highest Q is narrower than the bins near 30 Hz are apart (its peak fell
    // between two, 0.12 dB low at 44.1 kHz): each filter's own frequency has a row of its own,
    // the same impulse's response there.
    for (const auto* id : cutoffIds)
        if (const auto hz = (double) plain (copy, id->toRawUTF8()); hz < sampleRate / 2.0)
            rows[hz] = juce::Decibels::gainToDecibels (magnitudeAt (impulse.getReadPointer (0), size, hz / sampleRate), -200.0);

    Response r;
    r.sampleRate = sampleRate;
    for (const auto& [hz, db] : rows)
    {
        r.frequencies.push_back (hz);
        r.decibels.push_back (db);
    }
    return r;
}

juce::Image drawResponse (const Response& response, TessaryFerroxAudioProcessor& settings, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff15151a));

    const auto plot = juce::Rectangle<float> (60.0f, 20.0f, (float) width - 80.0f, (float) height - 60.0f);
    // The axis ends at 20 kHz or at Nyquist, below which a file holds nothing. The scale follows
    // the curve within it, but no further than ±48 dB: a pass filter's null (a −200 dB floor at
    // Nyquist) would squash every band's few dB into a flat line.
    const auto top = std::min (20000.0, response.sampleRate / 2.0);
    auto peak = 0.0;
    for (size_t i = 0; i < response.frequencies.size(); ++i)
        if (response.frequencies[i] >= 20.0 && response.frequencies[i] <= top)
            peak = std::max (peak, std::abs (response.decibels[i]));
    const auto range = juce::jlimit (18.0, 48.0, std::ceil ((peak + 3.0) / 6.0) * 6.0);

    const auto xOf = [&] (double hz) { return plot.getX() + plot.getWidth() * (float) (std::log (hz / 20.0) / std::log (top / 20.0)); };
    const auto yOf = [&] (double db) { return plot.getCentreY() - plot.getHeight() * 0.5f * (float) (juce::jlimit (-range, range, db) / range); };
    const auto label = [] (double hz) {
        if (hz < 1000.0)
            return juce::String (hz);
        return juce::String (hz / 1000.0, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + "k";
    };

    g.setFont (13.0f);
    for (const auto hz : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        // A line too near the end would print its label over the end's.
        if (hz < top * 0.8 || hz == top)
        {
            g.setColour (juce::Colour (0xff2e2e38));
            g.drawVerticalLine ((int) xOf (hz), plot.getY(), plot.getBottom());
            g.setColour (juce::Colour (0xffa0a0b0));
            g.drawText (label (hz), (int) xOf (hz) - 30, (int) plot.getBottom() + 6, 60, 16, juce::Justification::centred);
        }
    }
    if (top < 20000.0)
    {
        g.setColour (juce::Colour (0xffa0a0b0));
        g.drawText (label (top), (int) xOf (top) - 30, (int) plot.getBottom() + 6, 60, 16, juce::Justification::centred);
    }
    for (auto db = -range; db <= range; db += 6.0)
    {
        g.setColour (db == 0.0 ? juce::Colour (0xff50505e) : juce::Colour (0xff2e2e38));
        g.drawHorizontalLine ((int) yOf (db), plot.getX(), plot.getRight());
        g.setColour (juce::Colour (0xffa0a0b0));
        g.drawText (juce::String ((int) db) + " dB", 0, (int) yOf (db) - 8, 54, 16, juce::Justification::centredRight);
    }

    // Where each active section sits, so a setting can be read off the curve.
    const struct
    {
        const char* label;
        const char* gain;
        const char* cutoff;
    } bands[] = {
        { "1", "filter1GainID", "filter1CutoffID" },
        { "2", "filter2GainID", "filter2CutoffID" },
        { "3", "filter3GainID", "filter3CutoffID" },
        { "4", "filter4GainID", "filter4CutoffID" },
        { "HP", nullptr, "hpCutoffID" },
        { "LP", nullptr, "lpCutoffID" },
    };
    for (const auto& b : bands)
    {
        const auto cutoff = (double) plain (settings, b.cutoff);
        const auto active = b.gain != nullptr ? plain (settings, b.gain) != 0.0f
                                              : (juce::String (b.label) == "HP" ? cutoff != 20.0 : cutoff != 20000.0);
        const auto hz = cutoff * (double) tessary_dsp::SVFilter<float>::radiansPerHertz / juce::MathConstants<double>::twoPi;
        if (! active || hz > top)
            continue;
        const auto x = xOf (hz);
        g.setColour (juce::Colour (0x80e0a040));
        g.drawVerticalLine ((int) x, plot.getY(), plot.getBottom());
        g.setColour (juce::Colour (0xffe0a040));
        g.drawText (b.label, (int) x - 20, (int) plot.getY(), 40, 16, juce::Justification::centred);
    }

    juce::Path curve;
    auto started = false;
    for (size_t i = 0; i < response.frequencies.size(); ++i)
    {
        const auto hz = response.frequencies[i];
        if (hz < 20.0 || hz > top)
            continue;
        const juce::Point<float> p (xOf (hz), yOf (response.decibels[i]));
        started ? curve.lineTo (p) : curve.startNewSubPath (p);
        started = true;
    }
    g.setColour (juce::Colour (0xff6ad0ff));
    g.strokePath (curve, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved));

    g.setColour (juce::Colour (0xff50505e));
    g.drawRect (plot);
    return image;
}

juce::MemoryBlock responseCsv (const Response& response)
{
    // Into a stream that grows by doubling: a String appended to row by row reallocates for
    // each row, which took seconds for the table's 20,000 rows.
    juce::MemoryOutputStream csv;
    csv << "frequency_hz,magnitude_db\n";
    for (size_t i = 0; i < response.frequencies.size(); ++i)
        csv << juce::String (response.frequencies[i], 3) << "," << juce::String (response.decibels[i], 4) << "\n";
    return csv.getMemoryBlock();
}
} // namespace ferrox_render
