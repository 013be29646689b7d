// The renderer's command line: its arguments, batches, pipes and signals, names, and the files
// it must never replace.
#include "RenderFixture.h"

TEST_F (RenderFixture, BadInputGetsAClearAnswerAndNoFile)
{
    const auto good = write ("good.wav", ChainFixture::noise (2, 4800, 1), 48000.0);
    const auto threeChannels = write ("three.wav", ChainFixture::noise (3, 4800, 2), 48000.0);
    const auto garbage = dir.getChildFile ("garbage.wav");
    garbage.replaceWithText ("this is not audio");
    const auto badState = dir.getChildFile ("bad.state");
    badState.replaceWithText ("not a state");
    const auto out = dir.getChildFile ("out.wav");

    const struct
    {
        juce::StringArray args;
        const char* message;
    } cases[] = {
        { { good.getFullPathName(), out.getFullPathName(), "--set", "nope=1" }, "unknown parameter ID 'nope'; valid IDs: filter1GainID" },
        { { good.getFullPathName(), out.getFullPathName(), "--set", "filter1GainID=99" }, "outside its range -15 to 15" },
        { { good.getFullPathName(), out.getFullPathName(), "--set", "volumeID=loud" }, "'loud' is not a number" },
        { { good.getFullPathName(), out.getFullPathName(), "--set", "volumeID" }, "--set takes ID=VALUE" },
        { { dir.getChildFile ("missing.wav").getFullPathName(), out.getFullPathName() }, "input file does not exist" },
        { { garbage.getFullPathName(), out.getFullPathName() }, "cannot decode" },
        { { threeChannels.getFullPathName(), out.getFullPathName() }, "three.wav has 3 channels" },
        { { good.getFullPathName(), out.getFullPathName(), "--state", badState.getFullPathName() }, "is not a saved Ferrox state" },
        { { good.getFullPathName(), out.getFullPathName(), "--block", "0" }, "--block takes a whole number" },
        { { good.getFullPathName(), out.getFullPathName(), "--frobnicate" }, "unknown option --frobnicate" },
        { { good.getFullPathName() }, "expected an input and an output file" },
        { { "--write-demo", dir.getChildFile ("demo.flac").getFullPathName() }, "--write-demo writes a WAV file: name it .wav" },
        { { "--write-demo", dir.getChildFile ("demo.wav").getFullPathName(), good.getFullPathName(), out.getFullPathName() },
          "--write-demo writes the test signal and nothing else" },
        { { "--write-demo", dir.getChildFile ("demo.wav").getFullPathName(), "--set", "volumeID=3" }, "nothing else" },
        { { good.getFullPathName(), out.getFullPathName(), "--csv", "-" }, "--csv writes a file; '-' (standard output) is for audio only" },
        { { "--out-dir", dir.getFullPathName(), "--save-state", dir.getChildFile ("s.state").getFullPathName(), good.getFullPathName() },
          "describe one setting, not a batch" },
        { { good.getFullPathName(), out.getFullPathName(), "--help=yes" }, "--help takes no value" },
        { { good.getFullPathName(), out.getFullPathName(), "--set", "lowShelfToggleID=0.5" }, "lowShelfToggleID is a switch: 0 (off) or 1 (on)" },
    };

    for (const auto& c : cases)
    {
        const auto run = runTool (c.args);
        EXPECT_EQ (run.exitCode, 1) << c.message;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_FALSE (out.exists()) << c.message;
        EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, "*.tmp*").size(), 0) << "no temporary left behind";
    }
}

TEST_F (RenderFixture, ArgumentsAreCheckedStrictly)
{
    const auto in = write ("in.wav", ChainFixture::noise (1, 480, 3), 48000.0);
    const auto out = dir.getChildFile ("out.wav");
    const struct
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    } cases[] = {
        { { "--help" }, 0, "Usage: ferrox-render IN OUT" },
        { { "--version" }, 0, "ferrox-render 1." },
        { { in.getFullPathName(), out.getFullPathName(), "--block", "4294967808" }, 1, "--block takes a whole number from 1 to 65536" },
        { { in.getFullPathName(), out.getFullPathName(), "--block", "12x" }, 1, "--block takes a whole number" },
        { { in.getFullPathName(), out.getFullPathName(), "--bits", "20" }, 1, "--bits takes 16, 24 or 32" },
        { { in.getFullPathName(), out.getFullPathName(), "--rate", "96000" }, 1, "a render runs at IN's own rate" },
        { { in.getFullPathName(), dir.getChildFile ("out.mp3").getFullPathName() }, 1, "name it .wav, .aiff or .flac" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "filter1QID=0.05", "--set", "filter2QID=0.95",
            "--set", "hpCutoffID=20", "--set", "volumeID=-30" },
          0,
          "rendered" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "filter1QID=0.0499" }, 1, "outside its range" },
        { { "-h" }, 0, "Usage: ferrox-render IN OUT" },
        { { "--help" }, 0, "filter1CutoffID     30 to 400 Hz, default 80\n" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "volumeID=30" }, 0, "above full scale" },
        { { "-V" }, 0, "ferrox-render 1." },
        { { in.getFullPathName(), out.getFullPathName(), "--block=12x" }, 1, "--block takes a whole number" },
        { { in.getFullPathName(), out.getFullPathName(), "--block=256", "--set=volumeID=-3" }, 0, "rendered" },
        { { "--", in.getFullPathName(), out.getFullPathName() }, 0, "rendered" },
        { { in.getFullPathName(), "-out.wav" }, 1, "goes after --" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        out.deleteFile();
        const auto run = runTool (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
    }
}

