// The render tool as a shell user meets it: a command line or file it cannot
// use stops it with exit status 1 and one line saying what is wrong and what
// it takes; it never renders with a value it made up, never trusts a file's
// header, and never destroys a file: no output may name an input, and a
// failed write leaves what was there. Good command lines (choices by name
// included) still render.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "RenderTestFiles.h"

using namespace rendertest;

namespace
{
struct Outcome
{
    int status = -1; // the exit code, or 128 + the signal that ended it
    juce::String said; // standard output and error together, or standard error alone
    juce::MemoryBlock out; // standard output, when the child has its own
};

/** How a child runs the tool. */
struct How
{
    /** A file-size limit in bytes. */
    rlim_t fileSizeLimit = RLIM_INFINITY;
    /** SIGXFSZ ignored, so that a write past the limit fails as on a full
        disk instead of ending the tool; or left as it is by default. */
    bool fileSizeSignalIgnored = true;
    /** SIGPIPE ignored, as some callers leave it. */
    bool brokenPipeIgnored = false;
    /** Under root, run as nobody (65534), who owns nothing in a scratch
        folder; otherwise as the user. */
    bool asNobody = false;
    /** An address-space limit in bytes, where the build allows one. */
    rlim_t addressSpace = RLIM_INFINITY;
    /** Standard output into Outcome::out, apart from standard error. */
    bool ownStandardOutput = false;
    /** The tool to run, when not the one built beside the tests. */
    juce::String tool;
};

bool isRoot()
{
    return ::geteuid() == 0;
}

/** The tool running in a forked child, its output read when it finishes. */
class Child
{
public:
    Child (const juce::StringArray& args, const How& how = {}) : ownOut (how.ownStandardOutput)
    {
        std::vector<std::string> strings { how.tool.isEmpty() ? std::string (SONVERO_RENDER_TOOL) : how.tool.toStdString() };
        for (const auto& a : args)
            strings.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& a : strings)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        // The sanitizers reserve more address space than any limit leaves;
        // under them a large allocation is made to fail instead.
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp (*e, "ASAN_OPTIONS=", 13) != 0)
                environment.push_back (*e);
        if (how.addressSpace != RLIM_INFINITY)
            environment.push_back ("ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb="
                                   + std::to_string (how.addressSpace >> 20));
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        int said[2], out[2];
        if (::pipe2 (said, O_CLOEXEC) != 0 || ::pipe2 (out, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            // Only what is safe between fork and exec.
            ::dup2 (ownOut ? out[1] : said[1], 1);
            ::dup2 (said[1], 2);
            sigset_t none;
            sigemptyset (&none);
            ::sigprocmask (SIG_SETMASK, &none, nullptr);
            struct sigaction action {};
            for (int s : { SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ })
            {
                const bool ignored = (s == SIGXFSZ && how.fileSizeSignalIgnored) || (s == SIGPIPE && how.brokenPipeIgnored);
                action.sa_handler = ignored ? SIG_IGN : SIG_DFL;
                ::sigaction (s, &action, nullptr);
            }
            if (how.fileSizeLimit != RLIM_INFINITY)
            {
                const struct rlimit limit { how.fileSizeLimit, how.fileSizeLimit };
                ::setrlimit (RLIMIT_FSIZE, &limit);
            }
#if ! defined(__SANITIZE_ADDRESS__)
            if (how.addressSpace != RLIM_INFINITY)
            {
                const struct rlimit limit { how.addressSpace, how.addressSpace };
                ::setrlimit (RLIMIT_AS, &limit);
            }
#endif
            if (how.asNobody && isRoot() && (::setgroups (0, nullptr) != 0 || ::setgid (65534) != 0 || ::setuid (65534) != 0))
                ::_exit (126);
            ::execve (argv[0], argv.data(), envp.data());
            ::_exit (127);
        }
        ::close (said[1]);
        ::close (out[1]);
        saidEnd = said[0];
        outEnd = out[0];
    }

    ~Child()
    {
        if (saidEnd >= 0)
            ::close (saidEnd);
        if (outEnd >= 0)
            ::close (outEnd);
    }

    pid_t id() const { return pid; }

    /** Reads everything the child says and waits for its end. */
    Outcome finish()
    {
        return pid > 0 ? collect() : Outcome {};
    }

