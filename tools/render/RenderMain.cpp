// render: runs a Sonvero processor over a WAV file without an audio device,
// and writes the output WAV and, on request, one CSV line per processed block.
// `render --help` prints the usage (kUsage below).
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "RenderProduct.h"

namespace
{
const char* const kUsage = R"(usage:
  render --in voice.wav --out out.wav [options]
  render --make-demo FOLDER        writes FOLDER/demo_vocal.wav and FOLDER/demo_chords.mid
  render --help

options:
  --product NAME       the processor: harmony (Sonvero, the default) or tune
                       (Sonvero Tune, which has no sidechain)
  --midi FILE.mid      MIDI played into the processor (chords, notes)
  --sidechain FILE     a WAV fed to the sidechain bus (harmony)
  --set ID=VALUE       set a parameter to its plain value before preparing
                       (a choice's index, dB for lead_gain); repeatable
  --block N            host block size in samples (default 512)
  --rate HZ            resample the input to this rate (default: the file's)
  --offline            render as a host bouncing offline
  --align              drop the reported latency from the start, as a host
                       with delay compensation plays it
  --float              write the output as 32-bit float (default: 24-bit
                       integer), so that two renders can be compared bit for bit
  --telemetry FILE     one CSV line per block: levels and latency, then the
                       product's read-outs (harmony: detected pitch and
                       confidence, key, chord, each voice's target and ratio,
                       active engine)
)";

struct Options
{
    juce::File in, out, midi, sidechain, telemetry, demoFolder;
    juce::String product = "harmony";
    juce::StringPairArray settings;
    juce::StringArray settingOrder;
    int block = 512;
    double rate = 0.0;
    bool offline = false, align = false, floatOutput = false;
};

[[noreturn]] void fail (const juce::String& message)
{
    std::fprintf (stderr, "render: %s\n", message.toRawUTF8());
    std::exit (1);
}

Options parse (int argc, char** argv)
{
    Options o;
    auto file = [] (const char* path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); };
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        auto next = [&]() -> const char* {
            if (i + 1 >= argc)
                fail ("missing value after " + a);
            return argv[++i];
        };
        if (a == "--help" || a == "-h")
        {
            std::fputs (kUsage, stdout);
            std::exit (0);
        }
        else if (a == "--in") o.in = file (next());
        else if (a == "--out") o.out = file (next());
        else if (a == "--midi") o.midi = file (next());
        else if (a == "--sidechain") o.sidechain = file (next());
        else if (a == "--telemetry") o.telemetry = file (next());
        else if (a == "--make-demo") o.demoFolder = file (next());
        else if (a == "--product") o.product = next();
        else if (a == "--block") o.block = juce::String (next()).getIntValue();
        else if (a == "--rate") o.rate = juce::String (next()).getDoubleValue();
        else if (a == "--offline") o.offline = true;
        else if (a == "--align") o.align = true;
        else if (a == "--float") o.floatOutput = true;
        else if (a == "--set")
        {
            const juce::String kv (next());
            if (! kv.containsChar ('='))
                fail ("--set wants id=value, got " + kv);
            o.settings.set (kv.upToFirstOccurrenceOf ("=", false, false), kv.fromFirstOccurrenceOf ("=", false, false));
            o.settingOrder.addIfNotAlreadyThere (kv.upToFirstOccurrenceOf ("=", false, false));
        }
        else
            fail ("unknown option " + a + " (see --help)");
    }
    if (o.block < 1)
        fail ("--block must be at least 1");
    return o;
}

juce::AudioBuffer<float> readWav (const juce::File& f, double& rateOut)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
    if (reader == nullptr)
        fail ("cannot read " + f.getFullPathName());
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    rateOut = reader->sampleRate;
    return buffer;
}

void writeWav (const juce::File& f, const juce::AudioBuffer<float>& buffer, double rate, int bits = 24)
{
    f.deleteFile();
    f.getParentDirectory().createDirectory();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (f), rate, (unsigned) buffer.getNumChannels(), bits, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        fail ("cannot write " + f.getFullPathName());
}

juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& in, double from, double to)
{
    if (from == to || from <= 0.0 || to <= 0.0)
        return in;
    const double ratio = from / to;
    const int outLength = (int) std::ceil (in.getNumSamples() / ratio);
    juce::AudioBuffer<float> out (in.getNumChannels(), outLength);
    for (int ch = 0; ch < in.getNumChannels(); ++ch)
    {
        juce::WindowedSincInterpolator interpolator;
        interpolator.process (ratio, in.getReadPointer (ch), out.getWritePointer (ch), outLength, in.getNumSamples(), 0);
    }
    return out;
}

