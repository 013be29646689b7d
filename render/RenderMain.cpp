// ferrox-render: the equaliser without a host. `ferrox-render --help` says how to use it.
#include "DescriptorStream.h"
#include "FileIdentity.h"
#include "PendingFiles.h"
#include "Render.h"
#include "ResponsePlot.h"

#include <tessary_utils/tessary_utils.h>

#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{
using ferrox_render::Error;
using Kind = Error::Kind;

/** Every option, its value and its line of help: the parser and --help both read this table. */
struct Option
{
    const char* name;
    const char* value; // nullptr: a switch
    const char* help;
};

/** The one-letter spellings, for the options people type most. */
const std::pair<const char*, const char*> shortOptions[] = { { "-j", "--jobs" }, { "-h", "--help" }, { "-V", "--version" } };

const Option options[] = {
    { "--set", "ID=VALUE", "set a parameter in plain units (dB, Hz, 0 or 1 for the shelf switches); repeatable" },
    { "--state", "FILE", "start from a saved state" },
    { "--save-state", "FILE", "save the settings as a state a host can load" },
    { "--block", "N", "process in blocks of N frames, 1 to 65536 (default 512)" },
    { "--bits", "N", "16, 24 or 32-bit integer samples (TPDF dither below 24 where rounding is needed); default 32-bit float WAV, 24-bit AIFF and FLAC" },
    { "--response", "PLOT.png", "draw the settings' response" },
    { "--csv", "FILE", "write the response as a table" },
    { "--rate", "HZ", "sample rate for --response and --csv without IN and OUT, 8000 to 384000 (default 48000)" },
    { "--out-dir", "DIR", "render every IN given into DIR (made if missing), each under its own name" },
    { "--jobs", "N", "with --out-dir: files rendered at once (default: one per core)" },
    { "--type", "TYPE", "with --out-dir: write every render as wav, aiff or flac, named so (default: as its input, unless its name says; WAV for an MP3, an Ogg...)" },
    { "--files-from", "LIST", "with --out-dir: render the files LIST names too, one a line ('-': standard input)" },
    { "--files0-from", "LIST", "the same, each name ended by a NUL byte (find -print0)" },
    { "--report", "FILE", "write a JSON line a file (input, output, status, frames, clipped, message) for a job runner ('-': standard output)" },
    { "--replace-inputs", nullptr, "with --out-dir: let a render replace its own input (DIR is the inputs' folder); refused without it" },
    { "--ignore-length", nullptr, "render what there is of an input that ends before its header says (a warning, not an error)" },
    { "--no-metadata", nullptr, "leave out the tags, chunks and pictures around the input's audio (kept by default)" },
    { "--write-demo", "FILE", "write a 6 s stereo test signal (a sine sweep left, noise right)" },
    { "--help", nullptr, "show this help" },
    { "--version", nullptr, "show the version" },
};

juce::String usageText()
{
    juce::String text;
    text << "Usage: ferrox-render IN OUT [options]\n"
         << "  or:  ferrox-render --out-dir DIR [options] IN...\n"
         << "  or:  ferrox-render [--response PLOT.png] [--csv FILE] [--save-state FILE] [options]\n"
         << "IN is WAV (or RF64), AIFF or FLAC, or what libsndfile reads (MP3, Ogg Vorbis, Opus, CAF, W64...),\n"
         << "mono or stereo, from a file, a FIFO or '-' (standard input); OUT is .wav, .aiff or .flac, or '-'\n"
         << "for WAV on standard output. Every output of a call is written completely or not at all.\n\n"
         << "options:\n";
    for (const auto& o : options)
    {
        juce::String spelling (o.name);
        for (const auto& [shortName, longName] : shortOptions)
            if (spelling == longName)
                spelling = juce::String (shortName) + ", " + spelling;
        if (o.value != nullptr)
            spelling << " " << o.value;
        text << "  " << spelling.paddedRight (' ', 24) << o.help << "\n";
    }
    text << "\nAn option's value may also follow an equals sign (--block=256, -j=2) or a short option (-j2);\n"
         << "'--' ends the options. No output may be an input or another output of the call, under any\n"
         << "name or link, but for two on purpose: OUT named as IN renders the file in place, and\n"
         << "--save-state named as --state updates the state.\n"
         << "\nparameters (--set ID=VALUE, in plain units):\n"
         << ferrox_render::describeParameters();
    return text;
}

