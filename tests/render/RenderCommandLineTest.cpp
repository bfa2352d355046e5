// The render tool as a shell user meets it: a command line or file it cannot
// use stops it with exit status 1 and one line saying what is wrong and what
// it takes; it never renders with a value it made up, never trusts a file's
// header, and never destroys a file: no output may name an input, and a
// failed write leaves what was there. Good command lines (choices by name
// included) still render.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "RenderTestFiles.h"

using namespace rendertest;

namespace
{
struct Run
{
    int status = -1; // the exit code, or 128 + the signal that ended it
    juce::String said;
};

/** Runs the tool to its end, its standard output and error together, under
    a file-size limit in bytes when one is given (with SIGXFSZ ignored, so
    that a write past it fails as on a full disk instead of ending the tool). */
Run runRender (const juce::StringArray& args, rlim_t fileSizeLimit = RLIM_INFINITY)
{
    std::vector<std::string> strings { SONVERO_RENDER_TOOL };
    for (const auto& a : args)
        strings.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : strings)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    int pipeEnds[2];
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0)
    {
        // Only what is safe between fork and exec.
        ::dup2 (pipeEnds[1], 1);
        ::dup2 (pipeEnds[1], 2);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction (SIGXFSZ, &ignore, nullptr);
        if (fileSizeLimit != RLIM_INFINITY)
        {
            const struct rlimit limit { fileSizeLimit, fileSizeLimit };
            ::setrlimit (RLIMIT_FSIZE, &limit);
        }
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }
    ::close (pipeEnds[1]);
    juce::MemoryOutputStream said;
    char buffer[4096];
    for (ssize_t n; (n = ::read (pipeEnds[0], buffer, sizeof (buffer))) != 0;)
        if (n > 0)
            said.write (buffer, (size_t) n);
        else if (errno != EINTR)
            break;
    ::close (pipeEnds[0]);
    int state = 0;
    while (::waitpid (child, &state, 0) < 0 && errno == EINTR)
    {
    }
    return { WIFEXITED (state) ? WEXITSTATUS (state) : 128 + WTERMSIG (state), said.toUTF8() };
}

/** Everything in a folder, as lstat and the bytes see it: names, kinds,
    inodes, link targets and file contents. */
struct Snapshot
{
    struct Entry
    {
        mode_t mode;
        ino_t inode;
        juce::String linkTarget;
        juce::MemoryBlock bytes;
        bool operator== (const Entry& o) const
        {
            return mode == o.mode && inode == o.inode && linkTarget == o.linkTarget && bytes == o.bytes;
        }
    };
    std::map<juce::String, Entry> entries;

    explicit Snapshot (const juce::File& folder)
    {
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
        {
            struct stat info {};
            ::lstat (f.getFullPathName().toRawUTF8(), &info);
            Entry e { info.st_mode, info.st_ino, {}, {} };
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

void writeVoice (const juce::File& file)
{
    juce::AudioBuffer<float> voice (1, 9600);
    for (int i = 0; i < voice.getNumSamples(); ++i)
        voice.setSample (0, i, 0.3f * std::sin (0.02618f * (float) i)); // 200 Hz at 48 kHz
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (voice, 0, voice.getNumSamples()));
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
// left. A render that succeeds replaces them whole.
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
        juce::String said;
    };
    const Case table[] = {
        { { "--out", wav }, 32768, "cannot write the output " + wav + ": File too large; nothing was written" },
        { { "--out", wav, "--float", "--telemetry", csv }, 32768,
          "cannot write the output " + wav + ": File too large; nothing was written" },
        { { "--out", wav, "--telemetry", csv, "--block", "16" }, 65536,
          "cannot write the telemetry " + csv + ": File too large; nothing was written" },
        { { "--out", folder.path ("new.wav"), "--telemetry", folder.path ("new.csv"), "--block", "16" }, 65536,
          "cannot write the telemetry " + folder.path ("new.csv") + ": File too large; nothing was written" },
    };
    const Snapshot before (folder.dir);
    for (const auto& c : table)
    {
        juce::StringArray args { "--in", voice };
        args.addArray (c.args);
        const auto run = runRender (args, c.limit);
        EXPECT_EQ (run.status, 1) << args.joinIntoString (" ");
        EXPECT_EQ (run.said, "render: " + c.said + "\n") << args.joinIntoString (" ");
        const Snapshot after (folder.dir);
        EXPECT_TRUE (after == before) << args.joinIntoString (" ") << "\nbefore: " << before.names() << "\nafter:  " << after.names();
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
        Wav header;
        header.channels = channels;
        header.frames = 0;
        header.claimedDataBytes = frames * channels * 2;
        auto bytes = header.bytes();
        const juce::uint32 riffSize = (juce::uint32) (bytes.getSize() - 8 + header.claimedDataBytes);
        bytes.copyFrom (&riffSize, 4, 4); // little-endian hosts
        const auto file = folder.write (name, bytes);
        EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (bytes.getSize() + header.claimedDataBytes)), 0);
        return file.getFullPathName();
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
