// The render tool runs the pitch corrector end to end from files: a sung
// phrase off C major and a MIDI chord that gives the key go in, and the
// aligned output is measured with the tests' own estimator.
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "Measure.h"
#include "TestSignals.h"
#include "TunerHarness.h"

using namespace tunetest;

namespace
{
constexpr double kRate = 48000.0;

void writeWav (const juce::File& file, const std::vector<float>& samples)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), kRate, 1, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    const float* channels[] = { samples.data() };
    ASSERT_TRUE (writer->writeFromFloatArrays (channels, 1, (int) samples.size()));
}

std::vector<float> readWav (const juce::File& file, int& channels)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    channels = buffer.getNumChannels();
    return std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
}

void writeChord (const juce::File& file)
{
    juce::MidiMessageSequence track;
    for (int note : { 48, 52, 55 })
    {
        track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), 0.0);
        track.addEvent (juce::MidiMessage::noteOff (1, note), 960.0 * 2 * 3); // 3 s at 120 bpm
    }
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    ASSERT_TRUE (midi.writeTo (stream));
}
} // namespace

TEST (TuneRenderTool, CorrectsAPhraseToTheKeyTheMidiGives)
{
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const std::vector<double> sung { 64.3, 62.0 - 0.4, 64.25, 65.0 - 0.45, 67.2 };
    const std::vector<double> target { 64, 62, 64, 65, 67 };
    const double noteSeconds = 0.6;
    writeWav (folder.getChildFile ("in.wav"), testsig::vowelAlong (notesContour (sung, noteSeconds, kRate), kRate));
    writeChord (folder.getChildFile ("key.mid"));

    juce::ChildProcess render;
    ASSERT_TRUE (render.start (juce::StringArray { SONVERO_RENDER_TOOL, "--product", "tune",
                                                   "--in", folder.getChildFile ("in.wav").getFullPathName(),
                                                   "--midi", folder.getChildFile ("key.mid").getFullPathName(),
                                                   "--out", folder.getChildFile ("out.wav").getFullPathName(),
                                                   "--telemetry", folder.getChildFile ("blocks.csv").getFullPathName(),
                                                   "--set", "retune_speed=0", "--block", "256", "--align" }));
    const auto said = render.readAllProcessOutput();
    ASSERT_TRUE (render.waitForProcessToFinish (60000)); // the exit code is known only then
    ASSERT_EQ (render.getExitCode(), 0u) << said;

    int channels = 0;
    const auto out = readWav (folder.getChildFile ("out.wav"), channels);
    ASSERT_EQ (channels, 2);
    ASSERT_GE (out.size(), sung.size() * (size_t) (noteSeconds * kRate));
    // "MIDI Scale": the first note passes before the key locks (0.33 s in);
    // every later one lands on C major, as heard in the aligned output.
    for (size_t k = 1; k < sung.size(); ++k)
    {
        const int from = (int) ((k + 0.25) * noteSeconds * kRate), to = (int) ((k + 0.95) * noteSeconds * kRate);
        const double hz = measure::fundamentalHz (out, kRate, from, to, 200.0, 500.0);
        EXPECT_LT (std::abs (measure::cents (hz, hzOf (target[k]))), 2.0) << "note " << k;
    }

    // The telemetry: the levels, then the tune read-outs of every block.
    juce::StringArray lines;
    lines.addLines (folder.getChildFile ("blocks.csv").loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_GT (lines.size(), 100);
    // Values read as the editor shows them: note names, the key, the engine.
    EXPECT_EQ (lines[0], juce::String ("block,time_s,input_rms,output_rms,latency_samples,pitch_hz,confidence,scale_valid,"
                                       "target_notes,correcting,correction_cents,engine,key,has_key"));
    const auto last = juce::StringArray::fromTokens (lines[lines.size() - 1], ",", "");
    ASSERT_EQ (last.size(), 14);
    EXPECT_EQ (last[8], juce::String ("C D E F G A B")) << "C major from the chord";
    EXPECT_EQ (last[12], juce::String ("C major"));
    EXPECT_EQ (last[13], juce::String ("1"));
    EXPECT_EQ (last[11], juce::String ("Live")) << "Auto plays live through PSOLA";
    const auto first = juce::StringArray::fromTokens (lines[1], ",", "");
    EXPECT_EQ (first[7], juce::String ("0")) << "no scale before the key";
    EXPECT_EQ (first[8], juce::String ("-"));
    folder.deleteRecursively();
}
