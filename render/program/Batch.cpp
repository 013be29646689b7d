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
    for (auto above = dir; above != above.getParentDirectory(); above = above.getParentDirectory())
        if (above.exists() && ! above.isDirectory())
            return Error::make (Kind::io, "cannot make the folder " + dir.getFullPathName() + ": " + above.getFullPathName() + " is a file");
    if (const auto made = dir.createDirectory(); made.failed())
        return Error::make (Kind::io, "cannot make the folder " + dir.getFullPathName() + ": " + made.getErrorMessage());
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
    void fail (const Error& e)
    {
        outcome = Outcome::failed;
        error = e;
    }
};

/** Each input's job, under the name its render takes in dir. A file named twice is rendered
    once; two inputs whose renders would take one name fail, the first one aside. */
std::vector<Job> planJobs (const juce::StringArray& inputs, const juce::File& dir, const Settings& s)
{
    std::vector<Job> jobs;
    std::set<juce::String> names;
    for (const auto& in : inputs)
    {
        const auto inFile = juce::File::getCurrentWorkingDirectory().getChildFile (in);
        const auto name = ferrox_render::OutputFormat::renderName (inFile.getFileName(), s.type);
        Job job;
        job.in = in;
        job.out = dir.getChildFile (name).getFullPathName();
        job.input = ferrox_render::FileIdentity::of (in);
        const auto before = std::find_if (jobs.begin(), jobs.end(), [&] (const Job& j) { return j.input.sameAs (job.input); });
        if (in == "-")
            job.fail (Error::make (Kind::usage, "a batch reads files, not standard input"));
        else if (before != jobs.end())
        {
            job.outcome = Outcome::skipped;
            job.note = in + " is the file named before as " + before->in + ", rendered once";
        }
        else if (! names.insert (name).second)
            job.fail (Error::make (Kind::usage, in + ": another input of the batch has the same name " + name));
        jobs.push_back (job);
    }
    return jobs;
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
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (s.outDir);
    if (dir.exists() && ! dir.isDirectory())
        return fail ("--out-dir " + dir.getFullPathName() + " is not a folder");

    auto inputs = s.positional;
    for (const auto& [list, separator] : { std::pair { &s.filesFrom, '\n' }, { &s.files0From, '\0' } })
        if (list->isNotEmpty())
            if (auto error = readFileList (*list, separator, inputs); error.failed())
                return fail (error.message);

    auto jobs = planJobs (inputs, dir, s);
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
            return Error::make (Kind::exists, job.out + " is the render of another input of this batch, whose name differs only in case on this file system: it stays as it is");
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
                auto error = renderFile (settings, job.in, job.out, s, job.existing, files, false, rate, job.report, makeFolderOnce);
                if (! error.failed())
                    error = place (files, job);
                if (error.failed())
                    job.fail (error);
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