TEST_F (RenderFixture, BatchEqualsSingleRendersAndFailsFilesAlone)
{
    const auto outDir = dir.getChildFile ("out");
    ASSERT_TRUE (outDir.createDirectory());
    const auto a = write ("a.wav", ChainFixture::noise (2, 7000, 1), 48000.0);
    const auto b = write ("b.wav", ChainFixture::noise (1, 5000, 2), 44100.0);
    const auto bad = dir.getChildFile ("bad.wav");
    bad.replaceWithText ("not audio");

    auto args = settings;
    args.addArray ({ "--out-dir", outDir.getFullPathName(), "-j", "2", a.getFullPathName(), bad.getFullPathName(), b.getFullPathName() });
    const auto run = runTool (args);
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("rendered 2 of 3 files")) << run.output;
    EXPECT_TRUE (run.output.contains (bad.getFullPathName())) << run.output;
    EXPECT_FALSE (outDir.getChildFile ("bad.wav").exists());

    for (const auto& in : { a, b })
    {
        const auto single = dir.getChildFile ("single-" + in.getFileName());
        auto singleArgs = settings;
        singleArgs.addArray ({ in.getFullPathName(), single.getFullPathName() });
        ASSERT_EQ (runTool (singleArgs).exitCode, 0);
        juce::MemoryBlock x, y;
        ASSERT_TRUE (single.loadFileAsData (x));
        ASSERT_TRUE (outDir.getChildFile (in.getFileName()).loadFileAsData (y));
        EXPECT_TRUE (x == y) << in.getFileName();
    }
}

// A render stopped by a signal halfway leaves no temporary and no output.
TEST_F (RenderFixture, SignalsLeaveNoTemporary)
{
    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (signalNumber);
        // The input is a pipe the test feeds, so the render is surely mid-way when the signal comes.
        const auto fifo = dir.getChildFile ("in.wav"), out = dir.getChildFile ("out.wav");
        fifo.deleteFile();
        ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

        const auto pid = ::fork();
        ASSERT_GE (pid, 0);
        if (pid == 0)
        {
            ::execl (FERROX_RENDER_PATH, FERROX_RENDER_PATH, fifo.getFullPathName().toRawUTF8(), out.getFullPathName().toRawUTF8(), (char*) nullptr);
            ::_exit (127);
        }

        const auto writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY);
        ASSERT_GE (writer, 0);
        WavFields longFile;
        longFile.frames = 48000 * 60;
        longFile.dataSize = (juce::int64) longFile.frames * 8;
        WavFields firstSecond = longFile;
        firstSecond.frames = 48000;
        const auto bytes = wavBytes (firstSecond, noiseSample);
        ASSERT_EQ (::write (writer, bytes.getData(), bytes.getSize()), (ssize_t) bytes.getSize());
        EXPECT_EQ (stopMidway (pid, signalNumber, dir, writer), 128 + signalNumber);
        EXPECT_TRUE (temporariesIn (dir).isEmpty()) << temporariesIn (dir).joinIntoString (" ");
        EXPECT_FALSE (out.exists());
    }
}

// A batch stopped by a signal still reports every file, the finished ones as they ended and the
// others as interrupted, so that a job runner knows what to run again; a rerun with -n does it.
TEST_F (RenderFixture, AnInterruptedBatchReportsEveryFile)
{
    const auto first = write ("1 first.wav", ChainFixture::noise (2, 4800, 1), 48000.0);
    const auto last = write ("3 last.wav", ChainFixture::noise (2, 4800, 2), 48000.0);
    const auto fifo = dir.getChildFile ("2 stream.wav"), out = dir.getChildFile ("out"), report = dir.getChildFile ("report.jsonl");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    for (const auto signalNumber : { SIGINT, SIGTERM })
    {
        SCOPED_TRACE (signalNumber);
        const auto pid = ::fork();
        ASSERT_GE (pid, 0);
        if (pid == 0)
        {
            ::execl (FERROX_RENDER_PATH, FERROX_RENDER_PATH, "-j1", "-y", "--out-dir", out.getFullPathName().toRawUTF8(), "--report", report.getFullPathName().toRawUTF8(),
                     first.getFullPathName().toRawUTF8(), fifo.getFullPathName().toRawUTF8(), last.getFullPathName().toRawUTF8(), (char*) nullptr);
            ::_exit (127);
        }
        // The stream's header arrives, its audio never: the batch is surely in the middle of it.
        const auto writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY);
        ASSERT_GE (writer, 0);
        WavFields header;
        header.frames = 0;
        header.dataSize = 48000 * 8;
        const auto bytes = wavBytes (header, noiseSample);
        ASSERT_EQ (::write (writer, bytes.getData(), bytes.getSize()), (ssize_t) bytes.getSize());
        EXPECT_EQ (stopMidway (pid, signalNumber, out, writer), 128 + signalNumber);

        juce::StringArray lines;
        lines.addLines (report.loadFileAsString().trimEnd());
        ASSERT_EQ (lines.size(), 3) << report.loadFileAsString();
        const char* statuses[] = { "ok", "interrupted", "interrupted" };
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (juce::JSON::parse (lines[i])["status"].toString(), statuses[i]) << lines[i];
        EXPECT_TRUE (temporariesIn (out).isEmpty()) << temporariesIn (out).joinIntoString (" ");
        EXPECT_TRUE (temporariesIn (dir).isEmpty()) << temporariesIn (dir).joinIntoString (" ");
    }

    // The rerun leaves what was done and renders the rest.
    const auto rerun = runTool ({ "-n", "--out-dir", out.getFullPathName(), "--report", report.getFullPathName(), first.getFullPathName(), last.getFullPathName() });
    EXPECT_EQ (rerun.exitCode, 0) << rerun.output;
    EXPECT_TRUE (rerun.output.contains ("rendered 1 of 2 files")) << rerun.output;
    EXPECT_TRUE (report.loadFileAsString().contains ("\"skipped\"")) << report.loadFileAsString();
    EXPECT_EQ (framesIn (out.getChildFile ("3 last.wav")), 4800);
}

