#pragma once

#include <PluginProcessor.h>

namespace ferrox_render
{
struct Response
{
    double sampleRate = 48000.0;
    std::vector<double> frequencies; // Hz, one per FFT bin from 1 up, at most 0.73 Hz apart
    std::vector<double> decibels;
};

/** The magnitude response of the processor's current settings, measured by running an
    impulse through a copy of it (the processor itself is left as it was). */
Response measureResponse (TessaryFerroxAudioProcessor& processor, double sampleRate);

/** A log-frequency plot from 20 Hz to 20 kHz (to Nyquist below 40 kHz) with a dB grid, at most
    ±48 dB, and each active band below its end marked. */
juce::Image drawResponse (const Response& response, TessaryFerroxAudioProcessor& settings, int width, int height);

/** The response as a table in UTF-8 CSV: a header, then frequency (Hz) and magnitude (dB) a row. */
juce::MemoryBlock responseCsv (const Response& response);
} // namespace ferrox_render
