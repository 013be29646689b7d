#include "Batch.h"
#include "Names.h"
#include "Console.h"
#include "FileIdentity.h"
#include "FileRender.h"
#include "NamedInputs.h"
#include "Report.h"

#include <iostream>
#include <mutex>
#include <map>
#include <thread>

#include <sys/stat.h>

namespace ferrox_render::cli
{
using Kind = Error::Kind;

namespace
{
/** Makes the batch's folder as mkdir -p would, the folders on the way too, naming what is in
    the way when it cannot. */
Error makeFolder (const juce::File& dir)
{
    if (ferrox_render::isFolderAt (dir))
        return Error::ok();
    for (auto above = dir; above != above.getParentDirectory(); above = above.getParentDirectory())
        if (ferrox_render::existsAt (above) && ! ferrox_render::isFolderAt (above))
            return Error::make (Kind::io, "cannot make the folder " + dir.getFullPathName() + ": " + above.getFullPathName() + " is a file");
    // Another worker making the same folder at the same moment is no failure.
    // As mkdir -p: each folder on the way, from the top; another worker making the same one at
    // the same moment is no failure.
    juce::Array<juce::File> missing;
    for (auto below = dir; ! ferrox_render::isFolderAt (below) && below != below.getParentDirectory(); below = below.getParentDirectory())
        missing.insert (0, below);
    for (const auto& folder : missing)
        if (::mkdir (ferrox_render::pathForSystem (folder.getFullPathName()).c_str(), 0777) != 0 && errno != EEXIST)
            return Error::make (Kind::io, "cannot make the folder " + dir.getFullPathName() + ": " + juce::String (std::strerror (errno)));
    *info << "made the folder " << dir.getFullPathName() << "\n";
    return Error::ok();
}


struct Job
{
    juce::String in, out;
    ferrox_render::FileIdentity input;
    Outcome outcome = Outcome::ok;
    ferrox_render::Existing existing = ferrox_render::Existing::keep;
    Error error;
    juce::String note; // why it was skipped
    ferrox_render::RenderReport report;

