/*
 * Turns argv into a Settings record and then vets it as a whole. One table of options drives both
 * the parser and usageText, so a row added there is known to parse and shown by --help; the
 * switches table and pathNamedBy then say which Settings member it fills. parse checks each value
 * on its own. checkCombination then refuses combinations and call shapes that make no sense
 * together. filesOf with checkNothingIsReplacedByMistake compares the files of a single render by
 * identity. The checks read what parse stored, so parse runs first.
 */
#include "CommandLine.h"
#include "Names.h"
#include "FileIdentity.h"
#include "OutputFormat.h"
#include "ParameterText.h"
#include "Text.h"

namespace ferrox_render::cli
{
using Kind = Error::Kind;

namespace
{
/** Every option, its value and its line of help: the parser and --help both read this table. */
struct Option
{
    // The long spelling, matched exactly against an argument once any short form has been
    // rewritten and any =value split off.
    const char* name;
    const char* value; // nullptr: a switch
    const char* help;
};

/** The one-letter spellings, for the options people type most. */
const std::pair<const char*, const char*> shortOptions[] = { { "-j", "--jobs" }, { "-y", "--overwrite" }, { "-n", "--skip-existing" }, { "-h", "--help" }, { "-V", "--version" } };

// Rows appear in --help in this order. A row with a non-null value must also be handled in parse's
// value branch or listed in pathNamedBy; otherwise its value is consumed and counted but stored in
// no member.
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
    { "--parents", nullptr, "with --out-dir: write each render under its input's path as named, below DIR (as cp --parents does), making the folders, so that takes of one name in different folders stay apart" },
    { "--jobs", "N", "with --out-dir: files rendered at once (default: one per core)" },
    { "--type", "TYPE", "with --out-dir: write every render as wav, aiff or flac, named so (default: as its input, unless its name says; WAV for an MP3, an Ogg...)" },
    { "--files-from", "LIST", "with --out-dir: render the files LIST names too, one a line ('-': standard input)" },
    { "--files0-from", "LIST", "the same, each name ended by a NUL byte (find -print0)" },
    { "--report", "FILE", "write a JSON line a file (input, output, status, frames, clipped, message) for a job runner, also when a signal stops the call ('-': standard output)" },
    { "--overwrite", nullptr, "let the outputs replace files already there under their names (none is replaced without it)" },
    { "--skip-existing", nullptr, "write only the outputs that are not there yet, and leave the others as they are (a rerun finishes the work)" },
    { "--replace-inputs", nullptr, "with --out-dir: let a render replace its own input (DIR is the inputs' folder); refused without it" },
    { "--ignore-length", nullptr, "render what there is of an input that ends before its header says (a warning, not an error)" },
    { "--no-metadata", nullptr, "leave out the tags, chunks and pictures around the input's audio (kept by default)" },
    { "--write-demo", "FILE", "write a 6 s stereo test signal (a sine sweep left, noise right)" },
    { "--help", nullptr, "show this help" },
    { "--version", nullptr, "show the version" },
};

} // namespace

