// The render tool as a shell user meets it: a command line or file it cannot
// use stops it with exit status 1 and one line saying what is wrong and what
// it takes; it never renders with a value it made up, and never trusts a
// file's header. Good command lines (choices by name included) still render.
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
struct Folder
{
    juce::TemporaryFile name;
    juce::File dir = name.getFile();
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
    juce::String path (const juce::String& file) const { return dir.getChildFile (file).getFullPathName(); }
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

    for (const auto& [product, id] : { std::pair { "harmony", "  harmony_reverb " }, std::pair { "tune", "  retune_speed " } })
    {
        juce::ChildProcess help;
        ASSERT_TRUE (help.start (juce::StringArray { SONVERO_RENDER_TOOL, "--product", product, "--help" }));
        const auto said = help.readAllProcessOutput();
        ASSERT_TRUE (help.waitForProcessToFinish (60000));
        EXPECT_EQ (help.getExitCode(), 0u);
        EXPECT_TRUE (said.contains (id)) << product;
    }
}