    /** As finish(), but a child still running after `seconds` is killed,
        and false is returned. */
    bool finishWithin (int seconds, Outcome& run)
    {
        int state = 0;
        for (int waited = 0; pid > 0 && waited < seconds * 100; ++waited)
        {
            if (::waitpid (pid, &state, WNOHANG) == pid)
            {
                run = collect (state);
                return true;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        if (pid > 0)
            ::kill (pid, SIGKILL);
        run = finish();
        return false;
    }

private:
    bool ownOut;
    pid_t pid = -1;
    int saidEnd = -1, outEnd = -1;

    /** The child's output, and its status: `state` when it was already
        waited for, or as it ends. */
    Outcome collect (int state = -1)
    {
        Outcome run;
        // Standard output first: standard error says too little to fill a pipe.
        if (ownOut)
            run.out = readAll (outEnd);
        const auto said = readAll (saidEnd);
        run.said = juce::String::fromUTF8 (static_cast<const char*> (said.getData()), (int) said.getSize());
        while (state == -1 && ::waitpid (pid, &state, 0) < 0 && errno == EINTR)
        {
        }
        run.status = WIFEXITED (state) ? WEXITSTATUS (state) : 128 + WTERMSIG (state);
        pid = -1;
        return run;
    }

    static juce::MemoryBlock readAll (int fd)
    {
        juce::MemoryOutputStream all;
        char buffer[4096];
        for (ssize_t n; (n = ::read (fd, buffer, sizeof (buffer))) != 0;)
            if (n > 0)
                all.write (buffer, (size_t) n);
            else if (errno != EINTR)
                break;
        return all.getMemoryBlock();
    }
};

/** Runs the tool to its end. */
Outcome runRender (const juce::StringArray& args, const How& how = {})
{
    return Child (args, how).finish();
}

/** Everything in a folder, as lstat and the bytes see it: names, kinds and
    modes, inodes, owners and groups, link targets and file contents. */
struct Snapshot
{
    struct Entry
    {
        mode_t mode;
        ino_t inode;
        uid_t owner;
        gid_t group;
        juce::String linkTarget;
        juce::MemoryBlock bytes;
        bool operator== (const Entry& o) const
        {
            return mode == o.mode && inode == o.inode && owner == o.owner && group == o.group && linkTarget == o.linkTarget
                   && bytes == o.bytes;
        }
    };
    std::map<juce::String, Entry> entries;

    explicit Snapshot (const juce::File& folder)
    {
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
        {
            struct stat info {};
            ::lstat (f.getFullPathName().toRawUTF8(), &info);
            Entry e { info.st_mode, info.st_ino, info.st_uid, info.st_gid, {}, {} };
            if (S_ISLNK (info.st_mode))
                e.linkTarget = f.getNativeLinkedTarget();
            else if (S_ISREG (info.st_mode))
                f.loadFileAsData (e.bytes);
            entries[f.getRelativePathFrom (folder)] = e;
        }
    }
    bool operator== (const Snapshot& o) const { return entries == o.entries; }
    juce::String names() const
    {
        juce::StringArray n;
        for (const auto& [name, e] : entries)
            n.add (name);
        return n.joinIntoString (" ");
    }
};

void writeVoice (const juce::File& file, int frames = 9600)
{
    juce::AudioBuffer<float> voice (1, frames);
    for (int i = 0; i < voice.getNumSamples(); ++i)
        voice.setSample (0, i, 0.3f * std::sin (0.02618f * (float) i)); // 200 Hz at 48 kHz
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (voice, 0, voice.getNumSamples()));
}

/** A 16-bit WAV of `frames` silent frames at 48 kHz as a sparse file: its
    header, then a hole that takes no disk space. Its path. */
juce::String writeSparseWav (const Folder& folder, const char* name, int channels, juce::int64 frames)
{
    Wav header;
    header.channels = channels;
    header.frames = 0;
    header.claimedDataBytes = frames * channels * 2;
    header.riffSize = (juce::int64) header.bytes().getSize() - 8 + header.claimedDataBytes;
    const auto bytes = header.bytes();
    const auto file = folder.write (name, bytes);
    EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) ((juce::int64) bytes.getSize() + header.claimedDataBytes)), 0);
    return file.getFullPathName();
}

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** A FIFO in the folder, its path. */
juce::String makeFifo (const Folder& folder, const char* name)
{
    const auto path = folder.path (name);
    EXPECT_EQ (::mkfifo (path.toRawUTF8(), 0644), 0);
    return path;
}

/** A WAV header claiming 32768 channels, which JUCE's reader takes as -32768. */
void writeHostileWav (const juce::File& file)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (36 + 64);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) 32768);
    out.writeInt (48000);
    out.writeInt (0);
    out.writeShort (0);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (64);
    out.writeRepeatedByte (0, 64);
    file.replaceWithData (out.getData(), out.getDataSize());
}
} // namespace

TEST (RenderCommandLine, BadInputStopsWithOneLineSayingWhatIsTaken)
{
    Folder folder;
    writeVoice (folder.dir.getChildFile ("voice.wav"));
    writeHostileWav (folder.dir.getChildFile ("hostile.wav"));
    folder.dir.getChildFile ("voice.flac").replaceWithText ("fLaC and then some bytes that are no WAV");
    folder.dir.getChildFile ("notes.mid").replaceWithText ("not a MIDI file");

    const juce::StringArray io { "--in", folder.path ("voice.wav"), "--out", folder.path ("out.wav") };
    const juce::String mix = "\"mix\" (Mix) takes a number from 0 to 1 (shown as 0 % to 100 %)";
    const juce::String rate = "--rate takes a whole number of Hz from 8000 to 768000, not ";
    const juce::String block = "--block takes a whole number of samples from 1 to 1048576, not ";
    const auto fullWidthFive = juce::String::fromUTF8 ("\xef\xbc\x95");   // U+FF15
    const auto accented = juce::String::fromUTF8 ("voix-\xc3\xa9t\xc3\xa9.wav"); // "voix-été.wav"
    const juce::String formats = "not a file render reads; it reads RIFF WAV files: integer PCM of 8, 16, 24 or 32 bits, or 32-bit float";
    struct Case
    {
        juce::StringArray args; // after the tool and the input and output
        juce::String said;      // the whole output, one line
    };
    const auto with = [&] (juce::StringArray extra, bool withIo = true) {
        juce::StringArray args;
        if (withIo)
            args.addArray (io);
        args.addArray (extra);
        return args;
    };
    const Case table[] = {
        { with ({ "--set", "mix=abc" }), "--set mix=abc: " + mix },
        { with ({ "--set", "mix=5" }), "--set mix=5: " + mix },
        { with ({ "--set", "mix=0x10" }), "--set mix=0x10: " + mix },
        { with ({ "--set", "engine=Nonsense" }),
          "--set engine=Nonsense: \"engine\" (Engine) takes one of 0 \"Studio\", 1 \"Signalsmith\", 2 \"Live (PSOLA)\", "
          "3 \"Auto (Live / Studio)\" (the number or the name)" },
        { with ({ "--set", "nosuch=1" }), "--set nosuch=1: Sonvero has no parameter \"nosuch\" (--help lists them)" },
        { with ({ "--product", "tune", "--set", "mix=0.5" }),
          "--set mix=0.5: Sonvero Tune has no parameter \"mix\" (--help lists them)" },
        { with ({ "--set", "mix" }), "--set wants ID=VALUE, got \"mix\"" },
        // Arguments are UTF-8, and are echoed as given.
        { with ({ "--set", "mix=" + fullWidthFive }), "--set mix=" + fullWidthFive + ": " + mix },
        { with ({ "--rate", "abc" }), rate + "\"abc\"" },
        { with ({ "--rate", "inf" }), rate + "\"inf\"" },
        { with ({ "--rate", "1e9" }), rate + "\"1e9\"" },
        { with ({ "--rate", "7999" }), rate + "\"7999\"" },
        { with ({ "--rate", "44100.5" }), rate + "\"44100.5\"" },
        { with ({ "--block", "0" }), block + "\"0\"" },
        { with ({ "--block", "abc" }), block + "\"abc\"" },
        { with ({ "--block", "2147483647" }), block + "\"2147483647\"" },
        { with ({ "--block", "512.5" }), block + "\"512.5\"" },
        { with ({ "--product", "choir" }), "--product is harmony or tune, not choir" },
        { with ({ "--in", folder.path ("voice.flac"), "--out", folder.path ("out.wav") }, false),
          folder.path ("voice.flac") + ": " + formats },
        { with ({ "--in", folder.path ("hostile.wav"), "--out", folder.path ("out.wav") }, false),
          folder.path ("hostile.wav") + ": 32768 channels; render takes 1 to 64" },
        { with ({ "--in", folder.path ("missing.wav"), "--out", folder.path ("out.wav") }, false),
          folder.path ("missing.wav") + ": no such file" },
        { with ({ "--in", folder.path (accented), "--out", folder.path ("out.wav") }, false), folder.path (accented) + ": no such file" },
        { with ({ "--sidechain", folder.path ("voice.flac") }), folder.path ("voice.flac") + ": " + formats },
        { with ({ "--midi", folder.path ("notes.mid") }), folder.path ("notes.mid") + ": not a standard MIDI file" },
    };

    // All at once: each is a process of its own.
    std::vector<std::unique_ptr<juce::ChildProcess>> runs;
    for (const auto& c : table)
    {
        auto args = c.args;
        args.insert (0, SONVERO_RENDER_TOOL);
        runs.push_back (std::make_unique<juce::ChildProcess>());
        ASSERT_TRUE (runs.back()->start (args));
    }
    for (size_t i = 0; i < runs.size(); ++i)
    {
        const auto said = runs[i]->readAllProcessOutput();
        // The output ends before the process does; the exit code is there after.
        ASSERT_TRUE (runs[i]->waitForProcessToFinish (60000));
        EXPECT_EQ (runs[i]->getExitCode(), 1u) << table[i].args.joinIntoString (" ");
        EXPECT_EQ (said, "render: " + table[i].said + "\n") << table[i].args.joinIntoString (" ");
    }
    EXPECT_FALSE (folder.dir.getChildFile ("out.wav").exists()) << "nothing rendered";
}