std::ostream* info = &std::cout; // standard error when standard output carries audio

int fail (const juce::String& message)
{
    std::cerr << "ferrox-render: " << message << "\n";
    return 1;
}

/** A whole number from min to max, digits only: overflow and trailing text are refused. */
bool parseWhole (const juce::String& text, juce::int64 min, juce::int64 max, juce::int64& value)
{
    if (text.isEmpty() || text.length() > 12 || ! text.containsOnly ("0123456789"))
        return false;
    value = text.getLargeIntValue();
    return value >= min && value <= max;
}

bool parseDecimal (const juce::String& text, double min, double max, double& value)
{
    if (text.isEmpty() || text.length() > 20 || ! text.containsOnly ("0123456789.") || text.indexOfChar ('.') != text.lastIndexOfChar ('.'))
        return false;
    value = text.getDoubleValue();
    return value >= min && value <= max;
}

/** What a render shows on a terminal: a bar for a file longer than a few seconds, or, for a
    stream whose length nobody knows, the time rendered so far. Nothing when piped. */
class Progress
{
public:
    /** expectedFrames: -1 for a stream of unknown length. */
    Progress (juce::int64 expectedFrames, double sampleRate, bool enabled)
        : expected (expectedFrames), rate (sampleRate),
          shown (enabled && isatty (STDERR_FILENO) && (expected < 0 || (double) expected / rate > 5.0))
    {
    }

    ~Progress()
    {
        if (shown && last >= 0 && expected < 0)
            std::cerr << "\n";
    }

    void operator() (juce::int64 done)
    {
        if (! shown)
            return;
        if (expected < 0)
        {
            const auto seconds = (int) ((double) done / rate);
            if (seconds != last)
                std::cerr << "\rrendering: " << seconds << " s of audio so far" << std::flush;
            last = seconds;
            return;
        }
        const auto percent = juce::jlimit (0, 100, (int) ((double) done * 100.0 / (double) expected));
        if (percent == last)
            return;
        last = percent;
        std::cerr << "\rrendering [" << std::string ((size_t) (percent / 4), '#') << std::string ((size_t) (25 - percent / 4), '.')
                  << "] " << percent << "%" << (percent == 100 ? "\n" : "") << std::flush;
    }

private:
    const juce::int64 expected;
    const double rate;
    const bool shown;
    int last = -1;
};

struct Settings
{
    juce::StringArray positional, sets;
    juce::String stateFile, saveStateFile, plotFile, csvFile, outDir, demoFile, filesFrom, files0From, reportFile;
    std::optional<ferrox_render::Container> type;
    int blockSize = 512, bits = 0, jobs = 0;
    int otherOptions = 0; // given with a value, --write-demo aside
    double responseRate = 0.0;
    bool help = false, version = false, replaceInputs = false, ignoreLength = false, noMetadata = false;
};

/** Where each switch (an option without a value) goes. */
const std::pair<const char*, bool Settings::*> switches[] = {
    { "--help", &Settings::help },
    { "--version", &Settings::version },
    { "--replace-inputs", &Settings::replaceInputs },
    { "--ignore-length", &Settings::ignoreLength },
    { "--no-metadata", &Settings::noMetadata },
};

/** Where the value of an option that names a file or folder goes; nullptr for the others. */
juce::String* pathNamedBy (Settings& s, const juce::String& option)
{
    const std::pair<const char*, juce::String Settings::*> paths[] = {
        { "--state", &Settings::stateFile },
        { "--save-state", &Settings::saveStateFile },
        { "--response", &Settings::plotFile },
        { "--csv", &Settings::csvFile },
        { "--out-dir", &Settings::outDir },
        { "--write-demo", &Settings::demoFile },
        { "--files-from", &Settings::filesFrom },
        { "--files0-from", &Settings::files0From },
        { "--report", &Settings::reportFile },
    };
    for (const auto& [name, member] : paths)
        if (option == name)
            return &(s.*member);
    return nullptr;
}

