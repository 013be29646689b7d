/*
 * Turns each file's outcome into one JSON line, and writes the gathered lines either to standard
 * output for "-" or into the report file through a temporary that PendingFiles commits. plan must
 * run before write, which uses the path and temporary that plan set.
 */
#include "Report.h"
#include "DescriptorStream.h"

#include <iostream>

namespace ferrox_render::cli
{
using Kind = Error::Kind;

juce::String reportLine (const juce::String& in, const juce::String& out, const Error& error, const ferrox_render::RenderReport& report)
{
    auto* line = new juce::DynamicObject();
    line->setProperty ("input", in);
    line->setProperty ("output", out);
    line->setProperty ("status", error.failed() ? "failed" : "ok");
    line->setProperty ("frames", report.frames);
    line->setProperty ("clipped", report.clippedSamples);
    line->setProperty ("message", error.message);
    // True asks for the object on one line, so each file's entry is exactly one line ending in its
    // newline.
    return juce::JSON::toString (juce::var (line), true) + "\n";
}

Error Report::plan (const Settings& s)
{
    path = s.reportFile;
    // An empty path means no report, and "-" means standard output: neither has a file to plan.
    return path.isEmpty() || path == "-" ? Error::ok() : files.add (path, temporary);
}

Error Report::write (const juce::String& lines)
{
    if (path.isEmpty())
        return Error::ok();
    if (path == "-")
    {
        std::cout << lines << std::flush;
        // The flush comes first, so good() also reflects a failure that only shows once the text
        // is pushed out.
        return std::cout.good() ? Error::ok() : Error::make (Kind::io, "cannot write the report to standard output");
    }
    if (auto error = ferrox_render::writeWholeFile (temporary, path, lines.toRawUTF8(), lines.getNumBytesAsUTF8()); error.failed())
        return error;
    // Only after the whole text is in the temporary does commit run.
    return files.commit();
}
} // namespace ferrox_render::cli