// Values as before (a choice's index), and choices by name: the tool renders,
// with the engine asked for.
TEST (RenderCommandLine, GoodSettingsRender)
{
    Folder folder;
    writeVoice (folder.dir.getChildFile ("voice.wav"));
    for (const juce::String engine : { "engine=Live (PSOLA)", "engine=2" })
    {
        folder.dir.getChildFile ("blocks.csv").deleteFile();
        juce::ChildProcess render;
        ASSERT_TRUE (render.start (juce::StringArray { SONVERO_RENDER_TOOL, "--in", folder.path ("voice.wav"), "--out",
                                                       folder.path ("out.wav"), "--telemetry", folder.path ("blocks.csv"),
                                                       "--set", engine, "--set", "autotune_on=On", "--set", "mix=0.35" }));
        const auto said = render.readAllProcessOutput();
        ASSERT_TRUE (render.waitForProcessToFinish (60000));
        ASSERT_EQ (render.getExitCode(), 0u) << said;
        juce::StringArray lines;
        lines.addLines (folder.dir.getChildFile ("blocks.csv").loadFileAsString());
        lines.removeEmptyStrings();
        ASSERT_GT (lines.size(), 2);
        EXPECT_TRUE (lines[lines.size() - 1].endsWith (",Live")) << engine << ": " << lines[lines.size() - 1];
    }

    // --help lists the product's parameters, and describes every telemetry
    // column of both products, whichever it is asked for.
    juce::StringArray columns;
    for (const char* product : { "harmony", "tune" })
    {
        const auto run = runRender ({ "--product", product, "--in", folder.path ("voice.wav"), "--out", folder.path ("out.wav"),
                                      "--telemetry", folder.path ("blocks.csv") });
        ASSERT_EQ (run.status, 0) << run.said;
        columns.addTokens (juce::StringArray::fromLines (folder.dir.getChildFile ("blocks.csv").loadFileAsString())[0], ",", "");
    }
    columns.removeDuplicates (false);
    ASSERT_GT (columns.size(), 25);
    for (const auto& [product, id] : { std::pair { "harmony", "  harmony_reverb " }, std::pair { "tune", "  retune_speed " } })
    {
        juce::ChildProcess help;
        ASSERT_TRUE (help.start (juce::StringArray { SONVERO_RENDER_TOOL, "--product", product, "--help" }));
        const auto said = help.readAllProcessOutput();
        ASSERT_TRUE (help.waitForProcessToFinish (60000));
        EXPECT_EQ (help.getExitCode(), 0u);
        EXPECT_TRUE (said.contains (id)) << product;
        const auto words = juce::StringArray::fromTokens (said, " ,\n", "");
        for (const auto& column : columns)
            EXPECT_TRUE (words.contains (column)) << product << ": " << column;
    }
}