Error parse (int argc, char** argv, Settings& s)
{
    // Arguments are bytes in the locale's encoding, which on every Linux system we meet is UTF-8.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];
        if (arg == "--")
        {
            // Everything after it is a file, even a name that starts with a dash.
            for (++i; i < args.size(); ++i)
                s.positional.add (args[i]);
            break;
        }

        for (const auto& [shortName, longName] : shortOptions)
        {
            if (arg == shortName)
                arg = longName;
            else if (arg.startsWith (shortName) && ! arg.startsWith ("--"))
                // -j2 and -j=2, as getopt takes a short option's value.
                arg = juce::String (longName) + "=" + arg.substring (2).trimCharactersAtStart ("=");
        }

        // --option=value, as GNU tools take it.
        juce::String attached;
        auto hasAttached = false;
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            attached = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            hasAttached = true;
        }

        const Option* option = nullptr;
        for (const auto& o : options)
            if (arg == o.name)
                option = &o;

        if (option == nullptr)
        {
            if (arg.startsWith ("-") && arg != "-")
                return Error::make (Kind::usage, "unknown option " + arg + " (a file whose name starts with '-' goes after --)\n" + usageText());
            s.positional.add (arg);
            continue;
        }
        if (option->value == nullptr)
        {
            if (hasAttached)
                return Error::make (Kind::usage, arg + " takes no value");
            for (const auto& [name, member] : switches)
                if (arg == name)
                    s.*member = true;
            continue;
        }
        if (! hasAttached && i + 1 >= args.size())
            return Error::make (Kind::usage, arg + " needs a value " + option->value + "\n" + usageText());

        const auto v = hasAttached ? attached : args[++i];
        if (arg != "--write-demo")
            ++s.otherOptions;
        juce::int64 whole = 0;
        if (arg == "--set")
            s.sets.add (v);
        else if (auto* path = pathNamedBy (s, arg))
            *path = v;
        else if (arg == "--block")
        {
            if (! parseWhole (v, 1, 65536, whole))
                return Error::make (Kind::usage, "--block takes a whole number from 1 to 65536, not '" + v + "'");
            s.blockSize = (int) whole;
        }
        else if (arg == "--bits")
        {
            if (! parseWhole (v, 16, 32, whole) || (whole != 16 && whole != 24 && whole != 32))
                return Error::make (Kind::usage, "--bits takes 16, 24 or 32, not '" + v + "'");
            s.bits = (int) whole;
        }
        else if (arg == "--jobs")
        {
            if (! parseWhole (v, 1, 256, whole))
                return Error::make (Kind::usage, "--jobs takes a whole number from 1 to 256, not '" + v + "'");
            s.jobs = (int) whole;
        }
        else if (arg == "--type")
        {
            s.type = ferrox_render::OutputFormat::containerOfType (v);
            if (! s.type.has_value())
                return Error::make (Kind::usage, "--type takes wav, aiff or flac, not '" + v + "'");
        }
        else if (arg == "--rate")
        {
            if (! parseDecimal (v, 8000.0, 384000.0, s.responseRate))
                return Error::make (Kind::usage, "--rate takes a sample rate from 8000 to 384000 Hz, not '" + v + "'");
        }
    }
    return Error::ok();
}

/** Reads what a file, a pipe or a FIFO holds ("-": standard input), as audio is read, naming
    what it is (`what`, "the state file") and the cause when it cannot; more than `largest`
    bytes is not such a file. */
