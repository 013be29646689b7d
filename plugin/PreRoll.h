#pragma once

#include "PluginProcessor.h"

namespace TessaryOffline
{
/** Prepares the processor for numChannels in and out at sampleRate, in blocks of at most
    blockSize frames, and runs silence through it until its fade-in from silence is over.

    A host inserting the plug-in into live audio wants that fade-in; a client that plays a
    file from its start (the renderer, the LADSPA plug-in in SoX or ffmpeg) does not: after
    this, the first sample comes out at full level and every later one is what the settings
    make of it, whatever the client's block sizes. Allocates: call it where the client
    prepares, never from its audio callback. */
void prepareAndPreRoll (TessaryFerroxAudioProcessor& processor, int numChannels, double sampleRate, int blockSize);

/** Runs silence through a prepared processor until a volume ramp begun now is over, in blocks
    of `silence`'s length, which it overwrites. Filters fed silence from silence stay silent, so
    after this the processor plays as if its settings had been there before the prepare: for
    a client that sets them between its prepare and its first block (lv2file). Allocates
    nothing and calls nothing of the system: safe in an audio callback. */
void preRoll (TessaryFerroxAudioProcessor& processor, juce::AudioBuffer<float>& silence) noexcept;
} // namespace TessaryOffline