// No output may name an input or the other output (the same file once links
// are followed, hard links too), an existing folder, or a file in a folder
// that does not exist: one line, exit status 1, and every file and folder as
// it was (bytes, inodes, links), with nothing created.
TEST (RenderCommandLine, NeverWritesOverAnInputOrAFolder)
{
    Folder folder;
    writeVoice (folder.dir.getChildFile ("voice.wav"));
    writeVoice (folder.dir.getChildFile ("side.wav"));
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0.0);
        track.addEvent (juce::MidiMessage::noteOff (1, 60), 960.0);
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (960);
        midi.addTrack (track);
        juce::FileOutputStream stream (folder.dir.getChildFile ("chords.mid"));
        ASSERT_TRUE (stream.openedOk() && midi.writeTo (stream));
    }
    folder.dir.getChildFile ("old.wav").replaceWithText ("an earlier bounce");
    folder.dir.getChildFile ("empty").createDirectory();
    ASSERT_EQ (::symlink ("voice.wav", folder.path ("link.wav").toRawUTF8()), 0);
    ASSERT_EQ (::link (folder.path ("voice.wav").toRawUTF8(), folder.path ("hard.wav").toRawUTF8()), 0);

    const auto voice = folder.path ("voice.wav"), out = folder.path ("out.wav");
    const juce::String notOverInputs = "; render does not write over its inputs";
    struct Case
    {
        juce::StringArray args; // after --in voice.wav
        juce::String said;
    };
    const Case table[] = {
        { { "--out", voice }, "--out " + voice + " is the same file as --in" + notOverInputs },
        { { "--out", folder.path ("link.wav") }, "--out " + folder.path ("link.wav") + " is the same file as --in" + notOverInputs },
        { { "--out", folder.path ("hard.wav") }, "--out " + folder.path ("hard.wav") + " is the same file as --in" + notOverInputs },
        { { "--sidechain", folder.path ("side.wav"), "--out", folder.path ("side.wav") },
          "--out " + folder.path ("side.wav") + " is the same file as --sidechain" + notOverInputs },
        { { "--midi", folder.path ("chords.mid"), "--out", folder.path ("chords.mid") },
          "--out " + folder.path ("chords.mid") + " is the same file as --midi" + notOverInputs },
        { { "--out", out, "--telemetry", folder.path ("link.wav") },
          "--telemetry " + folder.path ("link.wav") + " is the same file as --in" + notOverInputs },
        { { "--out", folder.path ("old.wav"), "--telemetry", folder.path ("old.wav") },
          "--telemetry " + folder.path ("old.wav") + " is the same file as --out" },
        { { "--out", out, "--telemetry", out }, "--telemetry " + out + " is the same file as --out" },
        { { "--out", folder.path ("empty") }, "--out " + folder.path ("empty") + " is a folder; it takes the name of a file" },
        { { "--out", out, "--telemetry", folder.path ("empty") },
          "--telemetry " + folder.path ("empty") + " is a folder; it takes the name of a file" },
        { { "--out", folder.path ("missing/deeper/out.wav") },
          "--out " + folder.path ("missing/deeper/out.wav") + ": there is no folder " + folder.path ("missing/deeper") },
        { { "--out", out, "--telemetry", folder.path ("missing/blocks.csv") },
          "--telemetry " + folder.path ("missing/blocks.csv") + ": there is no folder " + folder.path ("missing") },
        { { "--out", folder.path ("old.wav/out.wav") },
          "--out " + folder.path ("old.wav/out.wav") + ": there is no folder " + folder.path ("old.wav") },
    };
    const Snapshot before (folder.dir);
    for (const auto& c : table)
    {
        juce::StringArray args { "--in", voice };
        args.addArray (c.args);
        const auto run = runRender (args);
        EXPECT_EQ (run.status, 1) << args.joinIntoString (" ");
        EXPECT_EQ (run.said, "render: " + c.said + "\n") << args.joinIntoString (" ");
        const Snapshot after (folder.dir);
        EXPECT_TRUE (after == before) << args.joinIntoString (" ") << "\nbefore: " << before.names() << "\nafter:  " << after.names();
    }
}

// A write that fails (a file-size limit stands in for a full disk) ends the
// tool with exit status 1 and one line saying what was not written; the
// files that were there keep their bytes and inodes, and no partial file is
// left. That holds whether the caller ignores SIGXFSZ or leaves it to end
// the process: the tool reports the failed write either way. A render that
// succeeds replaces the files whole.
TEST (RenderCommandLine, AFailedWriteLeavesWhatWasThere)
{
    Folder folder;
    writeVoice (folder.dir.getChildFile ("voice.wav"));
    folder.dir.getChildFile ("old.wav").replaceWithText ("an earlier bounce");
    folder.dir.getChildFile ("old.csv").replaceWithText ("earlier telemetry");
    const auto voice = folder.path ("voice.wav"), wav = folder.path ("old.wav"), csv = folder.path ("old.csv");

    // The output is 57,704 bytes (9,600 stereo frames of 24 bits and the
    // header); the telemetry of 600 blocks of 16 samples is about 90,000.
    struct Case
    {
        juce::StringArray args; // after --in voice.wav
        rlim_t limit;
        bool signalIgnored; // SIGXFSZ
        juce::String said;
    };
    const Case table[] = {
        { { "--out", wav }, 32768, true, "cannot write the output " + wav + ": File too large; nothing was written" },
        { { "--out", wav, "--float", "--telemetry", csv }, 32768, true,
          "cannot write the output " + wav + ": File too large; nothing was written" },
        { { "--out", wav, "--telemetry", csv, "--block", "16" }, 65536, true,
          "cannot write the telemetry " + csv + ": File too large; nothing was written" },
        { { "--out", folder.path ("new.wav"), "--telemetry", folder.path ("new.csv"), "--block", "16" }, 65536, true,
          "cannot write the telemetry " + folder.path ("new.csv") + ": File too large; nothing was written" },
        { { "--out", wav }, 32768, false, "cannot write the output " + wav + ": File too large; nothing was written" },
        { { "--out", wav, "--float", "--telemetry", csv }, 32768, false,
          "cannot write the output " + wav + ": File too large; nothing was written" },
        { { "--out", folder.path ("new.wav"), "--telemetry", folder.path ("new.csv"), "--block", "16" }, 65536, false,
          "cannot write the telemetry " + folder.path ("new.csv") + ": File too large; nothing was written" },
    };
    const Snapshot before (folder.dir);
    for (const auto& c : table)
    {
        juce::StringArray args { "--in", voice };
        args.addArray (c.args);
        const auto named = args.joinIntoString (" ") + (c.signalIgnored ? " (SIGXFSZ ignored)" : " (SIGXFSZ as it is)");
        How how;
        how.fileSizeLimit = c.limit;
        how.fileSizeSignalIgnored = c.signalIgnored;
        const auto run = runRender (args, how);
        EXPECT_EQ (run.status, 1) << named;
        EXPECT_EQ (run.said, "render: " + c.said + "\n") << named;
        const Snapshot after (folder.dir);
        EXPECT_TRUE (after == before) << named << "\nbefore: " << before.names() << "\nafter:  " << after.names();
    }

    const auto run = runRender ({ "--in", voice, "--out", wav, "--telemetry", csv, "--block", "16" });
    ASSERT_EQ (run.status, 0) << run.said;
    EXPECT_EQ (Snapshot (folder.dir).names(), before.names()) << "nothing beside them";
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (folder.dir.getChildFile ("old.wav")), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 9600);
    EXPECT_EQ (juce::StringArray::fromLines (folder.dir.getChildFile ("old.csv").loadFileAsString().trim()).size(), 601);
}

