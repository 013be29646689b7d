/*
 * Writes a float buffer to `file` by staging it. PendingFiles reserves a temporary for the target.
 * A DescriptorStream on that temporary feeds an AudioOutput built with a default OutputFormat and
 * the buffer's channel count, length and rate. The file is put in place only when commit runs,
 * after finish succeeds and the output has been destroyed. Any failing step returns its error
 * early, so commit is never reached.
 */
#include "FloatWav.h"
#include "AudioOutput.h"
#include "DescriptorStream.h"

namespace ferrox_render
{
Error writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, Existing existing)
{
    PendingFiles files;
    juce::File temporary;
    if (auto error = files.add (file.getFullPathName(), existing, temporary); error.failed())
        return error;

    OutputFormat format;
    std::unique_ptr<AudioOutput> output;
    Error error;
    auto stream = DescriptorStream::openFile (temporary, file.getFullPathName(), error);
    if (error.failed())
        return error;
    if (error = AudioOutput::create (std::move (stream), true, format, audio.getNumChannels(), sampleRate, audio.getNumSamples(), {}, output);
        error.failed())
        return error;
    if (auto error = output->write (audio.getArrayOfReadPointers(), audio.getNumSamples()); error.failed())
        return error;
    juce::StringArray nothingToCarry;
    if (auto error = output->finish ({}, nothingToCarry); error.failed())
        return error;
    output.reset();
    return files.commit();
}
} // namespace ferrox_render
