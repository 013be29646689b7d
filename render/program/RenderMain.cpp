// ferrox-render: the equaliser without a host. `ferrox-render --help` says how to use it.
#include "Batch.h"
#include "CommandLine.h"
#include "Console.h"
#include "DemoSignal.h"
#include "FileRender.h"
#include "Report.h"
#include "Names.h"

#include <fcntl.h>
#include <iostream>
#include <unistd.h>

using namespace ferrox_render::cli;
using ferrox_render::Error;

namespace
{
/** Which of standard input, output and error the caller closed (`<&-`, `>&-`). Each is opened
    on /dev/null at once: a closed descriptor would otherwise be the next file opened, so that
    audio meant for standard output went into a file of ours, or a closed standard input read
    back the output being written, for ever. */
std::array<bool, 3> reopenClosedStandardDescriptors()
{
    std::array<bool, 3> closed {};
    for (int fd = 0; fd < 3; ++fd)
    {
        if (::fcntl (fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        closed[(size_t) fd] = true;
        const auto placeholder = ::open ("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (placeholder >= 0 && placeholder != fd)
        {
            ::dup2 (placeholder, fd);
            ::close (placeholder);
        }
    }
    return closed;
}

} // namespace

int main (int argc, char** argv)
{
    const auto closed = reopenClosedStandardDescriptors();
    // Messages show each name as the system holds it, UTF-8 or not. The buffers live as long
    // as the streams, which are flushed after main returns.
    std::cerr.rdbuf (new ferrox_render::NameBytesBuffer (std::cerr.rdbuf()));
    std::cout.rdbuf (new ferrox_render::NameBytesBuffer (std::cout.rdbuf()));
    juce::ScopedJuceInitialiser_GUI juce;
    ferrox_render::PendingFiles::removeTemporariesOnSignals();

    Settings s;
    if (auto error = parse (argc, argv, s); error.failed())
        return fail (error.message);
    if (s.help)
    {
        std::cout << usageText();
        return 0;
    }
    if (s.version)
    {
        std::cout << "ferrox-render " << FERROX_VERSION << "\n";
        return 0;
    }
    if (auto error = checkCombination (s); error.failed())
        return fail (error.message);
    if (s.demoFile.isNotEmpty())
        return writeDemo (s);

    const auto batch = s.outDir.isNotEmpty();
    const auto withFiles = s.positional.size() == 2 && ! batch;
    if (! batch)
        if (auto error = checkNothingIsReplacedByMistake (filesOf (s), s); error.failed())
            return fail (error.message);
    if (s.reportFile == "-" && closed[STDOUT_FILENO])
        return fail ("--report is '-', but standard output is closed");
    if (s.reportFile == "-")
        info = &std::cerr; // standard output carries the report

    TessaryFerroxAudioProcessor processor;
    if (auto error = applySettings (s, processor); error.failed())
        return fail (error.message);

    // Taken once, before any worker starts: a processor is not to be asked from several threads.
    juce::MemoryBlock settings;
    processor.getStateInformation (settings);
    if (batch)
        return runBatch (settings, s);

    ferrox_render::PendingFiles files;
    Extras extras;
    if (auto error = extras.plan (s, files); error.failed())
        return fail (error.message);
    Report report;
    if (auto error = report.plan (s, { { withFiles ? s.positional[0] : juce::String(), withFiles ? s.positional[1] : juce::String() } }); error.failed())
        return fail (error.message);
    auto sampleRate = s.responseRate > 0.0 ? s.responseRate : 48000.0;
    auto rendered = false;
    if (withFiles)
    {
        const auto& in = s.positional[0];
        const auto& out = s.positional[1];
        if (in == "-" && closed[STDIN_FILENO])
            return fail ("IN is '-', but standard input is closed");
        if (out == "-" && closed[STDOUT_FILENO])
            return fail ("OUT is '-', but standard output is closed");
        if (out == "-")
            info = &std::cerr;
        ferrox_render::RenderReport made;
        Error error;
        auto outcome = Outcome::ok;
        juce::String note;
        if (s.skipExisting && out != "-" && ferrox_render::PendingFiles::isThere (out))
        {
            outcome = Outcome::skipped;
            note = "OUT " + out + " is already there (-n)";
            // The side outputs still to write are drawn at IN's rate.
            std::unique_ptr<ferrox_render::AudioInput> input;
            if (! extras.written().isEmpty())
                if (error = ferrox_render::AudioInput::open (in, input); ! error.failed())
                    sampleRate = input->sampleRate();
        }
        else
        {
            error = renderFile (settings, in, out, s, s.existing(), files, true, sampleRate, made);
            rendered = true;
        }
        if (! error.failed())
            error = extras.write (processor, sampleRate);
        if (! error.failed())
            error = files.commit();
        // Under -n, OUT placed by another run while this one rendered it is the work done.
        if (error.kind == Error::Kind::exists && s.skipExisting && out != "-" && ferrox_render::PendingFiles::isThere (out))
        {
            files.abandon();
            error = Error::ok();
            outcome = Outcome::skipped;
            rendered = false;
            note = "OUT " + out + " was placed by another run while this one rendered it (-n)";
        }
        if (error.failed())
            outcome = Outcome::failed;
        report.finish (0, reportLine (in, out, outcome, error.failed() ? error.message : note, made));
        if (auto reported = report.write(); reported.failed() && ! error.failed())
            error = reported;
        if (error.failed())
            return fail (error.message);
        if (outcome == Outcome::skipped)
            *info << "skipped: " << note << "\n";
    }
    else
    {
        if (auto error = extras.write (processor, sampleRate); error.failed())
            return fail (error.message);
        if (auto error = files.commit(); error.failed())
            return fail (error.message);
    }

    if (rendered)
        *info << "rendered " << s.positional[1] << "\n";
    for (const auto& path : extras.written())
        *info << "wrote " << path << "\n";
    for (const auto& path : extras.skipped())
        *info << "skipped: " << path << " is already there (-n)\n";
    return 0;
}