// Only a WAV's format and audio are read: XML nested 30,000 deep in an iXML
// or axml chunk (a 91 KB file) used to end the tool with a stack overflow in
// the parser JUCE's WAV reader hands such chunks to, as the input or as the
// sidechain.
TEST (RenderCommandLine, RendersWavsWhateverTheirMetadata)
{
    Folder folder;
    writeVoice (folder.dir.getChildFile ("voice.wav"));
    for (const char* id : { "iXML", "axml" })
    {
        Wav wav;
        wav.frames = 9600;
        wav.before = nestedXmlChunk (id, 30000);
        folder.write (juce::String (id) + ".wav", wav.bytes());
    }
    for (const char* id : { "iXML", "axml" })
        for (const bool asSidechain : { false, true })
        {
            const auto crafted = folder.path (juce::String (id) + ".wav");
            juce::StringArray args { "--in", asSidechain ? folder.path ("voice.wav") : crafted, "--out", folder.path ("out.wav") };
            if (asSidechain)
                args.addArray (juce::StringArray { "--sidechain", crafted });
            const auto run = runRender (args);
            EXPECT_EQ (run.status, 0) << args.joinIntoString (" ") << ": " << run.said;
            EXPECT_TRUE (run.said.contains ("-> " + folder.path ("out.wav"))) << run.said;
        }
}

// A 24-bit output that clips says how many of its samples clipped and how
// far, measured here on the same render in float, and points to --float; one
// that does not clip, and a float output, say nothing of it.
TEST (RenderCommandLine, ClippingIn24BitsIsReported)
{
    Folder folder;
    writeVoice (folder.dir.getChildFile ("voice.wav"));
    bool someClipped = false, someNot = false;
    for (const juce::StringArray& settings : { juce::StringArray { "--set", "lead_gain=12", "--set", "autotune_on=1" },
                                               juce::StringArray { "--set", "mix=0.5" } })
    {
        juce::StringArray args { "--in", folder.path ("voice.wav"), "--out", folder.path ("float.wav"), "--float" };
        args.addArray (settings);
        const auto asFloat = runRender (args);
        ASSERT_EQ (asFloat.status, 0) << asFloat.said;
        EXPECT_FALSE (asFloat.said.contains ("clipped")) << asFloat.said;

        std::unique_ptr<juce::AudioFormatReader> reader (
            juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (folder.dir.getChildFile ("float.wav")), true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> output ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&output, 0, output.getNumSamples(), 0, true, true);
        juce::int64 clipped = 0;
        float peak = 0.0f;
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            for (int i = 0; i < output.getNumSamples(); ++i)
            {
                clipped += std::abs (output.getSample (ch, i)) > 1.0f ? 1 : 0;
                peak = std::max (peak, std::abs (output.getSample (ch, i)));
            }

        args.set (3, folder.path ("int.wav"));
        args.removeString ("--float");
        const auto as24 = runRender (args);
        ASSERT_EQ (as24.status, 0) << as24.said;
        const auto line = juce::StringArray::fromLines (as24.said)[0];
        if (clipped > 0)
        {
            someClipped = true;
            char expected[200];
            std::snprintf (expected, sizeof (expected),
                           "render: %lld of %d samples clipped in the 24-bit output (peak %.2f, %+.1f dBFS); "
                           "--float writes them unclipped",
                           (long long) clipped, output.getNumChannels() * output.getNumSamples(), (double) peak,
                           20.0 * std::log10 ((double) peak));
            EXPECT_EQ (line, juce::String (expected));
        }
        else
        {
            someNot = true;
            EXPECT_FALSE (as24.said.contains ("clipped")) << as24.said;
        }
    }
    EXPECT_TRUE (someClipped && someNot) << "the table holds a render that clips and one that does not";
}

// The input, the sidechain and the output each hold at most 2^28 samples,
// the output counted in its own (two) channels and every length at the
// render's rate, and a render over that is refused from the headers, before
// a sample is read. The files are sparse: they take no disk space.
TEST (RenderCommandLine, ARenderTooLongToHoldIsRefusedBeforeItIsRead)
{
    Folder folder;
    writeVoice (folder.dir.getChildFile ("voice.wav"));
    const auto sparseWav = [&] (const char* name, int channels, juce::int64 frames) {
        return writeSparseWav (folder, name, channels, frames);
    };
    const juce::int64 half = (juce::int64) 1 << 27;
    const auto mono = sparseWav ("mono.wav", 1, half + 1), quarter = sparseWav ("quarter.wav", 1, half / 2 + 1);
    const auto side = sparseWav ("side.wav", 2, half / 2 + 1);
    const juce::String most = "; render holds at most 268435456 samples (all channels together) in each of its input, sidechain and output";
    struct Case
    {
        juce::StringArray args;
        juce::String said;
    };
    const Case table[] = {
        { { "--in", mono }, "the output would hold 268435458 samples (134217729 frames of 2 channels)" + most },
        { { "--in", quarter, "--rate", "96000" }, "the output would hold 268435460 samples (134217730 frames of 2 channels)" + most },
        { { "--in", folder.path ("voice.wav"), "--sidechain", side, "--rate", "96000" },
          "the sidechain would hold 268435460 samples (134217730 frames of 2 channels)" + most },
    };
    for (const auto& c : table)
    {
        auto args = c.args;
        args.addArray (juce::StringArray { "--out", folder.path ("out.wav") });
        const auto run = runRender (args);
        EXPECT_EQ (run.status, 1) << args.joinIntoString (" ");
        EXPECT_EQ (run.said, "render: " + c.said + "\n") << args.joinIntoString (" ");
    }
    EXPECT_FALSE (folder.dir.getChildFile ("out.wav").exists());
}

