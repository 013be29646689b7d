/*
 * Carries one render from the opened input to a written OUT, and writes the side outputs that
 * describe the setting. applySettings prepares a processor from --state and --set. The state saved
 * from that processor is what renderFile receives, and each render builds a fresh processor from
 * it. Extras::plan registers the side outputs with PendingFiles before any work; Extras::write
 * runs afterwards with the rate renderFile reported. File outputs are written to temporaries that
 * PendingFiles hands out, while audio sent to standard output is not.
 */
#include "FileRender.h"
#include "Console.h"
#include "DescriptorStream.h"
#include "NamedInputs.h"
#include "ParameterText.h"
#include "Progress.h"
#include "ResponsePlot.h"

#include <iostream>
#include <unistd.h>

namespace ferrox_render::cli
{
using Kind = Error::Kind;

// The state is loaded before the --set values, so each --set overrides what the state held. The
// first bad --set returns its error and leaves the earlier ones applied.
Error applySettings (const Settings& s, TessaryFerroxAudioProcessor& processor)
{
    if (s.stateFile.isNotEmpty())
    {
        juce::MemoryBlock state;
        if (auto error = readState (s.stateFile, state); error.failed())
            return error;
        processor.setStateInformation (state.getData(), (int) state.getSize());
    }

    for (const auto& set : s.sets)
    {
        // The split is at the first '=', so "ID=a=b" gives the value "a=b", and "ID=" passes an
        // empty value on.
        if (! set.containsChar ('='))
            return Error::make (Kind::usage, "--set takes ID=VALUE, not '" + set + "'");
        if (auto error = ferrox_render::setParameter (processor, set.upToFirstOccurrenceOf ("=", false, false),
                                                      set.fromFirstOccurrenceOf ("=", false, false));
            error.failed())
            return error;
    }
    return Error::ok();
}

// Opens the input first, so its rate, container and length can choose and check the output format
// before anything is created. Warnings about cut-short input, non-finite samples and clipping go
// to standard error even when the render or finish failed; the metadata note and the peak warning
// only go out on success.
Error renderFile (const juce::MemoryBlock& settings, const juce::String& in, const juce::String& out, const Settings& s, ferrox_render::Existing existing,
                  ferrox_render::PendingFiles& files, bool showProgress, double& sampleRate, ferrox_render::RenderReport& report,
                  const std::function<Error()>& beforeWriting)
{
    std::unique_ptr<ferrox_render::AudioInput> input;
    if (auto error = ferrox_render::AudioInput::open (in, input); error.failed())
        return error;
    juce::String cutShort;
    // The wrapper reports through cutShort when the input ends early; a non-empty message becomes
    // the warning after the render.
    if (s.ignoreLength)
        input = ferrox_render::ignoringDeclaredLength (std::move (input), cutShort);
    sampleRate = input->sampleRate();

    const auto batch = s.outDir.isNotEmpty();
    ferrox_render::OutputFormat format;
    // Only in a batch is the input's own container passed on as a fallback for the output type.
    if (auto error = ferrox_render::OutputFormat::forRender (out, s.type, batch ? std::optional (input->container()) : std::nullopt, s.bits, format);
        error.failed())
        return error;
    // The check runs before OUT is opened, and only when the input states its length
    // (expectedFrames >= 0).
    if (format.container == ferrox_render::Container::aiff && input->expectedFrames() >= 0
        && ! ferrox_render::OutputFormat::aiffHolds (format.dataBytes (input->expectedFrames(), input->numChannels())))
        return Error::make (Kind::usage, out + ": AIFF holds at most 4 GiB of audio, and " + input->name() + " renders to more: write WAV, which becomes RF64 past 4 GiB, or FLAC");

    std::unique_ptr<ferrox_render::DescriptorStream> stream;
    const auto toPipe = out == "-";
    // Audio for "-" goes straight to standard output, with no temporary and no beforeWriting.
    if (toPipe)
    {
        stream = std::make_unique<ferrox_render::DescriptorStream> (STDOUT_FILENO, "standard output", false);
    }
    else
    {
        // beforeWriting runs before files.add, so a failure there leaves nothing registered for
        // OUT.
        if (beforeWriting)
            if (auto error = beforeWriting(); error.failed())
                return error;
        juce::File temporary;
        if (auto error = files.add (out, existing, temporary); error.failed())
            return error;
        Error error;
        stream = ferrox_render::DescriptorStream::openFile (temporary, out, error);
        if (error.failed())
            return error;
    }

    // What the input holds around its audio goes with it, as far as the output's container can
    // hold it; chunks after the audio are known only at its end.
    const auto carried = [&] (juce::StringArray& notCarried) {
        // With --no-metadata an empty Metadata is passed, both at creation and at finish.
        return s.noMetadata ? ferrox_render::Metadata() : input->metadata().carriedInto (format.container, input->numChannels(), notCarried);
    };
    juce::StringArray notCarried;
    std::unique_ptr<ferrox_render::AudioOutput> output;
    if (auto error = ferrox_render::AudioOutput::create (std::move (stream), ! toPipe, format, input->numChannels(), input->sampleRate(),
                                                         input->expectedFrames(), carried (notCarried), output);
        error.failed())
        return error;

    // A processor of its own renders, so the settings saved or plotted afterwards are exactly
    // the ones given, and batch workers share nothing but the saved settings.
    TessaryFerroxAudioProcessor renderer;
    renderer.setStateInformation (settings.getData(), (int) settings.getSize());

    const auto expected = input->expectedFrames();
    Progress progress (expected, input->sampleRate(), showProgress);
    auto error = ferrox_render::renderStream (renderer, *input, *output, s.blockSize, report, [&] (juce::int64 done) { progress (done); });
    if (! error.failed())
    {
        // The list is cleared and filled again so the note reflects only the final metadata,
        // including chunks found after the audio.
        notCarried.clear();
        error = output->finish (carried (notCarried), notCarried);
    }
    if (! error.failed() && ! notCarried.isEmpty())
        std::cerr << "ferrox-render: note: " << (toPipe ? juce::String ("standard output") : out) << " cannot carry what " << input->name() << " holds around its audio: "
                  << notCarried.joinIntoString (", ") << " (--no-metadata leaves all of it out, without this note)\n";

    if (cutShort.isNotEmpty())
        std::cerr << "ferrox-render: warning: " << cutShort << "; rendered the " << report.frames << " frames it holds (--ignore-length)\n";
    if (report.nonFiniteInputSamples > 0)
        std::cerr << "ferrox-render: " << input->name() << " held " << report.nonFiniteInputSamples
                  << " samples that were not finite (NaN or infinity); they were rendered as silence\n";
    if (report.clippedSamples > 0)
        std::cerr << "ferrox-render: " << report.clippedSamples << " samples clipped at full scale in " << out << "\n";
    // A peak above 1.0 means the float output exceeds full scale; a peak of 2.0, for example, is
    // reported as +6.0 dBFS.
    if (! error.failed() && report.peak > 1.0f)
        std::cerr << "ferrox-render: " << out << " peaks at +" << juce::String (juce::Decibels::gainToDecibels (report.peak), 1)
                  << " dBFS, above full scale: a player or a conversion to integer samples will clip it (lower volumeID)\n";
    return error;
}

// Registers each side output that was asked for with files, in the order state, plot, csv. With
// -n, one that is already there goes to skippedPaths and gets no path, so write leaves it alone.
// The first failing add returns and leaves the earlier ones registered.
Error Extras::plan (const Settings& s, ferrox_render::PendingFiles& files)
{
    for (auto [given, path, temporary] : { std::tuple { &s.saveStateFile, &statePath, &state },
                                           { &s.plotFile, &plotPath, &plot },
                                           { &s.csvFile, &csvPath, &csv } })
    {
        if (given->isEmpty())
            continue;
        if (s.skipExisting && ferrox_render::PendingFiles::isThere (*given))
        {
            skippedPaths.add (*given);
            continue;
        }
        *path = *given;
        if (auto error = files.add (*path, s.existing(), *temporary); error.failed())
            return error;
    }
    return Error::ok();
}

// Writes the state first, then measures the response once and uses it for both the PNG and the
// CSV, each written to the temporary that plan obtained for it.
Error Extras::write (TessaryFerroxAudioProcessor& processor, double sampleRate) const
{
    if (statePath.isNotEmpty())
    {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        if (auto error = ferrox_render::writeWholeFile (state, statePath, saved.getData(), saved.getSize()); error.failed())
            return error;
    }
    // No response is measured when neither the plot nor the table was planned.
    if (plotPath.isEmpty() && csvPath.isEmpty())
        return Error::ok();

    const auto response = ferrox_render::measureResponse (processor, sampleRate);
    if (plotPath.isNotEmpty())
    {
        juce::MemoryOutputStream png;
        // The picture is 1200 by 600 pixels.
        juce::PNGImageFormat().writeImageToStream (ferrox_render::drawResponse (response, processor, 1200, 600), png);
        if (auto error = ferrox_render::writeWholeFile (plot, plotPath, png.getData(), png.getDataSize()); error.failed())
            return error;
    }
    if (csvPath.isNotEmpty())
    {
        const auto table = ferrox_render::responseCsv (response);
        if (auto error = ferrox_render::writeWholeFile (csv, csvPath, table.getData(), table.getSize()); error.failed())
            return error;
    }
    return Error::ok();
}

// Lists the paths plan kept, in the order state, plot, csv; skipped ones are not among them.
juce::StringArray Extras::written() const
{
    juce::StringArray paths;
    for (const auto* path : { &statePath, &plotPath, &csvPath })
        if (path->isNotEmpty())
            paths.add (*path);
    return paths;
}

} // namespace ferrox_render::cli