// Builds the help from the option table, so every row is listed with its short alias, if any, and
// its value name, followed by the parameter list from describeParameters.
juce::String usageText()
{
    juce::String text;
    text << "Usage: ferrox-render IN OUT [options]\n"
         << "  or:  ferrox-render --out-dir DIR [options] IN...\n"
         << "  or:  ferrox-render [--response PLOT.png] [--csv FILE] [--save-state FILE] [options]\n"
         << "IN is WAV (or RF64), AIFF, FLAC, MP3, Ogg Vorbis or Opus, or what libsndfile reads (CAF, W64...),\n"
         << "mono or stereo, from a file, a FIFO or '-' (standard input); OUT is .wav, .aiff or .flac, or '-'\n"
         << "for WAV on standard output. Every output of a call is written completely or not at all.\n\n"
         << "options:\n";
    for (const auto& o : options)
    {
        // Each long name is looked up in shortOptions, so --jobs is shown as "-j, --jobs".
        juce::String spelling (o.name);
        for (const auto& [shortName, longName] : shortOptions)
            if (spelling == longName)
                spelling = juce::String (shortName) + ", " + spelling;
        // Switches show no value name after their spelling.
        if (o.value != nullptr)
            spelling << " " << o.value;
        // Padding to 24 characters lines up the help column; a longer spelling is not cut, it only
        // pushes its help to the right.
        text << "  " << spelling.paddedRight (' ', 24) << o.help << "\n";
    }
    text << "\nAn option's value may also follow an equals sign (--block=256, -j=2) or a short option (-j2);\n"
         << "'--' ends the options. No output replaces a file that is there unless -y says so, and even\n"
         << "then no output may be an input or another output of the call, under any name or link, but for\n"
         << "two on purpose: -y with OUT as IN renders the file in place, and with --save-state as --state\n"
         << "updates the state.\n"
         << "\nparameters (--set ID=VALUE, in plain units):\n"
         << ferrox_render::describeParameters();
    return text;
}

namespace
{
/** A whole number from min to max, digits only: overflow and trailing text are refused. */
bool parseWhole (const juce::String& text, juce::int64 min, juce::int64 max, juce::int64& value)
{
    // Digits only, so signs, spaces, hex and exponents are refused, and the 12-character cap keeps
    // getLargeIntValue far from int64 overflow. For example "0512" gives 512, while "+5" and "5e2"
    // are refused.
    if (text.isEmpty() || text.length() > 12 || ! text.containsOnly ("0123456789"))
        return false;
    value = text.getLargeIntValue();
    return value >= min && value <= max;
}

// Like parseWhole, but at most one decimal point is allowed: "44100.5" passes, while "4.4.1", "-1"
// and "1e5" are refused before any conversion.
bool parseDecimal (const juce::String& text, double min, double max, double& value)
{
    if (text.isEmpty() || text.length() > 20 || ! text.containsOnly ("0123456789.") || text.indexOfChar ('.') != text.lastIndexOfChar ('.'))
        return false;
    value = text.getDoubleValue();
    return value >= min && value <= max;
}

/** Where each switch (an option without a value) goes. */
const std::pair<const char*, bool Settings::*> switches[] = {
    { "--help", &Settings::help },
    { "--version", &Settings::version },
    { "--replace-inputs", &Settings::replaceInputs },
    { "--overwrite", &Settings::overwrite },
    { "--skip-existing", &Settings::skipExisting },
    { "--parents", &Settings::parents },
    { "--ignore-length", &Settings::ignoreLength },
    { "--no-metadata", &Settings::noMetadata },
};

/** Where the value of an option that names a file or folder goes; nullptr for the others. */
juce::String* pathNamedBy (Settings& s, const juce::String& option)
{
    // These options store their value verbatim, with no check in parse; checkCombination and the
    // writers judge the paths later.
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

} // namespace

// Fills s in one pass and assumes it starts as a default Settings: lists are appended to and
// fields only overwritten. The first bad argument returns its error at once and leaves s partly
// filled.
Error parse (int argc, char** argv, Settings& s)
{
    // Arguments are bytes: names above all, which need not be UTF-8.
    juce::StringArray args;
    // argv[0] is the program's own name and is skipped.
    for (int i = 1; i < argc; ++i)
        args.add (ferrox_render::nameOfBytes (argv[i]));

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

        // Short forms are rewritten to long ones before anything else: "-j" becomes "--jobs", and
        // both "-j4" and "-j=4" become "--jobs=4". After the rewrite the argument starts with
        // "--", so the later entries of this loop leave it alone. A switch with text stuck to it,
        // such as "-nfoo", becomes "--skip-existing=foo", which the switch branch then refuses.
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
        // Only long forms are split, and only at the first '=': "--set=a=b" gives the option --set
        // and the value "a=b". A positional such as "x=y.wav" does not start with "--" and stays
        // whole.
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            attached = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            hasAttached = true;
        }