// An input that is not a regular file is refused with one line, before
// any output is touched: a FIFO no one writes to used to hold the tool for
// ever, as the input, the sidechain or the MIDI file.
TEST (RenderCommandLine, AnInputThatIsNoFileIsRefused)
{
    Folder folder;
    writeVoice (folder.dir.getChildFile ("voice.wav"));
    folder.dir.getChildFile ("old.wav").replaceWithText ("an earlier bounce");
    const auto voice = folder.path ("voice.wav"), out = folder.path ("old.wav"), fifo = makeFifo (folder, "live.wav");
    const juce::String fromFiles = ", not a file; render reads its inputs from files";
    struct Case
    {
        juce::StringArray args;
        juce::String said;
    };
    const Case table[] = {
        { { "--in", fifo, "--out", out }, fifo + ": it is a FIFO or a pipe" + fromFiles },
        { { "--in", voice, "--sidechain", fifo, "--out", out }, fifo + ": it is a FIFO or a pipe" + fromFiles },
        { { "--in", voice, "--midi", fifo, "--out", out }, fifo + ": it is a FIFO or a pipe" + fromFiles },
        { { "--in", voice, "--out", out, "--telemetry", folder.path ("new.csv"), "--midi", fifo },
          fifo + ": it is a FIFO or a pipe" + fromFiles },
        { { "--in", folder.dir.getFullPathName(), "--out", out }, folder.dir.getFullPathName() + ": it is a folder" + fromFiles },
    };
    const Snapshot before (folder.dir);
    for (const auto& c : table)
    {
        Outcome run;
        EXPECT_TRUE (Child (c.args).finishWithin (60, run)) << c.args.joinIntoString (" ") << ": still waiting after 60 s";
        EXPECT_EQ (run.status, 1) << c.args.joinIntoString (" ");
        EXPECT_EQ (run.said, "render: " + c.said + "\n") << c.args.joinIntoString (" ");
        const Snapshot after (folder.dir);
        EXPECT_TRUE (after == before) << c.args.joinIntoString (" ") << "\nbefore: " << before.names() << "\nafter:  " << after.names();
    }
}

// A render stopped by a signal (Ctrl-C, kill, a closed terminal, a reader
// that went away) ends as that signal ends a process, says nothing, and
// leaves the folder as it was: the hidden files it was writing beside its
// targets are removed. To stop it mid-way every time, one of its outputs is
// a FIFO that the test opens and does not read: the tool waits on it with
// the other output's hidden file open.
TEST (RenderCommandLine, AStoppedRenderLeavesNothingBehind)
{
    struct Case
    {
        const char* name;
        int signal;
        bool outputIsFifo; // or the telemetry
        bool readerGoes;   // the FIFO's reader closes it: the tool gets SIGPIPE
    };
    const Case table[] = {
        { "Ctrl-C while the output waits for its reader", SIGINT, true, false },
        { "kill while the output waits for its reader", SIGTERM, true, false },
        { "the terminal closed while the output waits for its reader", SIGHUP, true, false },
        { "kill while the telemetry waits for its reader", SIGTERM, false, false },
        { "the output's reader goes away", SIGPIPE, true, true },
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        Folder folder;
        // 288 KB of output and 460 KB of telemetry: more than a pipe holds.
        writeVoice (folder.dir.getChildFile ("voice.wav"), 48000);
        folder.dir.getChildFile ("old.wav").replaceWithText ("an earlier bounce");
        folder.dir.getChildFile ("old.csv").replaceWithText ("earlier telemetry");
        const auto fifo = makeFifo (folder, "reader");
        int reader = ::open (fifo.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE (reader, 0);
        const Snapshot before (folder.dir);

        Child render ({ "--in", folder.path ("voice.wav"), "--out", c.outputIsFifo ? fifo : folder.path ("old.wav"), "--telemetry",
                        c.outputIsFifo ? folder.path ("old.csv") : fifo, "--block", "16" });
        // Bytes in the FIFO: the tool is writing it, and cannot finish.
        int waiting = 0;
        for (int tries = 0; tries < 60000 && waiting == 0; ++tries)
        {
            ASSERT_EQ (::ioctl (reader, FIONREAD, &waiting), 0);
            if (waiting == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        ASSERT_GT (waiting, 0) << "the tool never wrote into the FIFO";
        if (c.readerGoes)
        {
            ::close (reader);
            reader = -1;
        }
        else
        {
            ::kill (render.id(), c.signal);
        }
        const auto run = render.finish();
        if (reader >= 0)
            ::close (reader);
        EXPECT_EQ (run.status, 128 + c.signal);
        EXPECT_EQ (run.said, juce::String());
        const Snapshot after (folder.dir);
        EXPECT_TRUE (after == before) << "before: " << before.names() << "\nafter:  " << after.names();
    }
}

// A render replaces a file with one of the same mode, and of the same group
// where the user may give it that group (root may give any; a group the
// user is not in stays the user's own, and its set-group-ID bit does not
// go to another group). The telemetry too. A file the user may not write,
// or one in a folder the user may not write, is refused before anything is
// read, as cp refuses it, and stays as it was. Rows that need another user
// run under root only (the tool then runs as nobody).
TEST (RenderCommandLine, AReplacedFileKeepsItsModeAndGroup)
{
    constexpr gid_t kOwnGroup = (gid_t) -1, kNogroup = 65534;
    struct Case
    {
        const char* name;
        bool telemetry;     // the target is the --telemetry, not the --out
        mode_t mode;        // the target's
        gid_t group;        // the target's, kOwnGroup: as made
        bool asNobody;      // under root; as the user otherwise
        mode_t folderMode;  // the target's folder's
        bool needsRoot;
        mode_t modeAfter;   // when replaced
        gid_t groupAfter;   // when replaced; kOwnGroup: the user's
    };
    const Case table[] = {
        { "mode 600", false, 0600, kOwnGroup, false, 0755, false, 0600, kOwnGroup },
        { "the telemetry, mode 640", true, 0640, kOwnGroup, false, 0755, false, 0640, kOwnGroup },
        { "set-group-ID, group 4242", false, 02640, 4242, false, 0755, true, 02640, 4242 },
        { "set-group-ID, root's group, written by nobody", false, 02666, 0, true, 0777, true, 0666, kNogroup },
        { "read-only", false, 0444, kOwnGroup, true, 0777, false, 0, 0 },
        { "in a folder nobody may not write", false, 0666, kOwnGroup, true, 0755, true, 0, 0 },
    };

    // Whatever the umask and wherever the build is, nobody reaches the input
    // and a copy of the tool.
    Folder folder, tools;
    writeVoice (folder.dir.getChildFile ("voice.wav"));
    const auto voice = folder.path ("voice.wav");
    const auto tool = tools.dir.getChildFile ("render");
    ASSERT_TRUE (juce::File (SONVERO_RENDER_TOOL).copyFileTo (tool));
    for (const auto& [path, mode] : { std::pair { folder.dir.getFullPathName(), 0755 }, std::pair { voice, 0644 },
                                      std::pair { tools.dir.getFullPathName(), 0755 }, std::pair { tool.getFullPathName(), 0755 } })
        ASSERT_EQ (::chmod (path.toRawUTF8(), (mode_t) mode), 0) << path;
    const auto reference = runRender ({ "--in", voice, "--out", folder.path ("reference.wav"), "--telemetry", folder.path ("reference.csv") });
    ASSERT_EQ (reference.status, 0) << reference.said;
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        if (c.needsRoot && ! isRoot())
            continue;
        const auto into = folder.dir.getChildFile (juce::String (c.name).replaceCharacter (' ', '-'));
        ASSERT_TRUE (into.createDirectory());
        const auto target = into.getChildFile (c.telemetry ? "old.csv" : "old.wav");
        const auto output = c.telemetry ? into.getChildFile ("new.wav") : target;
        ASSERT_TRUE (target.replaceWithText ("an earlier bounce"));
        if (c.group != kOwnGroup)
        {
            ASSERT_EQ (::chown (target.getFullPathName().toRawUTF8(), (uid_t) -1, c.group), 0);
        }
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), c.mode), 0); // after the group: chown clears set-ID bits
        ASSERT_EQ (::chmod (into.getFullPathName().toRawUTF8(), c.folderMode), 0);
        const Snapshot before (into);

        juce::StringArray args { "--in", voice, "--out", output.getFullPathName() };
        if (c.telemetry)
            args.addArray (juce::StringArray { "--telemetry", target.getFullPathName() });
        How how;
        how.asNobody = c.asNobody;
        how.tool = tool.getFullPathName();
        const auto run = runRender (args, how);
        const Snapshot after (into);
        if (c.modeAfter == 0)
        {
            EXPECT_EQ (run.status, 1);
            EXPECT_EQ (run.said, "render: " + juce::String (c.telemetry ? "--telemetry " : "--out ") + target.getFullPathName()
                                     + ": Permission denied\n");
            EXPECT_TRUE (after == before) << "before: " << before.names() << "\nafter:  " << after.names();
            continue;
        }
        EXPECT_EQ (run.status, 0);
        EXPECT_EQ (run.said, reference.said.replace (folder.path ("reference.wav"), output.getFullPathName()));
        struct stat info {};
        ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 07777, c.modeAfter) << std::oct << (info.st_mode & 07777);
        const gid_t ownGroup = c.asNobody && isRoot() ? kNogroup : ::getegid();
        EXPECT_EQ (info.st_gid, c.groupAfter == kOwnGroup ? ownGroup : c.groupAfter);
        EXPECT_EQ (contentOf (target), contentOf (folder.dir.getChildFile (c.telemetry ? "reference.csv" : "reference.wav")));
        EXPECT_EQ (after.names(), c.telemetry ? "new.wav old.csv" : "old.wav") << "nothing beside it";
    }
}