    bool decided() const noexcept { return outcome != Outcome::ok; }
    /** Fails the job; its message names the input, so that every line of the batch says which
        file it is about. */
    void fail (const Error& e)
    {
        outcome = Outcome::failed;
        error = e;
        if (! e.message.contains (in) && ! e.message.contains (ferrox_render::fileAt (in).getFullPathName()))
            error.message = in + ": " + e.message;
    }
};

/** Where an input's render goes in dir: under its own name, or with --parents under its path as
    named (a leading "/" or "./" dropped, as cp --parents does). A path that climbs out with ".."
    would write outside dir, and is refused. */
Error outputOf (const juce::String& in, const juce::File& dir, const Settings& s, juce::String& out)
{
    const auto inFile = ferrox_render::fileAt (in);
    // /dev/fd/63 (a process substitution), /dev/stdin, /proc/self/fd/N name a descriptor, not a
    // take: "63" is no name for a render.
    if (inFile.isAChildOf (juce::File ("/dev")) || inFile.isAChildOf (juce::File ("/proc")))
        return Error::make (Kind::usage, in + " is a stream the system names by its descriptor (as <(...) gives one), not a file whose name its render could take; render it alone as IN OUT");
    const auto name = ferrox_render::OutputFormat::renderName (inFile.getFileName(), s.type);
    if (! s.parents)
    {
        out = dir.getChildFile (name).getFullPathName();
        return Error::ok();
    }
    juce::StringArray parts;
    parts.addTokens (in, "/", {});
    parts.removeEmptyStrings();
    parts.removeString (".");
    if (parts.contains (".."))
        return Error::make (Kind::usage, in + ": --parents keeps the path as named, and '..' in it would write outside --out-dir " + dir.getFullPathName() + "; name it from below the folder rendered");
    parts.set (parts.size() - 1, name);
    out = dir.getChildFile (parts.joinIntoString ("/")).getFullPathName();
    return Error::ok();
}

/** Each input's job, under the name its render takes in dir. What decides a duplicate is the
    output: one file named twice to the same output is rendered once; two names for one file
    (links, a hard link) that make two outputs are two renders; two files that would make one
    output stop the batch before any work, naming both. */
Error planJobs (const juce::StringArray& inputs, const juce::File& dir, const Settings& s, std::vector<Job>& jobs)
{
    std::map<juce::String, size_t> byOutput;
    for (const auto& in : inputs)
    {
        Job job;
        job.in = in;
        job.input = ferrox_render::FileIdentity::of (in);
        if (in == "-")
        {
            job.fail (Error::make (Kind::usage, "a batch reads files, not standard input"));
            jobs.push_back (job);
            continue;
        }
        if (auto error = outputOf (in, dir, s, job.out); error.failed())
            return error;
        if (const auto [before, isNew] = byOutput.emplace (job.out, jobs.size()); ! isNew)
        {
            const auto& first = jobs[before->second];
            if (! first.input.sameAs (job.input))
                return Error::make (Kind::usage, in + " and " + first.in + " would both be rendered to " + job.out + (s.parents ? juce::String() : juce::String ("; --parents keeps each under its path below --out-dir")));
            job.outcome = Outcome::skipped;
            job.note = in + " is the file named before as " + first.in + ", rendered once";
        }
        jobs.push_back (job);
    }
    return Error::ok();
}

/** No render may replace a file of the call's own (a state, a list, the report, another input),
    even with -y; one onto its own input is asked for with --replace-inputs; any other file
    that is there is replaced only with -y, and with -n is left, its render skipped. */
Error checkOutputs (std::vector<Job>& jobs, const Settings& s, const juce::File& dir)
{
    // What the call reads: its own files, then the inputs.
    std::vector<std::pair<juce::String, ferrox_render::FileIdentity>> read;
    for (const auto& [role, path] : { std::pair { "the --state file", &s.stateFile }, { "the list", &s.filesFrom }, { "the list", &s.files0From } })
        if (path->isNotEmpty())
            read.push_back ({ juce::String (role) + " " + *path, ferrox_render::FileIdentity::of (*path) });
    for (const auto& job : jobs)
        read.push_back ({ job.in, job.input });
    const auto report = ferrox_render::FileIdentity::of (s.reportFile);
    for (const auto& [name, identity] : read)
        if (s.reportFile.isNotEmpty() && report.sameAs (identity))
            return Error::make (Kind::usage, "--report " + s.reportFile + " is the same file as " + name + ": it would replace it; name another file");

    juce::StringArray replaced, there;
    for (auto& job : jobs)
    {
        if (job.decided())
            continue;
        if (ferrox_render::PendingFiles::isThere (job.out) && s.skipExisting)
        {
            job.outcome = Outcome::skipped;
            job.note = job.out + " is already there (-n)";
            continue;
        }
        const auto out = ferrox_render::FileIdentity::of (job.out);
        if (s.reportFile.isNotEmpty() && out.sameAs (report))
            return Error::make (Kind::usage, "--report " + s.reportFile + " is the same file as the render of " + job.in + "; name another file");
        const auto onItsInput = out.sameAs (job.input);
        for (const auto& [name, identity] : read)
            if (out.sameAs (identity) && ! (onItsInput && identity.sameAs (job.input)))
                return Error::make (Kind::usage, "the render of " + job.in + ", " + job.out + ", is the same file as " + name + ": it would replace it; name another --out-dir");
        job.existing = s.existing();
        if (onItsInput)
        {
            replaced.add (job.in);
            job.existing = ferrox_render::Existing::replace; // with --replace-inputs, or refused below
        }
        else if (ferrox_render::PendingFiles::isThere (job.out))
            there.add (job.out);
    }
    if (! replaced.isEmpty() && ! s.replaceInputs)
        return Error::make (Kind::usage, "--out-dir " + dir.getFullPathName() + " holds the inputs themselves: " + (replaced.size() == 1 ? "the render of " + replaced[0] + " would replace it" : "the renders of " + replaced[0] + " and " + juce::String (replaced.size() - 1) + " more would replace them") + ". Name another folder, or give --replace-inputs to replace them on purpose");
    if (! there.isEmpty() && ! s.overwrite)
        return Error::make (Kind::exists, "--out-dir " + dir.getFullPathName() + " has " + (there.size() == 1 ? there[0] : there[0] + " and " + juce::String (there.size() - 1) + " more of the renders") + " already: -y (--overwrite) replaces them, -n (--skip-existing) leaves them and renders only what is missing");
    return Error::ok();
}
} // namespace

int runBatch (const juce::MemoryBlock& settings, const Settings& s)
{
    const auto dir = ferrox_render::fileAt (s.outDir);
    if (ferrox_render::existsAt (dir) && ! ferrox_render::isFolderAt (dir))
        return fail ("--out-dir " + dir.getFullPathName() + " is not a folder");

    auto inputs = s.positional;
    for (const auto& [list, separator] : { std::pair { &s.filesFrom, '\n' }, { &s.files0From, '\0' } })
        if (list->isNotEmpty())
            if (auto error = readFileList (*list, separator, inputs); error.failed())
                return fail (error.message);

    std::vector<Job> jobs;
    if (auto error = planJobs (inputs, dir, s, jobs); error.failed())
        return fail (error.message);
    if (auto error = checkOutputs (jobs, s, dir); error.failed())
        return fail (error.message);

    Report report;
    std::vector<std::pair<juce::String, juce::String>> planned;
    for (const auto& job : jobs)
        planned.push_back ({ job.in, job.out });
    if (auto error = report.plan (s, planned); error.failed())
        return fail (error.message);

    // Made when the first input has opened: a batch whose every input fails leaves nothing.
    std::once_flag folderMade;
    Error folderError;
    const auto makeFolderOnce = [&] {
        std::call_once (folderMade, [&] { folderError = makeFolder (dir); });
        return folderError;
    };

    // With -y, a render must not replace another of the same batch: on a file system that
    // ignores case, Kick.wav and kick.wav are one file under two names.
    std::mutex placing;
    std::vector<ferrox_render::FileIdentity> placed;
    const auto place = [&] (ferrox_render::PendingFiles& files, const Job& job) {
        const std::lock_guard<std::mutex> lock (placing);
        const auto out = ferrox_render::FileIdentity::of (job.out);
        if (std::any_of (placed.begin(), placed.end(), [&] (const auto& p) { return p.sameAs (out); }))
            return Error::make (Kind::usage, job.out + " is the render of another input of this batch, whose name differs only in case on this file system: it stays as it is");
        auto error = files.commit();
        if (! error.failed())
            placed.push_back (ferrox_render::FileIdentity::of (job.out));
        return error;
    };

    std::atomic<size_t> next { 0 }, done { 0 };
    std::mutex progressLock;
    const auto showProgress = isatty (STDERR_FILENO) != 0;
    const auto worker = [&] {
        for (auto i = next++; i < jobs.size(); i = next++)
        {
            auto& job = jobs[i];
            if (! job.decided())
            {
                ferrox_render::PendingFiles files;
                double rate = 0.0;
                const auto makeFolders = [&] {
                    auto error = makeFolderOnce();
                    return error.failed() || ! s.parents ? error : makeFolder (juce::File (job.out).getParentDirectory());
                };
                auto error = renderFile (settings, job.in, job.out, s, job.existing, files, false, rate, job.report, makeFolders);
                if (! error.failed())
                    error = place (files, job);
                // Under -n the work is shared: a render another run (a worker of the same job
                // array) placed first is this one's done, not a failure.
                if (error.kind == Kind::exists && s.skipExisting && ferrox_render::PendingFiles::isThere (job.out))
                {
                    job.outcome = Outcome::skipped;
                    job.note = job.out + " was placed by another run while this one rendered it (-n)";
                }
                else if (error.failed())
                {
                    job.fail (error);
                }
            }
            report.finish (i, reportLine (job.in, job.out, job.outcome, job.outcome == Outcome::skipped ? job.note : job.error.message, job.report));
            const std::lock_guard<std::mutex> lock (progressLock);
            ++done;
            if (showProgress)
                std::cerr << "\rrendering " << done.load() << " of " << jobs.size() << " files" << (done == jobs.size() ? "\n" : "") << std::flush;
        }
    };

    const auto numWorkers = (size_t) juce::jlimit (1, (int) jobs.size(), s.jobs > 0 ? s.jobs : juce::SystemStats::getNumCpus());
    std::vector<std::thread> workers;
    for (size_t i = 0; i < numWorkers; ++i)
        workers.emplace_back (worker);
    for (auto& w : workers)
        w.join();

    size_t failed = 0, skipped = 0;
    for (const auto& job : jobs)
    {
        if (job.outcome == Outcome::failed)
        {
            ++failed;
            std::cerr << "ferrox-render: failed: " << job.error.message << "\n";
        }
        else if (job.outcome == Outcome::skipped)
        {
            ++skipped;
            *info << "skipped: " << job.note << "\n";
        }
    }
    *info << "rendered " << (jobs.size() - failed - skipped) << " of " << jobs.size() << " files into " << dir.getFullPathName()
          << (skipped > 0 ? "; " + juce::String (skipped) + " skipped" : juce::String())
          << (failed > 0 ? "; " + juce::String (failed) + " failed" : juce::String()) << "\n";
    if (auto error = report.write(); error.failed())
        return fail (error.message);
    return failed > 0 ? 1 : 0;
}
} // namespace ferrox_render::cli