        // Only exact names match, so an abbreviation such as --blo is reported as an unknown
        // option.
        const Option* option = nullptr;
        for (const auto& o : options)
            if (arg == o.name)
                option = &o;

        if (option == nullptr)
        {
            // A lone "-" means standard input or output and stays positional; any other word
            // starting with a dash is refused rather than taken as a file.
            if (arg.startsWith ("-") && arg != "-")
                return Error::make (Kind::usage, "unknown option " + arg + " (a file whose name starts with '-' goes after --)\n" + usageText());
            s.positional.add (arg);
            continue;
        }
        // For a switch, the matching bool is set through the switches table; giving the same
        // switch twice just sets it again.
        if (option->value == nullptr)
        {
            if (hasAttached)
                return Error::make (Kind::usage, arg + " takes no value");
            for (const auto& [name, member] : switches)
                if (arg == name)
                    s.*member = true;
            continue;
        }
        // Without an attached value, a following argument must exist to be the value.
        if (! hasAttached && i + 1 >= args.size())
            return Error::make (Kind::usage, arg + " needs a value " + option->value + "\n" + usageText());

        // The next argument is taken as the value even when it looks like an option, so "--csv
        // --help" writes the table to a file named --help.
        const auto v = hasAttached ? attached : args[++i];
        // otherOptions counts every valued option except --write-demo, repeats included;
        // checkCombination uses the count to make --write-demo stand alone.
        if (arg != "--write-demo")
            ++s.otherOptions;
        juce::int64 whole = 0;
        // --set values are kept raw and in order; applySettings splits them at '=' and applies
        // them.
        if (arg == "--set")
            s.sets.add (v);
        else if (auto* path = pathNamedBy (s, arg))
            *path = v;
        else if (arg == "--block")
        {
            // "0", "65537" and "512k" are all refused here.
            if (! parseWhole (v, 1, 65536, whole))
                return Error::make (Kind::usage, "--block takes a whole number from 1 to 65536, not '" + v + "'");
            s.blockSize = (int) whole;
        }
        else if (arg == "--bits")
        {
            // parseWhole admits 16 to 32, and only the three real sizes remain after that: "20" is
            // in range but refused.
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
            // An empty optional from containerOfType becomes the usage error below.
            s.type = ferrox_render::OutputFormat::containerOfType (v);
            if (! s.type.has_value())
                return Error::make (Kind::usage, "--type takes wav, aiff or flac, not '" + v + "'");
        }
        else if (arg == "--rate")
        {
            // parseDecimal writes straight into responseRate, so responseRate stays 0.0 unless
            // --rate was given; checkCombination relies on that.
            if (! parseDecimal (v, 8000.0, 384000.0, s.responseRate))
                return Error::make (Kind::usage, "--rate takes a sample rate from 8000 to 384000 Hz, not '" + v + "'");
        }
    }
    return Error::ok();
}

// Lists IN and OUT when there are exactly two positionals, then each side file that was named,
// marked by whether it is written. The --out-dir folder, the file lists and the demo file are not
// included.
std::vector<NamedFile> filesOf (const Settings& s)
{
    std::vector<NamedFile> files;
    if (s.positional.size() == 2)
        files.insert (files.end(), { { "IN", s.positional[0], false }, { "OUT", s.positional[1], true } });
    // An empty path means that option was not given.
    for (const auto& [role, path, written] : { std::tuple { "--state", &s.stateFile, false },
                                               { "--save-state", &s.saveStateFile, true },
                                               { "--response", &s.plotFile, true },
                                               { "--csv", &s.csvFile, true },
                                               { "--report", &s.reportFile, true } })
        if (path->isNotEmpty())
            files.push_back ({ role, *path, written });
    return files;
}