// An output that cannot be sought (a FIFO, /dev/stdout into a pipe) gets
// the bytes a file gets: the WAV's header goes first with its sizes, and
// the closing line goes to standard error when standard output is an
// output. A reader that goes away before the end (with SIGPIPE ignored) is
// reported with the bytes that had gone to it, never as "nothing was
// written". Nothing is left beside the outputs.
TEST (RenderCommandLine, WritesIntoPipesAndFifos)
{
    Folder folder;
    writeVoice (folder.dir.getChildFile ("voice.wav"), 48000); // 288 KB out: more than a pipe holds
    const auto voice = folder.path ("voice.wav"), fifo = makeFifo (folder, "fifo");
    const auto reference = runRender ({ "--in", voice, "--out", folder.path ("reference.wav"), "--telemetry", folder.path ("reference.csv") });
    ASSERT_EQ (reference.status, 0) << reference.said;
    const auto referenceWav = contentOf (folder.dir.getChildFile ("reference.wav"));
    const auto referenceCsv = contentOf (folder.dir.getChildFile ("reference.csv"));
    const auto closing = [&] (const juce::String& out) { return reference.said.replace (folder.path ("reference.wav"), out); };

    struct Case
    {
        const char* name;
        juce::StringArray args; // after --in voice.wav
        int readerTakes;        // bytes the FIFO's reader takes before it goes; -1: all, 0: no reader
        bool ownStandardOutput;
        int status;
        juce::String said;
        juce::MemoryBlock received; // from the FIFO or standard output
    };
    const Case table[] = {
        { "--out a FIFO", { "--out", fifo }, -1, false, 0, closing (fifo), referenceWav },
        { "--out /dev/stdout into a pipe", { "--out", "/dev/stdout" }, 0, true, 0, closing ("/dev/stdout"), referenceWav },
        { "--telemetry /dev/stdout into a pipe", { "--out", folder.path ("out.wav"), "--telemetry", "/dev/stdout" }, 0, true, 0,
          closing (folder.path ("out.wav")), referenceCsv },
        { "--out a FIFO whose reader goes", { "--out", fifo }, 4096, false, 1,
          "render: cannot write the output " + fifo + ": Broken pipe; ", {} },
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        folder.dir.getChildFile ("out.wav").deleteFile();
        const Snapshot before (folder.dir);
        juce::MemoryOutputStream received;
        std::thread reader;
        if (c.readerTakes != 0)
            reader = std::thread ([&] {
                const int fd = ::open (fifo.toRawUTF8(), O_RDONLY | O_CLOEXEC);
                char buffer[4096];
                for (ssize_t n; (c.readerTakes < 0 || (int) received.getDataSize() < c.readerTakes)
                                && (n = ::read (fd, buffer, sizeof (buffer))) > 0;)
                    received.write (buffer, (size_t) n);
                ::close (fd);
            });
        juce::StringArray args { "--in", voice };
        args.addArray (c.args);
        How how;
        how.ownStandardOutput = c.ownStandardOutput;
        how.brokenPipeIgnored = true;
        const auto run = runRender (args, how);
        if (reader.joinable())
            reader.join();
        EXPECT_EQ (run.status, c.status);
        if (c.status == 0)
        {
            EXPECT_EQ (run.said, c.said);
            EXPECT_TRUE ((c.ownStandardOutput ? run.out : received.getMemoryBlock()) == c.received)
                << (c.ownStandardOutput ? run.out : received.getMemoryBlock()).getSize() << " bytes received";
        }
        else
        {
            // How much went into the pipe before its reader left varies; it is
            // at least what the reader took.
            const auto sent = run.said.fromFirstOccurrenceOf (c.said, false, false);
            EXPECT_TRUE (run.said.startsWith (c.said)) << run.said;
            EXPECT_EQ (sent.fromFirstOccurrenceOf (" ", true, false), " bytes to " + fifo + " had been sent\n") << run.said;
            EXPECT_GE (sent.getLargeIntValue(), (juce::int64) c.readerTakes) << run.said;
        }
        auto names = Snapshot (folder.dir).names();
        EXPECT_EQ (names.replace (" out.wav", ""), before.names()) << "nothing beside the outputs";
    }
}

