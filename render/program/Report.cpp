/*
 * Produces --report: one JSON line per planned file, delivered even if a signal ends the call.
 * plan stores each line pre-marked "interrupted" in the global forSignals and installs the
 * handler. finish swaps in each file's real line. write, or else the handler, emits all the lines;
 * whichever clears `armed` first does the writing, so they are written once. The lines go to
 * standard output, to a stream opened at plan, or into a temporary that commit then places.
 */
#include "Report.h"
#include "Names.h"
#include "DescriptorStream.h"

#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace ferrox_render::cli
{
using Kind = Error::Kind;

juce::String reportLine (const juce::String& in, const juce::String& out, Outcome outcome, const juce::String& message, const ferrox_render::RenderReport& report)
{
    // Indexed by the Outcome value, so this order must match the enum's.
    static constexpr const char* statuses[] = { "ok", "failed", "skipped", "interrupted" };
    auto* line = new juce::DynamicObject();
    line->setProperty ("input", in);
    line->setProperty ("output", out);
    line->setProperty ("status", statuses[(int) outcome]);
    line->setProperty ("frames", report.frames);
    line->setProperty ("clipped", report.clippedSamples);
    line->setProperty ("message", message);
    // Written on one line, so with the added newline each line holds one object.
    return juce::JSON::toString (juce::var (line), true) + "\n";
}

namespace
{
/** The report as the signal handler finds it: plain bytes, and a pointer a file that ordinary
    code sets once the file is done. The handler reads, never allocates or locks. */
struct ReportForSignals
{
    // Set by plan once the fields below are ready; whoever exchanges it to false writes the
    // report.
    std::atomic<bool> armed { false };
    int stream = -1; // standard output, a FIFO, a terminal: written as it is, never replaced
    bool replace = false;
    std::string temporary, target;
    std::vector<std::string> interruptedLines;
    // One slot per planned line: null until finish stores a strdup'd copy, which is freed when
    // replaced or in the destructor.
    std::unique_ptr<std::atomic<char*>[]> finishedLines;
};
ReportForSignals forSignals;

void writeAll (int fd, const char* text)
{
    // Loops because write may take only part of the text; on an error it stops silently.
    for (auto left = std::strlen (text); left > 0;)
    {
        const auto wrote = ::write (fd, text, left);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        text += wrote;
        left -= (size_t) wrote;
    }
}

extern "C" void writeReportOnSignal (int)
{
    if (! forSignals.armed.exchange (false))
        return;
    // A file report is rewritten from the start in its temporary; a stream is written as it is and
    // is not closed here.
    const auto fd = forSignals.stream >= 0 ? forSignals.stream : ::open (forSignals.temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return;
    for (size_t i = 0; i < forSignals.interruptedLines.size(); ++i)
    {
        const auto* finished = forSignals.finishedLines[i].load();
        writeAll (fd, finished != nullptr ? finished : forSignals.interruptedLines[i].c_str());
    }
    if (forSignals.stream >= 0)
        return;
    const auto closed = ::close (fd) == 0;
    // The temporary is placed only if close succeeded; it is renamed over the target under
    // --overwrite or -n, and otherwise handed to placeWithoutReplacing.
    if (closed && forSignals.replace)
        ::rename (forSignals.temporary.c_str(), forSignals.target.c_str());
    else if (closed)
        ferrox_render::PendingFiles::placeWithoutReplacing (forSignals.temporary.c_str(), forSignals.target.c_str());
}
} // namespace

Report::~Report()
{
    if (opened >= 0)
        ::close (opened);
    if (path.isEmpty())
        return;
    // The handler is disarmed and removed before the finished lines are freed, so it cannot run on
    // freed copies.
    forSignals.armed = false;
    ferrox_render::PendingFiles::onSignal (nullptr);
    for (size_t i = 0; i < forSignals.interruptedLines.size(); ++i)
        std::free (forSignals.finishedLines[i].exchange (nullptr));
}

Error Report::plan (const Settings& s, const std::vector<std::pair<juce::String, juce::String>>& planned)
{
    path = s.reportFile;
    if (path.isEmpty())
        return Error::ok();
    if (path == "-")
    {
        forSignals.stream = STDOUT_FILENO;
    }
    else if (ferrox_render::PendingFiles::isStream (path))
    {
        // A FIFO, /dev/stdout, a process substitution: the lines go there as to standard output.
        opened = ::open (ferrox_render::pathForSystem (ferrox_render::fileAt (path).getFullPathName()).c_str(), O_WRONLY | O_CLOEXEC);
        if (opened < 0)
            return Error::make (Kind::io, "cannot write the report to " + path + ": " + juce::String (std::strerror (errno)));
        forSignals.stream = opened;
    }
    // The report is the account of this call: a rerun with -n replaces the last one's.
    else if (auto error = files.add (path, s.skipExisting ? ferrox_render::Existing::replace : s.existing(), temporary); error.failed())
    {
        return error;
    }

    forSignals.replace = s.overwrite || s.skipExisting;
    forSignals.temporary = ferrox_render::pathForSystem (temporary.getFullPathName());
    forSignals.target = ferrox_render::pathForSystem (ferrox_render::fileAt (path).getFullPathName());
    forSignals.interruptedLines.clear();
    for (const auto& [in, out] : planned)
        forSignals.interruptedLines.push_back (reportLine (in, out, Outcome::interrupted, "stopped by a signal before it was finished", {}).toStdString());
    // Slots start null, so until finish is called each file reads as interrupted.
    forSignals.finishedLines = std::make_unique<std::atomic<char*>[]> (planned.size());
    for (size_t i = 0; i < planned.size(); ++i)
        forSignals.finishedLines[i] = nullptr;
    ferrox_render::PendingFiles::onSignal (writeReportOnSignal);
    forSignals.armed = true;
    return Error::ok();
}

void Report::finish (size_t index, const juce::String& line)
{
    if (path.isEmpty() || index >= forSignals.interruptedLines.size())
        return;
    // The new copy is swapped in atomically and the old one freed; out-of-range indices, and calls
    // when there is no report, are ignored.
    std::free (forSignals.finishedLines[index].exchange (::strdup (line.toRawUTF8())));
}

Error Report::write()
{
    // Clearing `armed` here keeps the handler from writing as well; a later call, or one after a
    // signal already wrote, returns ok.
    if (path.isEmpty() || ! forSignals.armed.exchange (false))
        return Error::ok();
    juce::String lines;
    for (size_t i = 0; i < forSignals.interruptedLines.size(); ++i)
    {
        const auto* finished = forSignals.finishedLines[i].load();
        lines << juce::String::fromUTF8 (finished != nullptr ? finished : forSignals.interruptedLines[i].c_str());
    }
    if (path == "-")
    {
        std::cout << lines << std::flush;
        return std::cout.good() ? Error::ok() : Error::make (Kind::io, "cannot write the report to standard output");
    }
    if (opened >= 0)
    {
        ferrox_render::DescriptorStream stream (opened, "the report " + path, false);
        stream.write (lines.toRawUTF8(), lines.getNumBytesAsUTF8());
        return stream.close();
    }
    // A file report is written whole into its temporary, and commit then places it at the path.
    if (auto error = ferrox_render::writeWholeFile (temporary, path, lines.toRawUTF8(), lines.getNumBytesAsUTF8()); error.failed())
        return error;
    return files.commit();
}
} // namespace ferrox_render::cli