Error readSmallFile (const juce::String& path, const juce::String& what, size_t largest, juce::MemoryBlock& bytes)
{
    const auto name = path == "-" ? juce::String ("standard input") : juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName();
    const auto cannot = [&] (const juce::String& cause) { return Error::make (Kind::missingFile, "cannot read " + what + " " + name + ": " + cause); };
    if (path != "-" && juce::File (name).isDirectory())
        return cannot ("it is a folder");

    const auto fd = path == "-" ? STDIN_FILENO : ::open (name.toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return cannot (std::strerror (errno));
    char chunk[8192];
    Error error;
    for (;;)
    {
        const auto got = ::read (fd, chunk, sizeof (chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = cannot (std::strerror (errno));
        if (got <= 0)
            break;
        bytes.append (chunk, (size_t) got);
        if (bytes.getSize() > largest)
        {
            error = cannot ("it is larger than " + juce::File::descriptionOfSizeInBytes ((juce::int64) largest));
            break;
        }
    }
    if (fd != STDIN_FILENO)
        ::close (fd);
    if (! error.failed() && bytes.isEmpty())
        error = cannot ("it is empty");
    return error;
}

Error readState (const juce::String& path, juce::MemoryBlock& state)
{
    if (auto error = readSmallFile (path, "the state file", 1 << 20, state); error.failed())
        return error;
    if (! tessary_utils::StateReader::isWellFormed (state.getData(), state.getSize()))
        return Error::make (Kind::notAudio, "the state file " + (path == "-" ? juce::String ("on standard input") : path) + " is not a saved Ferrox state");
    return Error::ok();
}

/** The inputs a list names (--files-from, --files0-from), one a line or ended by NUL bytes,
    after the ones on the command line. Empty entries are skipped, and a line's end may be a
    Windows one (CR LF); a name that ends in CR itself needs --files0-from. */
Error readFileList (const juce::String& path, char separator, juce::StringArray& inputs)
{
    juce::MemoryBlock list;
    if (auto error = readSmallFile (path, "the list of files", 64 << 20, list); error.failed())
        return error;
    const auto* entry = static_cast<const char*> (list.getData());
    const auto* const listEnd = entry + list.getSize();
    while (entry < listEnd)
    {
        const auto* const entryEnd = std::find (entry, listEnd, separator);
        auto length = (int) (entryEnd - entry);
        if (separator == '\n' && length > 0 && entry[length - 1] == '\r')
            --length;
        if (length > 0)
            inputs.add (juce::String::fromUTF8 (entry, length));
        entry = entryEnd + 1;
    }
    return Error::ok();
}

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
        if (! set.containsChar ('='))
            return Error::make (Kind::usage, "--set takes ID=VALUE, not '" + set + "'");
        if (auto error = ferrox_render::setParameter (processor, set.upToFirstOccurrenceOf ("=", false, false),
                                                      set.fromFirstOccurrenceOf ("=", false, false));
            error.failed())
            return error;
    }
    return Error::ok();
}

/** One file through the settings (a state saved by the processor that holds them) into OUT,
    planned among the call's other outputs; sampleRate receives the input's rate. beforeWriting,
    if given, runs once the input has opened, before OUT is. */
Error renderFile (const juce::MemoryBlock& settings, const juce::String& in, const juce::String& out, const Settings& s,
                  ferrox_render::PendingFiles& files, bool showProgress, double& sampleRate, ferrox_render::RenderReport& report,
                  const std::function<Error()>& beforeWriting = {})
{
    std::unique_ptr<ferrox_render::AudioInput> input;
    if (auto error = ferrox_render::AudioInput::open (in, input); error.failed())
        return error;
    juce::String cutShort;
    if (s.ignoreLength)
        input = ferrox_render::ignoringDeclaredLength (std::move (input), cutShort);
    sampleRate = input->sampleRate();

    // A batch writes each render as --type says, as its name says, or else as its input is.
    const auto batch = s.outDir.isNotEmpty();
    auto container = s.type;
    if (! container.has_value())
        container = ferrox_render::OutputFormat::containerNamedBy (out);
    if (! container.has_value() && batch)
        container = input->container();
    ferrox_render::OutputFormat format;
    if (auto error = container.has_value() ? ferrox_render::OutputFormat::forContainer (*container, s.bits, format)
                                           : ferrox_render::OutputFormat::choose (out, s.bits, format);
        error.failed())
        return error;
    if (format.container == ferrox_render::Container::aiff && input->expectedFrames() >= 0
        && ! ferrox_render::OutputFormat::aiffHolds (format.dataBytes (input->expectedFrames(), input->numChannels())))
        return Error::make (Kind::usage, out + ": AIFF holds at most 4 GiB of audio, and " + input->name() + " renders to more: write WAV, which becomes RF64 past 4 GiB, or FLAC");

    std::unique_ptr<ferrox_render::DescriptorStream> stream;
    const auto toPipe = out == "-";
    if (toPipe)
    {
        stream = std::make_unique<ferrox_render::DescriptorStream> (STDOUT_FILENO, "standard output", false);
    }
    else
    {
        if (beforeWriting)
            if (auto error = beforeWriting(); error.failed())
                return error;
        juce::File temporary;
        if (auto error = files.add (out, temporary); error.failed())
            return error;
        Error error;
        stream = ferrox_render::DescriptorStream::openFile (temporary, out, error);
        if (error.failed())
            return error;
    }

    // What the input holds around its audio goes with it, as far as the output's container can
    // hold it; chunks after the audio are known only at its end.
    const auto carried = [&] (juce::StringArray& notCarried) {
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
    if (! error.failed() && report.peak > 1.0f)
        std::cerr << "ferrox-render: " << out << " peaks at +" << juce::String (juce::Decibels::gainToDecibels (report.peak), 1)
                  << " dBFS, above full scale: a player or a conversion to integer samples will clip it (lower volumeID)\n";
    return error;
}

/** A file's line for --report: one JSON object, so that a job runner can tell what failed and
    why, and retry it. frames are the frames rendered (of a failed file, before it failed). */
juce::String reportLine (const juce::String& in, const juce::String& out, const Error& error, const ferrox_render::RenderReport& report)
{
    auto* line = new juce::DynamicObject();
    line->setProperty ("input", in);
    line->setProperty ("output", out);
    line->setProperty ("status", error.failed() ? "failed" : "ok");
    line->setProperty ("frames", report.frames);
    line->setProperty ("clipped", report.clippedSamples);
    line->setProperty ("message", error.message);
    return juce::JSON::toString (juce::var (line), true) + "\n";
}

/** Where the --report lines go, planned before any work (a report that cannot be written stops
    the call first), and written whatever became of the files they describe: to standard output
    for "-", or whole into the file, as every output is. */
class Report
{
public:
    Error plan (const Settings& s)
    {
        path = s.reportFile;
        return path.isEmpty() || path == "-" ? Error::ok() : files.add (path, temporary);
    }

    Error write (const juce::String& lines)
    {
        if (path.isEmpty())
            return Error::ok();
        if (path == "-")
        {
            std::cout << lines << std::flush;
            return std::cout.good() ? Error::ok() : Error::make (Kind::io, "cannot write the report to standard output");
        }
        if (auto error = ferrox_render::writeWholeFile (temporary, path, lines.toRawUTF8(), lines.getNumBytesAsUTF8()); error.failed())
            return error;
        return files.commit();
    }

private:
    juce::String path;
    ferrox_render::PendingFiles files;
    juce::File temporary;
};

/** The side outputs (--save-state, --response, --csv): where each goes, and the temporary it
    is written to, planned before any work so that one that cannot be written stops the call
    before the render. */
struct Extras
{
    juce::File state, plot, csv;

    Error plan (const Settings& s, ferrox_render::PendingFiles& files)
    {
        for (const auto& [path, temporary] : { std::pair { &s.saveStateFile, &state }, { &s.plotFile, &plot }, { &s.csvFile, &csv } })
            if (path->isNotEmpty())
                if (auto error = files.add (*path, *temporary); error.failed())
                    return error;
        return Error::ok();
    }

    Error write (TessaryFerroxAudioProcessor& processor, const Settings& s, double sampleRate) const
    {
        if (s.saveStateFile.isNotEmpty())
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            if (auto error = ferrox_render::writeWholeFile (state, s.saveStateFile, saved.getData(), saved.getSize()); error.failed())
                return error;
        }
        if (s.plotFile.isEmpty() && s.csvFile.isEmpty())
            return Error::ok();

        const auto response = ferrox_render::measureResponse (processor, sampleRate);
        if (s.plotFile.isNotEmpty())
        {
            juce::MemoryOutputStream png;
            juce::PNGImageFormat().writeImageToStream (ferrox_render::drawResponse (response, processor, 1200, 600), png);
            if (auto error = ferrox_render::writeWholeFile (plot, s.plotFile, png.getData(), png.getDataSize()); error.failed())
                return error;
        }
        if (s.csvFile.isNotEmpty())
        {
            const auto table = ferrox_render::responseCsv (response);
            if (auto error = ferrox_render::writeWholeFile (csv, s.csvFile, table.getData(), table.getSize()); error.failed())
                return error;
        }
        return Error::ok();
    }
};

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
        if (s.type.has_value())
            name = inFile.getFileNameWithoutExtension() + ferrox_render::OutputFormat::extensionOf (*s.type);
        else if (inFile.getFileExtension().isNotEmpty() && ! ferrox_render::OutputFormat::containerNamedBy (name).has_value())
            name = inFile.getFileNameWithoutExtension() + ferrox_render::OutputFormat::extensionOf (ferrox_render::Container::wav);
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
        if (s.stateFile.isNotEmpty() && out.sameAs (ferrox_render::FileIdentity::of (s.stateFile)))
            return fail ("the render of " + job.in + " would replace the --state file " + s.stateFile + "; name another --out-dir");
        const auto report = ferrox_render::FileIdentity::of (s.reportFile);
        if (s.reportFile.isNotEmpty() && (out.sameAs (report) || report.sameAs (ferrox_render::FileIdentity::of (job.in))))
            return fail ("--report " + s.reportFile + " is the same file as " + job.in + " or its render; name another file");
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
    const auto makeFolderOnce = [&] {
        std::call_once (folderMade, [&] { folderError = makeFolder (dir); });
        return folderError;
    };

    std::atomic<size_t> next { 0 }, done { 0 };
    std::mutex progressLock;
    const auto showProgress = isatty (STDERR_FILENO) != 0;
    const auto worker = [&] {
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
    if (auto error = report.write (lines); error.failed())
        return fail (error.message);
    return failed > 0 ? 1 : 0;
}
/** A file the call reads or writes, under the role and name the user gave it. */
struct NamedFile
{
    juce::String role, path;
    bool written;
};

/** Every file a call without --out-dir reads or writes. */
std::vector<NamedFile> filesOf (const Settings& s)
{
    std::vector<NamedFile> files;
    if (s.positional.size() == 2)
        files.insert (files.end(), { { "IN", s.positional[0], false }, { "OUT", s.positional[1], true } });
    for (const auto& [role, path, written] : { std::tuple { "--state", &s.stateFile, false },
                                               { "--save-state", &s.saveStateFile, true },
                                               { "--response", &s.plotFile, true },
                                               { "--csv", &s.csvFile, true },
                                               { "--report", &s.reportFile, true } })
        if (path->isNotEmpty())
            files.push_back ({ role, *path, written });
    return files;
}

/** No output may replace an input or another output of the call by mistake: one file under two
    names (spelt otherwise, through a link, a hard link) is refused before any work, naming both.
    Writing over an input on purpose takes naming it twice, by the same name, in its own kind: OUT
    as IN renders the file in place, --save-state as --state updates the state. */
Error checkNothingIsReplacedByMistake (const std::vector<NamedFile>& files)
{
    const auto onPurpose = [] (const NamedFile& read, const NamedFile& written) {
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const auto sameKind = (read.role == "IN" && written.role == "OUT") || (read.role == "--state" && written.role == "--save-state");
        return sameKind && cwd.getChildFile (read.path) == cwd.getChildFile (written.path);
    };
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = i + 1; j < files.size(); ++j)
        {
            const auto& written = files[j].written ? files[j] : files[i];
            const auto& other = &written == &files[j] ? files[i] : files[j];
            if (! written.written || (! other.written && onPurpose (other, written)))
                continue;
            if (ferrox_render::FileIdentity::of (written.path).sameAs (ferrox_render::FileIdentity::of (other.path)))
                return Error::make (Kind::usage, written.role + " " + written.path + " is the same file as " + other.role + " " + other.path + ": it would replace it; name another file");
        }
    return Error::ok();
}