// A render killed outright (SIGKILL) leaves its temporary; the next run into the folder removes
// it, and leaves alone one whose writer is still at work.
TEST_F (RenderFixture, TemporariesOfAKilledRunAreRemovedByTheNext)
{
    const auto in = write ("in.wav", ChainFixture::noise (2, 4800, 1), 48000.0);
    const auto host = juce::SystemStats::getComputerName().retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.");
    // A process that surely is gone: a child that has been waited for.
    const auto gone = ::fork();
    if (gone == 0)
        ::_exit (0);
    ::waitpid (gone, nullptr, 0);
    const auto left = dir.getChildFile (".out.wav.ferrox-" + host + "-" + juce::String (gone) + "-1.tmp");
    const auto alive = dir.getChildFile (".out.wav.ferrox-" + host + "-" + juce::String (::getpid()) + "-1.tmp");
    const auto otherMachine = dir.getChildFile (".out.wav.ferrox-elsewhere-" + juce::String (gone) + "-1.tmp");
    for (const auto& f : { left, alive, otherMachine })
        ASSERT_TRUE (f.replaceWithText ("half a render"));

    const auto run = runTool ({ in.getFullPathName(), dir.getChildFile ("out.wav").getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("removed")) << run.output;
    EXPECT_FALSE (left.exists());
    EXPECT_TRUE (alive.exists());
    EXPECT_TRUE (otherMachine.exists());
}

// Names as people give them: accents and spaces in inputs, outputs, folders and messages.
TEST_F (RenderFixture, Utf8NamesEverywhere)
{
    const auto in = write (juce::CharPointer_UTF8 ("caf\xc3\xa9.wav"), ChainFixture::noise (2, 4800, 1), 48000.0);
    const auto out = dir.getChildFile (juce::CharPointer_UTF8 ("\xc3\xa9 \xc3\xbc.wav"));
    const auto run = runTool ({ in.getFullPathName(), out.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (out.existsAsFile());
    EXPECT_EQ (framesIn (out), 4800);

    // A batch into a folder that does not exist yet: made on the way, as mkdir -p would.
    const auto outDir = dir.getChildFile (juce::CharPointer_UTF8 ("dir \xc3\xbc/mastered"));
    const auto batch = runTool ({ "--out-dir", outDir.getFullPathName(), in.getFullPathName() });
    EXPECT_EQ (batch.exitCode, 0) << batch.output;
    EXPECT_TRUE (batch.output.contains ("made the folder " + outDir.getFullPathName())) << batch.output;
    EXPECT_EQ (framesIn (outDir.getChildFile (in.getFileName())), 4800);

    const auto missing = dir.getChildFile (juce::CharPointer_UTF8 ("\xc3\xa9.wav"));
    const auto notThere = runTool ({ "-y", missing.getFullPathName(), out.getFullPathName() });
    EXPECT_EQ (notThere.exitCode, 1);
    EXPECT_TRUE (notThere.output.contains (missing.getFullPathName())) << notThere.output;

    // Names are bytes: a name from a Latin-1 system renders like any other, alone, in a glob, in
    // a list; messages show it as the system holds it, and the report writes each byte that is
    // not UTF-8 as \udcXX, so that Python's os.fsencode gives the name back.
    const auto latin1 = juce::String ("\"$(printf 'caf\\351.wav')\"");
    ASSERT_EQ (runShell ("cd " + quoted (dir) + " && cp " + quoted (in) + " " + latin1).exitCode, 0);
    const struct
    {
        juce::String command; // in dir
        juce::String rendered; // a file the call makes, by the bytes of its name
    } cases[] = {
        { tool + " " + latin1 + " \"$(printf 'out\\351.wav')\"", "out\\351.wav" },
        { tool + " --out-dir glob --report report.jsonl *.wav", "glob/caf\\351.wav" },
        { "find . -maxdepth 1 -name '*.wav' -print0 | " + tool + " --out-dir listed --files0-from -", "listed/caf\\351.wav" },
        { "printf '%s\\n' " + latin1 + " | " + tool + " --out-dir lines --files-from -", "lines/caf\\351.wav" },
        { tool + " -y " + latin1 + " " + latin1, "caf\\351.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        const auto run = runShell ("cd " + quoted (dir) + " && " + c.command + " && test -s \"$(printf '" + c.rendered + "')\" && echo made");
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("made")) << run.output;
    }
    EXPECT_TRUE (dir.getChildFile ("report.jsonl").loadFileAsString().contains ("\"input\": \"caf\\udce9.wav\"")) << dir.getChildFile ("report.jsonl").loadFileAsString();
    const auto gone = runShell ("cd " + quoted (dir) + " && " + tool + " \"$(printf 'gone\\351.wav')\" x.wav 2>&1 | cat -v");
    EXPECT_TRUE (gone.output.contains ("goneM-i.wav")) << gone.output;
}

// A working folder deeper than the system takes a path (4096 bytes): names relative to it work,
// alone, in a batch, in place, as they do in any other folder.
TEST_F (RenderFixture, ADeepWorkingFolderWorks)
{
    const auto in = write ("in.wav", ChainFixture::noise (2, 4800, 1), 48000.0);
    const auto descend = "cd " + quoted (dir) + " && for i in $(seq 20); do mkdir -p \"$(printf 'x%.0s' $(seq 250))\" && cd \"$(printf 'x%.0s' $(seq 250))\"; done && cp " + quoted (in) + " in.wav && ";
    const juce::String commands[] = {
        tool + " in.wav out.wav && test -s out.wav",
        tool + " --out-dir m --report r.jsonl in.wav && test -s m/in.wav && grep -q '\"ok\"' r.jsonl",
        tool + " -y in.wav in.wav",
        tool + " --parents --out-dir p ./in.wav && test -s p/in.wav",
    };
    for (const auto& command : commands)
    {
        SCOPED_TRACE (command);
        const auto run = runShell (descend + command);
        EXPECT_EQ (run.exitCode, 0) << run.output.getLastCharacters (300);
    }
}

// Shell habits: closed descriptors, a reader that stops early, lengths through pipes.
TEST_F (RenderFixture, PipesAndClosedDescriptors)
{
    const auto in = write ("in.wav", ChainFixture::noise (2, 48000 * 2, 1), 48000.0);
    const auto out = dir.getChildFile ("out.wav"), state = dir.getChildFile ("s.state");
    const struct
    {
        juce::String command;
        int exitCode;
        const char* message;
    } cases[] = {
        { tool + " " + quoted (in) + " - >&-", 1, "standard output is closed" },
        { tool + " - " + quoted (out) + " <&-", 1, "standard input is closed" },
        { tool + " " + quoted (in) + " " + quoted (out) + " --report - >&-", 1, "standard output is closed" },
        { tool + " --out-dir " + quoted (dir.getChildFile ("od")) + " --files-from - " + " <&-", 1, "the list of files standard input: it is empty" },
        // A reader that goes away ends the render as it ends any member of a pipeline.
        { tool + " " + quoted (in) + " - --save-state " + quoted (state) + " | head -c 100 > /dev/null; exit ${PIPESTATUS[0]}", 141, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        const auto run = runShell (c.command);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_FALSE (out.exists());
        EXPECT_FALSE (state.exists());
        EXPECT_TRUE (temporariesIn (dir).isEmpty()) << temporariesIn (dir).joinIntoString (" ");
    }

    // When IN's length is known, the header on standard output says it, as a file's would.
    const auto piped = dir.getChildFile ("piped.wav");
    ASSERT_EQ (runShell (tool + " " + quoted (in) + " - > " + quoted (piped)).exitCode, 0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (piped.loadFileAsData (bytes));
    juce::MemoryInputStream header (bytes, false);
    header.setPosition (4);
    EXPECT_EQ ((juce::int64) (juce::uint32) header.readInt() + 8, (juce::int64) bytes.getSize());
    EXPECT_EQ (framesIn (piped), 48000 * 2);
}

// Nothing is replaced unless the call says so: an output whose name is taken is refused before any
// work (-y replaces it, -n leaves it); even with -y an output that is an input or another output
// (by any name, a link, a hard link) is refused, and so is a batch that would render over its own
// inputs; writing over an input happens only when asked for in so many words.
TEST_F (RenderFixture, NothingGivenIsReplacedByMistake)
{
    // Each case runs in a folder of its own holding these files; "@name" in a case is the path
    // of that name there.
    const auto longName = juce::String::repeatedString ("a", 251) + ".wav"; // 255 bytes, the most a name may have
    const auto makeFiles = [&] (const juce::File& folder) {
        EXPECT_TRUE (folder.createDirectory());
        EXPECT_FALSE (ferrox_render::writeFloatWav (folder.getChildFile ("c.wav"), ChainFixture::noise (2, 4800, 7), 48000.0, ferrox_render::Existing::replace).failed());
        EXPECT_TRUE (folder.getChildFile ("c.wav").copyFileTo (folder.getChildFile (longName)));
        EXPECT_TRUE (folder.getChildFile ("o.wav").replaceWithText ("the user's earlier render"));
        EXPECT_EQ (runTool ({ "--set", "volumeID=-6", "--save-state", folder.getChildFile ("s.state").getFullPathName() }).exitCode, 0);
        EXPECT_TRUE (folder.getChildFile ("empty.state").create());
        EXPECT_TRUE (folder.getChildFile ("c.wav").createSymbolicLink (folder.getChildFile ("link.wav"), true));
        EXPECT_EQ (::link (folder.getChildFile ("c.wav").getFullPathName().toRawUTF8(), folder.getChildFile ("hard.png").getFullPathName().toRawUTF8()), 0);
        EXPECT_TRUE (folder.getChildFile ("c.wav").copyFileTo (folder.getChildFile ("d.wav")));
        EXPECT_TRUE (folder.getChildFile ("list").replaceWithText (folder.getChildFile ("c.wav").getFullPathName() + "\n"));
        // A folder of earlier renders in which a link points at another take.
        EXPECT_TRUE (folder.getChildFile ("links").createDirectory());
        EXPECT_TRUE (folder.getChildFile ("d.wav").createSymbolicLink (folder.getChildFile ("links/c.wav"), true));
    };
    const juce::StringArray given { "c.wav", "d.wav", "o.wav", "s.state", "list", longName };

    const struct
    {
        juce::StringArray args;
        int exitCode;
        juce::StringArray message; // every one of these words
        juce::StringArray changed; // of the given files, the ones the call may change; the rest keep their bytes
        juce::StringArray made;    // files or folders there afterwards, "!name" for one that must not be
    } cases[] = {
        // Names that are taken, by a render of the user's or a typo.
        { { "@c.wav", "@o.wav" }, 1, { "OUT", "o.wav is already there", "-y", "-n" }, {}, {} },
        { { "@c.wav", "@o.wav", "-y" }, 0, { "rendered" }, { "o.wav" }, {} },
        { { "@c.wav", "@o.wav", "-n", "--save-state", "@t.state" }, 0, { "skipped", "o.wav", "wrote" }, {}, { "t.state" } },
        { { "@c.wav", "@o.wav", "-n", "-y" }, 1, { "opposite" }, {}, {} },
        { { "--out-dir", "@out", "--report", "@c.wav", "@d.wav" }, 1, { "c.wav is already there" }, {}, { "!out" } },
        { { "--out-dir", "@out", "--files-from", "@list", "--report", "@list" }, 1, { "same file as the list" }, {}, { "!out" } },
        { { "--out-dir", "@out", "-y", "--files-from", "@list", "--report", "@list" }, 1, { "same file as the list" }, {}, { "!out" } },
        { { "--out-dir", "@links", "@c.wav", "@d.wav" }, 1, { "links/c.wav", "same file as", "d.wav" }, {}, {} },
        { { "--out-dir", "@links", "-y", "@c.wav", "@d.wav" }, 1, { "same file as", "d.wav", "another --out-dir" }, {}, {} },
        { { "--out-dir", "@links", "-n", "@c.wav", "@d.wav" }, 0, { "rendered 1 of 2", "1 skipped" }, {}, { "links/d.wav" } },
        { { "--out-dir", "@out", "@c.wav", "@./c.wav", "@d.wav" }, 0, { "rendered 2 of 3", "1 skipped", "named before" }, {}, { "out/c.wav" } },
        // Two names for one file are two takes; two files that would make one render are none.
        { { "--out-dir", "@out", "@c.wav", "@link.wav" }, 0, { "rendered 2 of 2" }, {}, { "out/c.wav", "out/link.wav" } },
        { { "--out-dir", "@out", "@d.wav", "@links/c.wav", "@c.wav" }, 1, { "c.wav and ", "links/c.wav would both be rendered to", "--parents" }, {}, { "!out" } },
        { { "--out-dir", "@out", "-n", "@c.wav", "@links/c.wav" }, 1, { "would both be rendered to" }, {}, { "!out" } },
        { { "--out-dir", "@out", "/dev/stdin" }, 1, { "/dev/stdin is a stream", "render it alone as IN OUT" }, {}, { "!out" } },
        { { "--parents", "@c.wav", "@o.wav" }, 1, { "--parents goes with --out-dir" }, {}, {} },
        // One file under two names.
        { { "@c.wav", "@o.wav", "--save-state", "@c.wav" }, 1, { "--save-state", "same file as IN" }, {}, {} },
        { { "@c.wav", "@o.wav", "-y", "--save-state", "@c.wav" }, 1, { "--save-state", "same file as IN" }, {}, {} },
        { { "@c.wav", "@o.wav", "--response", "@hard.png" }, 1, { "--response", "same file as IN" }, {}, {} },
        { { "@c.wav", "@o.wav", "--csv", "@o.wav" }, 1, { "--csv", "same file as OUT" }, {}, {} },
        { { "@c.wav", "@link.wav" }, 1, { "OUT", "same file as IN", "-y" }, {}, {} },
        { { "@c.wav", "@./c.wav" }, 1, { "OUT", "same file as IN", "in place" }, {}, {} },
        { { "--response", "@p.png", "--csv", "@p.png" }, 1, { "--csv", "same file as --response" }, {}, { "!p.png" } },
        { { "--state", "@s.state", "@c.wav", "@s.state" }, 1, { "OUT", "same file as --state" }, {}, {} },
        { { "@c.wav", "@c.wav", "--set", "volumeID=-6" }, 1, { "same file as IN", "-y" }, {}, {} },
        { { "@c.wav", "@./c.wav", "-y", "--set", "volumeID=-6" }, 0, { "rendered" }, { "c.wav" }, {} },
        { { "--state", "@s.state", "--set", "volumeID=-3", "--save-state", "@s.state" }, 1, { "-y" }, {}, {} },
        { { "--state", "@s.state", "--set", "volumeID=-3", "--save-state", "@s.state", "-y" }, 0, { "wrote" }, { "s.state" }, {} },
        { { "--out-dir", "@", "@c.wav" }, 1, { "the render of", "would replace it", "--replace-inputs" }, {}, {} },
        { { "--out-dir", "@.", "@c.wav", "@o.wav" }, 1, { "the renders of", "c.wav", "1 more", "--replace-inputs" }, {}, {} },
        { { "--out-dir", "@", "--replace-inputs", "--set", "volumeID=-6", "@c.wav" }, 0, { "rendered 1 of 1" }, { "c.wav" }, {} },
        { { "@c.wav", "@o.wav", "--replace-inputs" }, 1, { "--replace-inputs goes with --out-dir" }, {}, {} },
        { { "--out-dir", "@out", "-j2", "@c.wav", "@" + longName }, 0, { "rendered 2 of 2" }, {}, { "out/c.wav", "out/" + longName } },
        { { "--out-dir", "@out", "-j=2", "@c.wav" }, 0, { "rendered 1 of 1" }, {}, { "out/c.wav" } },
        { { "--out-dir", "@out", "@missing.wav", "@o.wav" }, 1, { "rendered 0 of 2" }, {}, { "!out" } },
        { { "--out-dir", "@c.wav/sub", "@link.wav" }, 1, { "c.wav is a file" }, {}, {} },
        { { "@c.wav", "@" + longName.replace ("a.wav", "b.wav") }, 0, { "rendered" }, {}, { longName.replace ("a.wav", "b.wav") } },
        { { "@c.wav", "@out/" }, 1, { "is a folder", "--out-dir" }, {}, { "!out" } },
        { { "@c.wav", "@o.wav", "@s.state" }, 1, { "not 3 files", "--out-dir" }, {}, {} },
        { { "--response", "@p.jpg" }, 1, { "name it .png" }, {}, { "!p.jpg" } },
        { { "--csv", "/dev/null" }, 1, { "/dev/null is already there" }, {}, {} },
        { { "-y", "--csv", "/dev/null" }, 1, { "not a regular file" }, {}, {} },
        { { "--state", "@none.state", "--save-state", "@t.state" }, 1, { "none.state", "No such file" }, {}, { "!t.state" } },
        { { "--state", "@", "--save-state", "@t.state" }, 1, { "is a folder" }, {}, {} },
        { { "--state", "@empty.state", "--save-state", "@t.state" }, 1, { "is empty" }, {}, {} },
        { { "--state", "-", "-", "@o.wav" }, 1, { "both read standard input" }, {}, {} },
        { { "--csv", "@nofolder/t.csv", "--response", "@t.png" }, 1, { "does not exist" }, {}, { "!t.png" } },
    };

    int index = 0;
    for (const auto& c : cases)
    {
        const auto folder = dir.getChildFile ("case" + juce::String (index++));
        makeFiles (folder);
        std::map<juce::String, juce::MemoryBlock> before;
        for (const auto& name : given)
            folder.getChildFile (name).loadFileAsData (before[name]);

        juce::StringArray args;
        for (const auto& arg : c.args)
            args.add (arg.startsWith ("@") ? folder.getFullPathName() + "/" + arg.substring (1) : arg);
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        for (const auto& word : c.message)
            EXPECT_TRUE (run.output.contains (word)) << word << " in: " << run.output;
        for (const auto& name : given)
        {
            juce::MemoryBlock after;
            folder.getChildFile (name).loadFileAsData (after);
            if (! c.changed.contains (name))
            {
                EXPECT_TRUE (after == before[name]) << name << " changed";
            }
            else if (c.exitCode == 0)
            {
                EXPECT_FALSE (after == before[name]) << name << " was not rendered";
            }
        }
        for (const auto& made : c.made)
            EXPECT_EQ (folder.getChildFile (made.trimCharactersAtStart ("!")).exists(), ! made.startsWith ("!")) << made;
        EXPECT_TRUE (temporariesIn (folder).isEmpty()) << temporariesIn (folder).joinIntoString (" ");
    }
}

// --parents keeps each take under its path below the folder rendered, as cp --parents does, so
// that takes of one name in different folders are two renders; a path that climbs out is refused,
// and a failure names its input.
TEST_F (RenderFixture, ParentsKeepTakesOfOneNameApart)
{
    for (const auto* day : { "takes/day1", "takes/day 2" })
        ASSERT_TRUE (dir.getChildFile (day).createDirectory());
    write ("takes/day1/take1.wav", ChainFixture::noise (2, 4800, 1), 48000.0);
    write ("takes/day 2/take1.wav", ChainFixture::noise (2, 4900, 2), 48000.0);
    write ("takes/take1.wav", ChainFixture::noise (1, 5000, 3), 48000.0);
    ASSERT_TRUE (dir.getChildFile ("blocked").createDirectory());
    ASSERT_TRUE (dir.getChildFile ("blocked/day1").replaceWithText ("a file where a folder of renders would go"));

    const struct
    {
        juce::String command; // run in dir
        int exitCode;
        juce::StringArray message;
        std::map<juce::String, int> frames; // renders, and the frames each holds
    } cases[] = {
        { "cd takes && find . -name '*.wav' -print0 | " + tool + " --parents --out-dir ../mastered --files0-from -", 0, { "rendered 3 of 3" }, { { "mastered/day1/take1.wav", 4800 }, { "mastered/day 2/take1.wav", 4900 }, { "mastered/take1.wav", 5000 } } },
        { tool + " --parents --out-dir out takes/day1/take1.wav 'takes/day 2/take1.wav'", 0, { "rendered 2 of 2" }, { { "out/takes/day1/take1.wav", 4800 }, { "out/takes/day 2/take1.wav", 4900 } } },
        { "cd takes && " + tool + " --parents --out-dir ../up ../takes/take1.wav", 1, { "'..' in it would write outside --out-dir" }, {} },
        { "cd takes && " + tool + " --parents --out-dir ../blocked day1/take1.wav take1.wav", 1, { "failed: day1/take1.wav: cannot make the folder", "rendered 1 of 2" }, { { "blocked/take1.wav", 5000 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        const auto run = runShell ("cd " + quoted (dir) + " && " + c.command);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        for (const auto& word : c.message)
            EXPECT_TRUE (run.output.contains (word)) << word << " in: " << run.output;
        for (const auto& [made, frames] : c.frames)
            EXPECT_EQ (framesIn (dir.getChildFile (made)), frames) << made;
    }
    EXPECT_FALSE (dir.getChildFile ("up").exists());
}

// A render placed over a file keeps the file its owner's, with its group and mode: by root in
// place, over another render, and with --replace-inputs.
TEST_F (RenderFixture, AReplacedFileStaysItsOwners)
{
    const auto root = ::geteuid() == 0;
    const struct
    {
        juce::StringArray args; // "@name": the file of that name in the case's folder
        juce::String replaced;
    } cases[] = {
        { { "-y", "@take.wav", "@take.wav" }, "take.wav" },
        { { "-y", "@other.wav", "@take.wav" }, "take.wav" },
        { { "--out-dir", "@", "--replace-inputs", "@take.wav" }, "take.wav" },
        { { "-y", "--set", "volumeID=-3", "--save-state", "@s.state" }, "s.state" },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        const auto folder = dir.getChildFile ("case" + juce::String (index++));
        ASSERT_TRUE (folder.createDirectory());
        SCOPED_TRACE (c.args.joinIntoString (" "));
        for (const auto* name : { "take.wav", "other.wav" })
            EXPECT_FALSE (ferrox_render::writeFloatWav (folder.getChildFile (name), ChainFixture::noise (2, 4800, index), 48000.0, ferrox_render::Existing::replace).failed());
        ASSERT_TRUE (folder.getChildFile ("s.state").replaceWithText ("an earlier state"));
        const auto target = folder.getChildFile (c.replaced).getFullPathName();
        // Another user's file, readable by its group only; without root, the user's own.
        const auto owner = root ? (uid_t) 4321 : ::geteuid();
        const auto group = root ? (gid_t) 4322 : ::getegid();
        ASSERT_EQ (::chown (target.toRawUTF8(), owner, group), 0);
        ASSERT_EQ (::chmod (target.toRawUTF8(), 0640), 0);

        juce::StringArray args { "--set", "filter2GainID=3" };
        for (const auto& arg : c.args)
            args.add (arg.startsWith ("@") ? folder.getFullPathName() + "/" + arg.substring (1) : arg);
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        struct stat info {};
        ASSERT_EQ (::stat (target.toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_uid, owner);
        EXPECT_EQ (info.st_gid, group);
        EXPECT_EQ ((int) (info.st_mode & 07777), 0640);
    }
}

// Two -n runs into one folder (two workers of a job array, two batches over one library) share
// the work: each output is written once, by whichever run places it first, and neither fails.
TEST_F (RenderFixture, SkipExistingRunsShareTheWork)
{
    juce::StringArray inputs;
    for (int i = 0; i < 24; ++i)
        inputs.add (quoted (write ("take" + juce::String (i) + ".wav", ChainFixture::noise (2, 24000, i), 48000.0)));
    const auto batch = tool + " -n -j 2 --out-dir " + quoted (dir.getChildFile ("m")) + " " + inputs.joinIntoString (" ");
    const auto single = "for f in " + inputs.joinIntoString (" ") + "; do " + tool + " -n \"$f\" " + quoted (dir.getChildFile ("m")) + "/$(basename \"$f\") || echo failed; done";
    for (const auto& [what, first, second] : { std::tuple { "two batches", batch, batch }, { "a batch and single renders", batch, single } })
    {
        SCOPED_TRACE (what);
        dir.getChildFile ("m").deleteRecursively();
        ASSERT_TRUE (dir.getChildFile ("m").createDirectory()); // a single render writes into a folder that is there
        const auto run = runShell ("(" + first + " --report " + quoted (dir.getChildFile ("a.jsonl")) + "; echo \"first $?\") & (" + second + "; echo \"second $?\") & wait", 120);
        EXPECT_TRUE (run.output.contains ("first 0") && run.output.contains ("second 0") && ! run.output.contains ("failed")) << run.output;
        EXPECT_FALSE (run.output.contains ("-y")) << run.output;
        for (int i = 0; i < inputs.size(); ++i)
            EXPECT_EQ (framesIn (dir.getChildFile ("m/take" + juce::String (i) + ".wav")), 24000) << i;
        EXPECT_TRUE (temporariesIn (dir.getChildFile ("m")).isEmpty());
    }
}

// --report writes into what is there when it is not a file: a FIFO, /dev/stdout, a process
// substitution; it replaces nothing.
TEST_F (RenderFixture, ReportsGoToStreams)
{
    const auto in = write ("in.wav", ChainFixture::noise (2, 4800, 1), 48000.0);
    const auto out = quoted (dir.getChildFile ("out.wav"));
    const auto fifo = dir.getChildFile ("fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const juce::String cases[] = {
        tool + " -y " + quoted (in) + " " + out + " --report /dev/stdout 2>/dev/null",
        tool + " -y " + quoted (in) + " " + out + " --report >(cat) 2>/dev/null; sleep 0.2",
        "cat " + quoted (fifo) + " & " + tool + " -y " + quoted (in) + " " + out + " --report " + quoted (fifo) + " 2>/dev/null; wait",
        tool + " -n --out-dir " + quoted (dir.getChildFile ("batch")) + " " + quoted (in) + " --report /dev/stdout 2>/dev/null",
    };
    for (const auto& command : cases)
    {
        SCOPED_TRACE (command);
        const auto run = runShell (command);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("\"status\": \"ok\"")) << run.output;
    }
    struct stat info {};
    EXPECT_TRUE (::stat (fifo.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode)) << "the FIFO is still a FIFO";
}

// On a file system that ignores case (exFAT, as on a recorder's card, through FUSE, which gives
// Take.wav and take.wav inodes of their own), no spelling makes a render replace a file.
TEST_F (RenderFixture, ACaseBlindFileSystemReplacesNothing)
{
    const auto image = dir.getChildFile ("card.img"), card = dir.getChildFile ("card");
    ASSERT_TRUE (card.createDirectory());
    const auto loop = runShell ("truncate -s 32M " + quoted (image) + " && mkfs.exfat " + quoted (image) + " >/dev/null && losetup -f --show " + quoted (image));
    if (::geteuid() != 0 || loop.exitCode != 0 || runShell ("mount.exfat-fuse " + loop.output.trim() + " " + quoted (card)).exitCode != 0)
        GTEST_SKIP() << "needs root, a loop device, FUSE and exfat-fuse (Debian's exfat-fuse and exfatprogs): " << loop.output;
    struct Unmount
    {
        juce::File card;
        juce::String device;
        ~Unmount() { runShell ("umount " + quoted (card) + "; losetup -d " + device); }
    } unmount { card, loop.output.trim() };

    const auto take = write ("Take.wav", ChainFixture::noise (2, 4800, 1), 48000.0);
    ASSERT_TRUE (take.copyFileTo (card.getChildFile ("Take.wav")));
    ASSERT_TRUE (card.getChildFile ("Mix.wav").replaceWithText ("the user's mix"));
    const auto kick = write ("Kick.wav", ChainFixture::noise (2, 4800, 2), 48000.0);
    ASSERT_TRUE (dir.getChildFile ("other").createDirectory());
    const auto otherKick = write ("other/kick.wav", ChainFixture::noise (2, 4800, 3), 48000.0);

    const struct
    {
        juce::StringArray args; // "@name": the card's file of that name
        const char* message;
    } cases[] = {
        { { "@Take.wav", "@take.wav" }, "same file as IN" },
        { { "@Take.wav", "@MIX.wav" }, "MIX.wav is already there" },
        { { "-y", "@Take.wav", "@take.wav", "--save-state", "@TAKE.wav" }, "same file as IN" },
        { { "--out-dir", "@.", "@take.wav" }, "--replace-inputs" },
        { { "--out-dir", "@out", kick.getFullPathName(), otherKick.getFullPathName() }, "differs only in case" },
        { { "-y", "--out-dir", "@out2", kick.getFullPathName(), otherKick.getFullPathName() }, "differs only in case" },
    };
    for (const auto& c : cases)
    {
        juce::StringArray args;
        for (const auto& arg : c.args)
            args.add (arg.startsWith ("@") ? card.getFullPathName() + "/" + arg.substring (1) : arg);
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_TRUE (card.getChildFile ("Take.wav").hasIdenticalContentTo (take));
        EXPECT_EQ (card.getChildFile ("Mix.wav").loadFileAsString(), "the user's mix");
    }
}

// A state is read as audio is, from a pipe or standard input too, and new files are made as
// any program's are, by the umask.
TEST_F (RenderFixture, StatesFromPipesAndNewFilesByTheUmask)
{
    const auto state = dir.getChildFile ("s.state");
    ASSERT_EQ (runTool ({ "--set", "volumeID=-6", "--save-state", state.getFullPathName() }).exitCode, 0);

    const struct
    {
        juce::String shell; // run by bash, with the tool as $0's neighbour in "tool"
        juce::String made;
        int mode;
    } cases[] = {
        { "umask 027; " + tool + " --state <(cat " + quoted (state) + ") --save-state " + quoted (dir.getChildFile ("a.state")), "a.state", 0640 },
        { "umask 002; " + tool + " --state - --save-state " + quoted (dir.getChildFile ("b.state")) + " < " + quoted (state), "b.state", 0664 },
        { "umask 022; " + tool + " --state " + quoted (state) + " --response " + quoted (dir.getChildFile ("c.png")), "c.png", 0644 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shell);
        juce::ChildProcess shell;
        ASSERT_TRUE (shell.start (juce::StringArray { "bash", "-c", c.shell }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto output = shell.readAllProcessOutput();
        shell.waitForProcessToFinish (60000);
        EXPECT_EQ (shell.getExitCode(), 0u) << output;
        struct stat info {};
        ASSERT_EQ (::stat (dir.getChildFile (c.made).getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ ((int) (info.st_mode & 0777), c.mode);
        if (c.made.endsWith (".state"))
        {
            EXPECT_TRUE (dir.getChildFile (c.made).hasIdenticalContentTo (state)) << c.made;
        }
    }
}

// A batch writes each render in its input's container when the name does not say one (an
// AIFF-C named .aifc, a Broadcast Wave named .bwf), or all in the one --type names.
TEST_F (RenderFixture, BatchOutputsTakeTheirInputsContainer)
{
    const auto wav = write ("in.bwf", ChainFixture::noise (2, 4800, 5), 48000.0);
    const auto aiff = dir.getChildFile ("take.aifc");
    ASSERT_EQ (runTool ({ wav.getFullPathName(), dir.getChildFile ("take.aiff").getFullPathName(), "--bits", "16" }).exitCode, 0);
    ASSERT_TRUE (dir.getChildFile ("take.aiff").moveFileTo (aiff));

    const auto magicOf = [] (const juce::File& f) {
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        return bytes.getSize() >= 4 ? juce::String::fromUTF8 ((const char*) bytes.getData(), 4) : juce::String();
    };
    const struct
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
        std::vector<std::pair<const char*, const char*>> outputs; // name, its first four bytes
    } cases[] = {
        { { "--out-dir", "@od", "@take.aifc", "@in.bwf" }, 0, "rendered 2 of 2", { { "od/take.aifc", "FORM" }, { "od/in.bwf", "RIFF" } } },
        { { "--out-dir", "@od", "--type", "flac", "@take.aifc", "@in.bwf" }, 0, "rendered 2 of 2", { { "od/take.flac", "fLaC" }, { "od/in.flac", "fLaC" } } },
        { { "--out-dir", "@od", "--type=aiff", "@in.bwf" }, 0, "rendered 1 of 1", { { "od/in.aiff", "FORM" } } },
        { { "@in.bwf", "@single.bwf" }, 0, "rendered", { { "single.bwf", "RIFF" } } },
        { { "--type", "flac", "@in.bwf", "@o.wav" }, 1, "--type goes with --out-dir", {} },
        { { "--out-dir", "@od", "--type", "mp3", "@in.bwf" }, 1, "--type takes wav, aiff or flac", {} },
    };
    for (const auto& c : cases)
    {
        dir.getChildFile ("od").deleteRecursively();
        juce::StringArray args;
        for (const auto& arg : c.args)
            args.add (arg.startsWith ("@") ? dir.getChildFile (arg.substring (1)).getFullPathName() : arg);
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        for (const auto& [name, magic] : c.outputs)
        {
            EXPECT_EQ (magicOf (dir.getChildFile (name)), magic) << name;
            EXPECT_EQ (framesIn (dir.getChildFile (name)), 4800) << name;
        }
    }
}

// A library of files spread by a job runner: inputs from a list (lines or NUL-ended names),
// a JSON line a file saying what came of it, and GNU parallel running one render a file gives
// the same bytes as a batch.
TEST_F (RenderFixture, JobRunnersGetListsReportsAndTheSameBytes)
{
    const juce::StringArray names { "a b.wav", juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9.wav")), "mono.wav" };
    juce::StringArray inputs;
    for (int i = 0; i < names.size(); ++i)
        inputs.add (write (names[i], ChainFixture::noise (i == 2 ? 1 : 2, 4000 + 100 * i, i + 1), 48000.0).getFullPathName());
    const auto bad = dir.getChildFile ("bad.wav");
    ASSERT_TRUE (bad.replaceWithText ("not audio"));
    const auto list0 = dir.getChildFile ("list0"), list = dir.getChildFile ("list");
    {
        juce::MemoryOutputStream withZeros;
        for (const auto& in : inputs)
        {
            withZeros << in;
            withZeros.writeByte (0);
        }
        withZeros << bad.getFullPathName();
        withZeros.writeByte (0);
        ASSERT_TRUE (list0.replaceWithData (withZeros.getData(), withZeros.getDataSize()));
    }
    ASSERT_TRUE (list.replaceWithText (inputs.joinIntoString ("\r\n") + "\r\n", false, false, "\n")); // a list written on Windows too

    auto args = settings;
    const auto batchDir = dir.getChildFile ("batch"), report = dir.getChildFile ("report.jsonl");
    args.addArray ({ "--out-dir", batchDir.getFullPathName(), "--files0-from", list0.getFullPathName(), "--report", report.getFullPathName() });
    const auto batch = runTool (args);
    EXPECT_EQ (batch.exitCode, 1) << batch.output; // the bad file fails alone
    EXPECT_TRUE (batch.output.contains ("rendered 3 of 4")) << batch.output;

    juce::StringArray lines;
    lines.addLines (report.loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 4) << report.loadFileAsString();
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = juce::JSON::parse (lines[i]);
        const auto failed = i == 3;
        EXPECT_EQ (line["input"].toString(), failed ? bad.getFullPathName() : inputs[i]);
        EXPECT_EQ (line["output"].toString(), batchDir.getChildFile (failed ? "bad.wav" : names[i]).getFullPathName());
        EXPECT_EQ (line["status"].toString(), failed ? "failed" : "ok");
        EXPECT_EQ ((juce::int64) line["frames"], failed ? 0 : 4000 + 100 * i);
        EXPECT_EQ ((juce::int64) line["clipped"], 0);
        EXPECT_EQ (line["message"].toString().contains ("not an audio file"), failed) << lines[i];
    }

    // A list on standard input, a line a name, and the report on standard output.
    const auto fromStdin = runShell (tool + " --out-dir " + quoted (dir.getChildFile ("stdin")) + " --files-from - --report - < " + quoted (list));
    EXPECT_EQ (fromStdin.exitCode, 0) << fromStdin.output;
    EXPECT_EQ (juce::StringArray::fromLines (fromStdin.output).joinIntoString ("\n").retainCharacters ("{").length(), 3) << fromStdin.output;

    if (! juce::File ("/usr/bin/parallel").existsAsFile())
    {
        GTEST_SKIP() << "GNU parallel (Debian's parallel) is not installed";
    }
    const auto perFile = dir.getChildFile ("parallel");
    ASSERT_TRUE (perFile.createDirectory());
    const auto joblog = dir.getChildFile ("joblog");
    const auto parallel = runShell ("tr -d '\\r' < " + quoted (list) + " | tr '\\n' '\\0' | parallel -0 --will-cite --joblog " + quoted (joblog) + " -j 2 " + tool + " {} "
                                    + quoted (perFile) + "/{/} " + settings.joinIntoString (" "));
    EXPECT_EQ (parallel.exitCode, 0) << parallel.output;
    EXPECT_EQ (juce::StringArray::fromLines (joblog.loadFileAsString().trim()).size(), 4) << joblog.loadFileAsString();
    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (perFile.getChildFile (name).hasIdenticalContentTo (batchDir.getChildFile (name)));
    }
}