// Each pair is compared once (i < j) by FileIdentity, so two spellings or two links of one file
// still collide. Pairs where neither file is written are skipped. For example, IN a.wav with OUT
// ./a.wav is its own kind: it is refused with "renders it in place" unless -y or -n is given.
Error checkNothingIsReplacedByMistake (const std::vector<NamedFile>& files, const Settings& s)
{
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = i + 1; j < files.size(); ++j)
        {
            // Entry j is taken when it is written, and i otherwise; if i is not written either,
            // the continue below skips the pair.
            const auto& written = files[j].written ? files[j] : files[i];
            // Comparing addresses decides which entry was picked, so other is the remaining one
            // even when both paths are the same string.
            const auto& other = &written == &files[j] ? files[i] : files[j];
            if (! written.written || ! ferrox_render::FileIdentity::of (written.path).sameAs (ferrox_render::FileIdentity::of (other.path)))
                continue;
            // Only two pairings may name one file at all: an unwritten IN with OUT, and an
            // unwritten --state with --save-state. Two outputs on one file, or --csv onto IN, are
            // refused even with -y.
            const auto itsOwnKind = ! other.written && ((other.role == "IN" && written.role == "OUT") || (other.role == "--state" && written.role == "--save-state"));
            const auto both = written.role + " " + written.path + " is the same file as " + other.role + " " + other.path;
            if (! itsOwnKind)
                return Error::make (Kind::usage, both + ": it would replace it; name another file");
            if (! s.overwrite && ! s.skipExisting)
                return Error::make (Kind::usage, both + ": -y (--overwrite) " + (other.role == "IN" ? "renders it in place" : "updates it"));
        }
    // -y and -n both settle what happens to outputs already there, so the check for existing files
    // below runs only without them.
    if (s.overwrite || s.skipExisting)
        return Error::ok();
    // "-" is standard output rather than a file, and a --report path for which isStream holds is
    // exempt from this check.
    for (const auto& file : files)
        if (file.written && file.path != "-" && ferrox_render::PendingFiles::isThere (file.path)
            && ! (file.role == "--report" && ferrox_render::PendingFiles::isStream (file.path)))
            return Error::make (Kind::exists, file.role + " " + file.path + " is already there: -y (--overwrite) replaces it, -n (--skip-existing) leaves it and writes only what is missing");
    return Error::ok();
}

