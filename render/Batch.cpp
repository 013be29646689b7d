/*
 * Renders many input files into one folder on several threads. runBatch gathers the inputs from
 * the command line and from newline- or NUL-separated lists, and gives each a job with its output
 * path and any usage error found up front. It refuses the whole call when an output would land on
 * the state file, the report, or an input without --replace-inputs. Workers then take jobs through
 * a shared atomic counter, render and commit each one, and the folder is made once by the first
 * render that opens its input. The report lines are written in input order after every worker has
 * joined, and the exit status is 1 when any job failed.
 */
#include "Batch.h"
#include "Console.h"
#include "FileIdentity.h"
#include "FileRender.h"
#include "NamedInputs.h"
#include "Report.h"

#include <iostream>
#include <mutex>
#include <set>
#include <thread>

namespace ferrox_render::cli
{
using Kind = Error::Kind;

namespace
{
/** Makes the batch's folder as mkdir -p would, the folders on the way too, naming what is in
    the way when it cannot. */
Error makeFolder (const juce::File& dir)
{
    if (dir.isDirectory())
        return Error::ok();
    // Walks up from the folder until the root, where a file is its own parent. Any ancestor that
    // exists as a file would make createDirectory fail with a less telling message, so it is named
    // instead.
    for (auto above = dir; above != above.getParentDirectory(); above = above.getParentDirectory())
        if (above.exists() && ! above.isDirectory())
            return Error::make (Kind::io, "cannot make the folder " + dir.getFullPathName() + ": " + above.getFullPathName() + " is a file");
    if (const auto made = dir.createDirectory(); made.failed())
        return Error::make (Kind::io, "cannot make the folder " + dir.getFullPathName() + ": " + made.getErrorMessage());
    *info << "made the folder " << dir.getFullPathName() << "\n";
    return Error::ok();
}

} // namespace

int runBatch (const juce::MemoryBlock& settings, const Settings& s)
{
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (s.outDir);
    if (dir.exists() && ! dir.isDirectory())
        return fail ("--out-dir " + dir.getFullPathName() + " is not a folder");

    auto inputs = s.positional;
    // The lists add to the positional inputs in this order: --files-from split at newlines, then
    // --files0-from at NUL bytes. An empty option is skipped.
    for (const auto& [list, separator] : { std::pair { &s.filesFrom, '\n' }, { &s.files0From, '\0' } })
        if (list->isNotEmpty())
            if (auto error = readFileList (*list, separator, inputs); error.failed())
                return fail (error.message);

    struct Job
    {
        juce::String in, out;
        Error error;
        ferrox_render::RenderReport report;
    };
    std::vector<Job> jobs;
    std::set<juce::String> names;
    for (const auto& in : inputs)
    {
        const auto inFile = juce::File::getCurrentWorkingDirectory().getChildFile (in);
        // Renders are WAV, AIFF or FLAC: one of an input in another format (an MP3, an Ogg) is
        // a WAV named as its input with .wav for its extension.
        auto name = inFile.getFileName();
        // With --type flac, song.mp3 gives song.flac. Without --type, song.mp3 gives song.wav,
        // song.aif keeps its name, and a name with no extension stays as it is.
        if (s.type.has_value())
            name = inFile.getFileNameWithoutExtension() + ferrox_render::OutputFormat::extensionOf (*s.type);
        else if (inFile.getFileExtension().isNotEmpty() && ! ferrox_render::OutputFormat::containerNamedBy (name).has_value())
            name = inFile.getFileNameWithoutExtension() + ferrox_render::OutputFormat::extensionOf (ferrox_render::Container::wav);
        // A refused job is still kept, so its failure is reported in order with the others instead
        // of stopping the batch.
        Job job { in, dir.getChildFile (name).getFullPathName(), {}, {} };
        if (in == "-")
            job.error = Error::make (Kind::usage, "a batch reads files, not standard input");
        else if (! names.insert (name).second)
            job.error = Error::make (Kind::usage, in + ": another input of the batch has the same name " + name);
        jobs.push_back (job);
    }

    // A render onto its own input (the folder is the inputs' own) replaces the original, and a
    // second run would filter it twice: asked for in so many words, or refused before any work.
    juce::StringArray replaced;
    for (const auto& job : jobs)
    {
        const auto out = ferrox_render::FileIdentity::of (job.out);
        // These checks run before anything is rendered and fail the whole call, unlike the per-job
        // errors above.
        if (s.stateFile.isNotEmpty() && out.sameAs (ferrox_render::FileIdentity::of (s.stateFile)))
            return fail ("the render of " + job.in + " would replace the --state file " + s.stateFile + "; name another --out-dir");
        const auto report = ferrox_render::FileIdentity::of (s.reportFile);
        if (s.reportFile.isNotEmpty() && (out.sameAs (report) || report.sameAs (ferrox_render::FileIdentity::of (job.in))))
            return fail ("--report " + s.reportFile + " is the same file as " + job.in + " or its render; name another file");
        // Jobs already refused are not counted, so a duplicate name is not also taken for a
        // replaced input.
        if (! job.error.failed() && out.sameAs (ferrox_render::FileIdentity::of (job.in)))
            replaced.add (job.in);
    }
    if (! replaced.isEmpty() && ! s.replaceInputs)
        return fail ("--out-dir " + dir.getFullPathName() + " holds the inputs themselves: "
                     + (replaced.size() == 1 ? "the render of " + replaced[0] + " would replace it"
                                             : "the renders of " + replaced[0] + " and " + juce::String (replaced.size() - 1) + " more would replace them")
                     + ". Name another folder, or give --replace-inputs to replace them on purpose");

    Report report;
    if (auto error = report.plan (s); error.failed())
        return fail (error.message);

    // Made when the first input has opened: a batch whose every input fails leaves nothing.
    std::once_flag folderMade;
    Error folderError;
    // call_once makes the folder at most once, whichever worker opens an input first. Every later
    // call returns the same stored error, so a folder that cannot be made fails each job that gets
    // this far.
    const auto makeFolderOnce = [&] {
        std::call_once (folderMade, [&] { folderError = makeFolder (dir); });
        return folderError;
    };

    std::atomic<size_t> next { 0 }, done { 0 };
    std::mutex progressLock;
    const auto showProgress = isatty (STDERR_FILENO) != 0;
    const auto worker = [&] {
        // Each next++ hands one index to exactly one worker, and a worker stops once the counter
        // passes the last job.
        for (auto i = next++; i < jobs.size(); i = next++)
        {
            auto& job = jobs[i];
            if (! job.error.failed())
            {
                ferrox_render::PendingFiles files;
                double rate = 0.0;
                job.error = renderFile (settings, job.in, job.out, s, files, false, rate, job.report, makeFolderOnce);
                if (! job.error.failed())
                    job.error = files.commit();
            }
            // The lock keeps progress lines from interleaving. done counts refused jobs as well as
            // rendered ones, so the line reaches "N of N" and then ends with a newline.
            const std::lock_guard<std::mutex> lock (progressLock);
            ++done;
            if (showProgress)
                std::cerr << "\rrendering " << done.load() << " of " << jobs.size() << " files" << (done == jobs.size() ? "\n" : "") << std::flush;
        }
    };

    // jlimit keeps at least one worker and no more workers than jobs, and --jobs 0 or less uses
    // the CPU count: for example, 3 jobs on 8 CPUs gives 3 workers.
    const auto numWorkers = (size_t) juce::jlimit (1, (int) jobs.size(), s.jobs > 0 ? s.jobs : juce::SystemStats::getNumCpus());
    std::vector<std::thread> workers;
    for (size_t i = 0; i < numWorkers; ++i)
        workers.emplace_back (worker);
    for (auto& w : workers)
        w.join();

    // Results are read only after every worker has joined, so the jobs' fields need no lock here.
    int failed = 0;
    juce::String lines;
    for (const auto& job : jobs)
    {
        lines << reportLine (job.in, job.out, job.error, job.report);
        if (job.error.failed())
        {
            ++failed;
            std::cerr << "ferrox-render: failed: " << job.error.message << "\n";
        }
    }
    *info << "rendered " << (jobs.size() - (size_t) failed) << " of " << jobs.size() << " files into " << dir.getFullPathName()
          << (failed > 0 ? "; " + juce::String (failed) + " failed" : juce::String()) << "\n";
    // The report is written even when some jobs failed, and each failure has its own line in it.
    if (auto error = report.write (lines); error.failed())
        return fail (error.message);
    return failed > 0 ? 1 : 0;
}
} // namespace ferrox_render::cli