// A sung-sounding phrase: a vowel on a pulse-train source with vibrato, walking
// up and down a C major scale, and a MIDI file with the chords under it.
void makeDemo (const juce::File& folder)
{
    const double rate = 48000.0;
    const int notes[] = { 60, 62, 64, 65, 67, 65, 64, 62, 60 };
    const double noteSeconds = 0.6;
    const int total = (int) (rate * noteSeconds * (double) std::size (notes));
    juce::AudioBuffer<float> voice (1, total);
    double phase = 0.0;
    for (int i = 0; i < total; ++i)
    {
        const double t = i / rate;
        const int k = juce::jmin ((int) (t / noteSeconds), (int) std::size (notes) - 1);
        const double vibrato = 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * t);
        const double f0 = 440.0 * std::pow (2.0, (notes[k] + vibrato - 69.0) / 12.0);
        phase += f0 / rate;
        double s = 0.0;
        for (int h = 1; h * f0 < 5000.0; ++h)
        {
            const double f = h * f0;
            const double formants = 1.0 / (1.0 + std::pow ((f - 700.0) / 130.0, 2.0))
                                    + 0.5 / (1.0 + std::pow ((f - 1200.0) / 150.0, 2.0))
                                    + 0.2 / (1.0 + std::pow ((f - 2600.0) / 200.0, 2.0));
            s += formants / h * std::sin (2.0 * juce::MathConstants<double>::pi * h * phase);
        }
        const double inNote = std::fmod (t, noteSeconds);
        const double envelope = juce::jmin (1.0, inNote / 0.03) * juce::jmin (1.0, (noteSeconds - inNote) / 0.03);
        voice.setSample (0, i, (float) (0.35 * s * envelope));
    }
    voice.applyGain (0.5f / juce::jmax (1.0e-6f, voice.getMagnitude (0, 0, total)));
    writeWav (folder.getChildFile ("demo_vocal.wav"), voice, rate);

    juce::MidiMessageSequence track;
    const int chords[][3] = { { 48, 52, 55 }, { 53, 57, 60 }, { 55, 59, 62 }, { 48, 52, 55 } };
    const double chordSeconds = noteSeconds * (double) std::size (notes) / 4.0;
    const int ticksPerSecond = 960 * 2; // 120 bpm at 960 ticks per quarter note
    for (int c = 0; c < 4; ++c)
        for (int note : chords[c])
        {
            track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), c * chordSeconds * ticksPerSecond);
            track.addEvent (juce::MidiMessage::noteOff (1, note), (c + 1) * chordSeconds * ticksPerSecond - 1);
        }
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);
    juce::FileOutputStream stream (folder.getChildFile ("demo_chords.mid"));
    stream.setPosition (0);
    stream.truncate();
    if (! stream.openedOk() || ! file.writeTo (stream))
        fail ("cannot write the demo MIDI file");
    std::printf ("render: wrote %s and %s\n", folder.getChildFile ("demo_vocal.wav").getFullPathName().toRawUTF8(),
                 folder.getChildFile ("demo_chords.mid").getFullPathName().toRawUTF8());
}

juce::MidiBuffer readMidi (const juce::File& f, double rate)
{
    juce::MidiBuffer events;
    if (f == juce::File())
        return events;
    juce::FileInputStream stream (f);
    juce::MidiFile file;
    if (! stream.openedOk() || ! file.readFrom (stream))
        fail ("cannot read MIDI file " + f.getFullPathName());
    file.convertTimestampTicksToSeconds();
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (auto* e : *file.getTrack (t))
            if (! e->message.isMetaEvent())
                events.addEvent (e->message, (int) std::lround (e->message.getTimeStamp() * rate));
    return events;
}