/** Options that would be silently ignored together are refused, each with the reason. */
Error checkCombination (const Settings& s)
{
    const std::pair<const char*, const juce::String*> extras[] = { { "--save-state", &s.saveStateFile },
                                                                   { "--response", &s.plotFile },
                                                                   { "--csv", &s.csvFile } };
    for (const auto& [option, path] : extras)
        if (*path == "-")
            return Error::make (Kind::usage, juce::String (option) + " writes a file; '-' (standard output) is for audio only");
    if (s.plotFile.isNotEmpty() && ! s.plotFile.endsWithIgnoreCase (".png"))
        return Error::make (Kind::usage, "--response draws a PNG picture: name it .png, not " + s.plotFile);
    if (s.reportFile == "-" && s.positional.size() == 2 && s.positional[1] == "-")
        return Error::make (Kind::usage, "--report - and OUT - would both write standard output: give one of them a file");
    for (const auto* list : { &s.filesFrom, &s.files0From })
        if (*list == "-" && s.stateFile == "-")
            return Error::make (Kind::usage, "--state - and a list of files on - would both read standard input: give one of them a file");
    if (s.stateFile == "-" && s.positional.contains ("-"))
        return Error::make (Kind::usage, "--state - and IN - would both read standard input: give one of them a file");
    if (s.type.has_value() && s.outDir.isEmpty())
        return Error::make (Kind::usage, "--type goes with --out-dir (a single OUT's extension says its type)");
    if (s.replaceInputs && s.outDir.isEmpty())
        return Error::make (Kind::usage, "--replace-inputs goes with --out-dir (a single render replaces its input when OUT is IN)");

    if (s.demoFile.isEmpty())
        return Error::ok();
    if (! s.demoFile.endsWithIgnoreCase (".wav"))
        return Error::make (Kind::usage, "--write-demo writes a WAV file: name it .wav, not " + s.demoFile);
    if (! s.positional.isEmpty() || s.otherOptions > 0)
        return Error::make (Kind::usage, "--write-demo writes the test signal and nothing else: render it in a second call");
    return Error::ok();
}