// Refuses, in this order: side outputs sent to "-", two uses of one standard stream, options that
// only mean something with another option, and contradictory switches. It then decides the kind of
// call: the demo, one render, a batch, or side outputs only. Each rule returns at once and nothing
// is changed, so the order only chooses which message is shown.
Error checkCombination (const Settings& s)
{
    const std::pair<const char*, const juce::String*> extras[] = { { "--save-state", &s.saveStateFile },
                                                                   { "--response", &s.plotFile },
                                                                   { "--csv", &s.csvFile } };
    for (const auto& [option, path] : extras)
        if (*path == "-")
            return Error::make (Kind::usage, juce::String (option) + " writes a file; '-' (standard output) is for audio only");
    // Only the extension is checked, and case does not matter: "plot.PNG" passes.
    if (s.plotFile.isNotEmpty() && ! s.plotFile.endsWithIgnoreCase (".png"))
        return Error::make (Kind::usage, "--response draws a PNG picture: name it .png, not " + s.plotFile);
    // With both on standard output, the JSON lines would mix into the audio stream.
    if (s.reportFile == "-" && s.positional.size() == 2 && s.positional[1] == "-")
        return Error::make (Kind::usage, "--report - and OUT - would both write standard output: give one of them a file");
    for (const auto* list : { &s.filesFrom, &s.files0From })
        if (*list == "-" && s.stateFile == "-")
            return Error::make (Kind::usage, "--state - and a list of files on - would both read standard input: give one of them a file");
    // contains("-") catches "-" given as IN and "-" among the inputs of a batch.
    if (s.stateFile == "-" && s.positional.contains ("-"))
        return Error::make (Kind::usage, "--state - and IN - would both read standard input: give one of them a file");
    if (s.type.has_value() && s.outDir.isEmpty())
        return Error::make (Kind::usage, "--type goes with --out-dir (a single OUT's extension says its type)");
    if (s.overwrite && s.skipExisting)
        return Error::make (Kind::usage, "-y (--overwrite) and -n (--skip-existing) say opposite things of an output that is there: give one");
    if (s.replaceInputs && s.skipExisting)
        return Error::make (Kind::usage, "--replace-inputs and -n (--skip-existing) say opposite things of a render onto its input: give one");
    if (s.parents && s.outDir.isEmpty())
        return Error::make (Kind::usage, "--parents goes with --out-dir (a single OUT names its own folder)");
    if (s.replaceInputs && s.outDir.isEmpty())
        return Error::make (Kind::usage, "--replace-inputs goes with --out-dir (a single render replaces its input when OUT is IN)");

    // --write-demo is a call of its own: once its name passes, none of the render rules below
    // apply.
    if (s.demoFile.isNotEmpty())
    {
        if (! s.demoFile.endsWithIgnoreCase (".wav"))
            return Error::make (Kind::usage, "--write-demo writes a WAV file: name it .wav, not " + s.demoFile);
        // Switches are not counted in otherOptions, so -y and -n may still come with --write-demo.
        if (! s.positional.isEmpty() || s.otherOptions > 0)
            return Error::make (Kind::usage, "--write-demo writes the test signal and nothing else: render it in a second call");
        return Error::ok();
    }

    // What the call is: one render (IN OUT), a batch (--out-dir), or the setting's side outputs.
    const auto batch = s.outDir.isNotEmpty();
    const auto withFiles = s.positional.size() == 2 && ! batch;
    const auto onlyExtras = s.positional.isEmpty() && (s.plotFile.isNotEmpty() || s.csvFile.isNotEmpty() || s.saveStateFile.isNotEmpty());
    const auto listed = s.filesFrom.isNotEmpty() || s.files0From.isNotEmpty();
    if (listed && ! batch)
        return Error::make (Kind::usage, "--files-from and --files0-from go with --out-dir, which names the folder for the renders");
    // A batch may take all of its inputs from a list, so having no positionals is accepted when
    // --files-from or --files0-from is given.
    if (batch && s.positional.isEmpty() && ! listed)
        return Error::make (Kind::usage, "--out-dir needs at least one input file");
    if (! batch && s.positional.size() > 2)
        return Error::make (Kind::usage, "expected an input and an output file, not " + juce::String (s.positional.size()) + " files; to render several files, give a folder for the renders with --out-dir DIR");
    // Any other shape, such as a single positional or no arguments at all, is refused with the
    // usage text.
    if (! batch && ! withFiles && ! onlyExtras)
        return Error::make (Kind::usage, "expected an input and an output file\n" + usageText());
    if (s.reportFile.isNotEmpty() && ! batch && ! withFiles)
        return Error::make (Kind::usage, "--report describes rendered files: give IN and OUT, or --out-dir");
    // A trailing '/' is refused even when no such folder exists yet; otherwise the file system is
    // asked whether OUT is a folder.
    if (withFiles && s.positional[1] != "-"
        && (s.positional[1].endsWithChar ('/') || ferrox_render::isFolderAt (ferrox_render::fileAt (s.positional[1]))))
        return Error::make (Kind::usage, "OUT " + s.positional[1] + " is a folder: name a file in it, or render into it with --out-dir");
    // responseRate is above 0.0 only when --rate was given, so this refuses --rate with any render
    // or batch.
    if (s.responseRate > 0.0 && ! onlyExtras)
        return Error::make (Kind::usage, "--rate sets the rate of --response and --csv without IN and OUT; a render runs at IN's own rate");
    // jobs stays 0 unless -j or --jobs was given.
    if (s.jobs > 0 && ! batch)
        return Error::make (Kind::usage, "--jobs goes with --out-dir");
    if (batch && (s.saveStateFile.isNotEmpty() || s.plotFile.isNotEmpty() || s.csvFile.isNotEmpty()))
        return Error::make (Kind::usage, "--save-state, --response and --csv describe one setting, not a batch: write them in a call of their own "
                                         "without --out-dir");
    return Error::ok();
}

} // namespace ferrox_render::cli