void applySettings (juce::AudioProcessor& processor, const Options& o)
{
    for (auto& id : o.settingOrder)
    {
        juce::RangedAudioParameter* target = nullptr;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (ranged->getParameterID() == id)
                    target = ranged;
        if (target == nullptr)
            fail ("no parameter with the ID \"" + id + "\"");
        target->setValueNotifyingHost (target->convertTo0to1 (o.settings[id].getFloatValue()));
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto o = parse (argc, argv);
    if (o.demoFolder != juce::File())
    {
        makeDemo (o.demoFolder);
        if (o.in == juce::File())
            return 0;
    }
    if (o.in == juce::File() || o.out == juce::File())
        fail ("--in and --out are required (see --help)");

    double fileRate = 0.0;
    auto input = readWav (o.in, fileRate);
    const double rate = o.rate > 0.0 ? o.rate : fileRate;
    input = resample (input, fileRate, rate);

    juce::AudioBuffer<float> side;
    if (o.sidechain != juce::File())
    {
        double sideRate = 0.0;
        side = resample (readWav (o.sidechain, sideRate), sideRate, rate);
    }

    const auto product = makeRenderProduct (o.product);
    if (product == nullptr)
        fail ("--product is harmony or tune, not " + o.product);
    auto* processor = &product->processor();
    if (side.getNumChannels() > 0 && processor->getBusCount (true) < 2)
        fail ("--product " + o.product + " has no sidechain input");
    auto layout = processor->getBusesLayout();
    layout.inputBuses.getReference (0) = input.getNumChannels() == 1 ? juce::AudioChannelSet::mono()
                                                                      : juce::AudioChannelSet::stereo();
    if (layout.inputBuses.size() > 1)
        layout.inputBuses.getReference (1) = side.getNumChannels() == 0   ? juce::AudioChannelSet::disabled()
                                             : side.getNumChannels() == 1 ? juce::AudioChannelSet::mono()
                                                                          : juce::AudioChannelSet::stereo();
    if (! processor->setBusesLayout (layout))
        fail ("the processor refused the input's channel layout");

    applySettings (*processor, o);
    processor->setNonRealtime (o.offline);
    processor->setRateAndBufferSizeDetails (rate, o.block);
    processor->prepareToPlay (rate, o.block);

    // With --align, run the latency's worth of silence after the input so the
    // tail is not cut when the start is dropped.
    const int latencyAtStart = juce::jmax (0, processor->getLatencySamples());
    if (o.align && latencyAtStart > 0)
        input.setSize (input.getNumChannels(), input.getNumSamples() + latencyAtStart, true, true);

    const int mainIns = processor->getMainBusNumInputChannels();
    const int sideIns = processor->getTotalNumInputChannels() - mainIns;
    const int outs = processor->getTotalNumOutputChannels();
    const int length = input.getNumSamples();
    const int channels = juce::jmax (processor->getTotalNumInputChannels(), outs);

    auto midi = readMidi (o.midi, rate);
    juce::AudioBuffer<float> output (outs, length);
    juce::AudioBuffer<float> block (channels, o.block);
    juce::MidiBuffer blockMidi;

    std::unique_ptr<juce::FileOutputStream> csv;
    if (o.telemetry != juce::File())
    {
        o.telemetry.deleteFile();
        csv = std::make_unique<juce::FileOutputStream> (o.telemetry);
        if (! csv->openedOk())
            fail ("cannot write " + o.telemetry.getFullPathName());
        *csv << "block,time_s,input_rms,output_rms,latency_samples" << product->telemetryHeader() << "\n";
    }

    for (int start = 0, index = 0; start < length; start += o.block, ++index)
    {
        const int n = juce::jmin (o.block, length - start);
        block.setSize (channels, n, false, false, true);
        block.clear();
        for (int ch = 0; ch < mainIns; ++ch)
            block.copyFrom (ch, 0, input, juce::jmin (ch, input.getNumChannels() - 1), start, n);
        for (int ch = 0; ch < sideIns && side.getNumChannels() > 0; ++ch)
            if (start < side.getNumSamples())
                block.copyFrom (mainIns + ch, 0, side, juce::jmin (ch, side.getNumChannels() - 1), start,
                                juce::jmin (n, side.getNumSamples() - start));
        blockMidi.clear();
        blockMidi.addEvents (midi, start, n, -start);

        const float inRms = block.getRMSLevel (0, 0, n);
        processor->processBlock (block, blockMidi);
        for (int ch = 0; ch < outs; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);

        if (csv != nullptr)
        {
            float outRms = 0.0f;
            for (int ch = 0; ch < outs; ++ch)
                outRms = juce::jmax (outRms, block.getRMSLevel (ch, 0, n));
            *csv << index << "," << juce::String (start / rate, 6) << "," << juce::String (inRms, 6) << ","
                 << juce::String (outRms, 6) << "," << processor->getLatencySamples() << product->telemetryRow() << "\n";
        }
    }
    processor->releaseResources();

    if (o.align && latencyAtStart > 0)
    {
        juce::AudioBuffer<float> aligned (outs, length - latencyAtStart);
        for (int ch = 0; ch < outs; ++ch)
            aligned.copyFrom (ch, 0, output, ch, latencyAtStart, aligned.getNumSamples());
        output = aligned;
    }
    writeWav (o.out, output, rate, o.floatOutput ? 32 : 24);
    std::printf ("render: %d samples at %.0f Hz in blocks of %d -> %s (latency %d samples)\n", length, rate, o.block,
                 o.out.getFullPathName().toRawUTF8(), processor->getLatencySamples());
    return 0;
}