// WAV files that other readers take are rendered, with a note where
// something was skipped: a RIFF size that was never written (0 or 4), a
// damaged or cut chunk after a whole data chunk, an odd-sized data chunk
// without its pad byte before another chunk. The output is the render of
// the same audio from a plain file; nothing else is left in the folder.
TEST (RenderCommandLine, RendersWavsOtherReadersRead)
{
    struct Case
    {
        const char* name;
        Wav wav;
        juce::String note; // after "render: <path>: ", empty for none
    };
    const auto with = [] (auto change) {
        Wav w;
        w.frames = 9600;
        change (w);
        return w;
    };
    juce::MemoryOutputStream garbage, info;
    for (int b : { 0x93, 0x07, 0xff, 0x13, 0xef, 0xbe, 0xad, 0xde, 1, 2, 3, 4 })
        garbage.writeByte ((char) b);
    // A LIST chunk naming the software that wrote the file.
    info.write ("LIST", 4);
    info.writeInt (20);
    info.write ("INFOISFT", 8);
    info.writeInt (8);
    info.write ("Sonvero", 8);
    const Case table[] = {
        { "RIFF size 0", with ([] (Wav& w) { w.riffSize = 0; }), {} },
        { "RIFF size 4", with ([] (Wav& w) { w.riffSize = 4; }), {} },
        { "damaged after the data", with ([&] (Wav& w) { w.after = garbage.getMemoryBlock(); }),
          "after its audio, 12 bytes that are no chunk; render skipped them" },
        { "cut after the data", with ([] (Wav& w) { w.after = chunkClaiming ("LIST", 100000, 10); }),
          "its \"LIST\" chunk after the audio claims 100000 bytes, the file holds 10; render skipped it" },
        { "odd-sized data without its pad byte", with ([&] (Wav& w) {
              w.bits = 8;
              w.frames = 9601;
              w.padByte = false;
              w.after = info.getMemoryBlock();
          }),
          {} },
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        Folder folder;
        auto plain = c.wav;
        plain.riffSize = -1;
        plain.padByte = true;
        plain.after.reset();
        const auto plainFile = folder.write ("plain.wav", plain.bytes());
        const auto reference = runRender ({ "--in", plainFile.getFullPathName(), "--out", folder.path ("reference.wav") });
        ASSERT_EQ (reference.status, 0) << reference.said;
        const auto input = folder.write ("input.wav", c.wav.bytes());
        const Snapshot before (folder.dir);

        const auto run = runRender ({ "--in", input.getFullPathName(), "--out", folder.path ("out.wav") });
        EXPECT_EQ (run.status, 0);
        EXPECT_EQ (run.said, (c.note.isEmpty() ? juce::String() : "render: " + input.getFullPathName() + ": " + c.note + "\n")
                                 + reference.said.replace (folder.path ("reference.wav"), folder.path ("out.wav")));
        EXPECT_TRUE (contentOf (folder.dir.getChildFile ("out.wav")) == contentOf (folder.dir.getChildFile ("reference.wav")));
        EXPECT_EQ (before.names(), "input.wav plain.wav reference.wav");
        EXPECT_EQ (Snapshot (folder.dir).names(), "input.wav out.wav plain.wav reference.wav") << "nothing beside it";
    }
}

// An allocation that fails (an address-space limit stands in for a machine
// out of memory) ends the tool with exit status 1 and one line, and leaves
// the folder as it was; it used to abort on an uncaught std::bad_alloc. The
// file is sparse: 128 MB that take no disk space, 256 MB as floats.
TEST (RenderCommandLine, AFailedAllocationIsOneLine)
{
    Folder folder;
    writeVoice (folder.dir.getChildFile ("voice.wav"));
    const auto large = writeSparseWav (folder, "large.wav", 1, (juce::int64) 1 << 26);
    const auto voice = folder.path ("voice.wav"), out = folder.path ("out.wav");
    const juce::String said = "render: " + large + ": not enough memory to hold its 67108864 samples\n";
    const juce::StringArray table[] = { { "--in", large, "--out", out }, { "--in", voice, "--sidechain", large, "--out", out } };
    const Snapshot before (folder.dir);
    for (const auto& args : table)
    {
        How how;
        how.addressSpace = (rlim_t) 192 << 20;
        auto run = runRender (args, how);
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's own line about the allocation it refused.
        juce::String kept;
        for (auto rest = run.said; rest.isNotEmpty(); rest = rest.fromFirstOccurrenceOf ("\n", false, false))
            if (const auto line = rest.upToFirstOccurrenceOf ("\n", true, false); ! line.contains ("AddressSanitizer failed to allocate"))
                kept << line;
        run.said = kept;
#endif
        EXPECT_EQ (run.status, 1) << args.joinIntoString (" ");
        EXPECT_EQ (run.said, said) << args.joinIntoString (" ");
        EXPECT_TRUE (Snapshot (folder.dir) == before) << args.joinIntoString (" ");
    }
}