int writeDemo (const juce::String& path)
{
    const auto rate = 48000.0;
    const int length = 6 * 48000;
    juce::AudioBuffer<float> demo (2, length);
    juce::Random random (1);
    auto phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        // Exponential sweep from 20 Hz to 20 kHz, then white noise on the other side.
        const auto hz = 20.0 * std::pow (1000.0, (double) i / length);
        phase += juce::MathConstants<double>::twoPi * hz / rate;
        demo.setSample (0, i, 0.25f * (float) std::sin (phase));
        demo.setSample (1, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f));
    }
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (const auto error = ferrox_render::writeFloatWav (file, demo, rate); error.failed())
        return fail (error.message);
    std::cout << "demo signal " << file.getFullPathName() << "\n";
    return 0;
}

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
        return writeDemo (s.demoFile);

    const auto batch = s.outDir.isNotEmpty();
    const auto withFiles = s.positional.size() == 2 && ! batch;
    const auto onlyExtras = s.positional.isEmpty() && (s.plotFile.isNotEmpty() || s.csvFile.isNotEmpty() || s.saveStateFile.isNotEmpty());
    const auto listed = s.filesFrom.isNotEmpty() || s.files0From.isNotEmpty();
    if (listed && ! batch)
        return fail ("--files-from and --files0-from go with --out-dir, which names the folder for the renders");
    if (batch && s.positional.isEmpty() && ! listed)
        return fail ("--out-dir needs at least one input file");
    if (! batch && s.positional.size() > 2)
        return fail ("expected an input and an output file, not " + juce::String (s.positional.size())
                     + " files; to render several files, give a folder for the renders with --out-dir DIR");
    if (! batch && ! withFiles && ! onlyExtras)
        return fail ("expected an input and an output file\n" + usageText());
    if (s.reportFile.isNotEmpty() && ! batch && ! withFiles)
        return fail ("--report describes rendered files: give IN and OUT, or --out-dir");
    if (withFiles && s.positional[1] != "-"
        && (s.positional[1].endsWithChar ('/') || juce::File::getCurrentWorkingDirectory().getChildFile (s.positional[1]).isDirectory()))
        return fail ("OUT " + s.positional[1] + " is a folder: name a file in it, or render into it with --out-dir");
    if (s.responseRate > 0.0 && ! onlyExtras)
        return fail ("--rate sets the rate of --response and --csv without IN and OUT; a render runs at IN's own rate");
    if (s.jobs > 0 && ! batch)
        return fail ("--jobs goes with --out-dir");
    if (batch && (s.saveStateFile.isNotEmpty() || s.plotFile.isNotEmpty() || s.csvFile.isNotEmpty()))
        return fail ("--save-state, --response and --csv describe one setting, not a batch: write them in a call of their own "
                     "without --out-dir");
    if (! batch)
        if (auto error = checkNothingIsReplacedByMistake (filesOf (s)); error.failed())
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
    if (auto error = report.plan (s); error.failed())
        return fail (error.message);
    auto sampleRate = s.responseRate > 0.0 ? s.responseRate : 48000.0;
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
        ferrox_render::RenderReport rendered;
        auto error = renderFile (settings, in, out, s, files, true, sampleRate, rendered);
        if (! error.failed())
            error = extras.write (processor, s, sampleRate);
        if (! error.failed())
            error = files.commit();
        if (auto reported = report.write (reportLine (in, out, error, rendered)); reported.failed() && ! error.failed())
            error = reported;
        if (error.failed())
            return fail (error.message);
    }
    else
    {
        if (auto error = extras.write (processor, s, sampleRate); error.failed())
            return fail (error.message);
        if (auto error = files.commit(); error.failed())
            return fail (error.message);
    }

    if (withFiles)
        *info << "rendered " << s.positional[1] << "\n";
    for (const auto* path : { &s.saveStateFile, &s.plotFile, &s.csvFile })
        if (path->isNotEmpty())
            *info << "wrote " << *path << "\n";
    return 0;
}
