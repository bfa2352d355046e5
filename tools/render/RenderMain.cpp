// render: runs a Sonvero processor over a WAV file without an audio device,
// and writes the output WAV and, on request, one CSV line per processed block.
// `render --help` prints the usage (kUsage below).
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

#include <sys/stat.h>

#include "MidiInput.h"
#include "NumberText.h"
#include "OutputFile.h"
#include "PendingFiles.h"
#include "ProcessorSupport.h"
#include "RenderLimits.h"
#include "RenderProduct.h"
#include "RenderSettings.h"
#include "WavInput.h"
#include "WavOutput.h"

namespace
{
const char* const kUsage = R"(usage:
  render --in voice.wav --out out.wav [options]
  render --make-demo FOLDER        writes FOLDER/demo_vocal.wav and FOLDER/demo_chords.mid
  render [--product NAME] --help   this text and the product's parameters

options:
  --product NAME       the processor: harmony (Sonvero, the default) or tune
                       (Sonvero Tune, which has no sidechain)
  --in FILE.wav        the input: a RIFF WAV file of 1 to 64 channels at
                       8000 to 768000 Hz (the first two channels are used);
                       only its format and audio data are read, and only
                       from a regular file (no FIFO, pipe or device)
  --midi FILE.mid      MIDI played into the processor (chords, notes)
  --sidechain FILE     a WAV fed to the sidechain bus (harmony)
  --set ID=VALUE       set a parameter before preparing, to its plain value
                       as listed below (a choice's number or name, dB for
                       lead_gain); repeatable
  --block N            host block size in samples, 1 to 1048576 (default 512)
  --rate HZ            resample the input to this rate, a whole number from
                       8000 to 768000 (default: the file's)
  --offline            render as a host bouncing offline
  --align              drop the reported latency from the start, as a host
                       with delay compensation plays it
  --float              write the output as 32-bit float (default: 24-bit
                       integer, and a line says how many samples clipped),
                       so that two renders can be compared bit for bit
  --telemetry FILE     one CSV line per block (columns below)

--out and --telemetry name files in folders that exist, and neither an input
nor each other, that the user may write. Each is written beside its name and
moved over it only once everything was written, so a render that fails or is
stopped leaves what was there; a replaced file keeps its mode. A FIFO, a pipe
or a device (--out /dev/stdout) is written in place: the WAV's header is
written first with its sizes, and nothing is sought back. The input, the
sidechain and the output are held whole, each at most 2^28 samples (all
channels together; 1 GB).

)";

// The longest host block the tool plays: 22 s at 48 kHz, far beyond any host.
constexpr int kMaxBlock = 1 << 20;

struct Options
{
    juce::File in, out, midi, sidechain, telemetry, demoFolder;
    juce::String product = "harmony";
    std::vector<RenderSettings::Setting> settings;
    int block = 512;
    double rate = 0.0;
    bool offline = false, align = false, floatOutput = false, help = false;
};

[[noreturn]] void fail (const juce::String& message)
{
    std::fprintf (stderr, "render: %s\n", message.toRawUTF8());
    std::exit (1);
}

// Arguments arrive as UTF-8 bytes; juce::String reads a plain char pointer
// as one character per byte.
juce::String argument (const char* text)
{
    return juce::String::fromUTF8 (text);
}

Options parse (int argc, char** argv)
{
    Options o;
    auto file = [] (const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); };
    for (int i = 1; i < argc; ++i)
    {
        const auto a = argument (argv[i]);
        auto next = [&] {
            if (i + 1 >= argc)
                fail ("missing value after " + a);
            return argument (argv[++i]);
        };
        if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--in") o.in = file (next());
        else if (a == "--out") o.out = file (next());
        else if (a == "--midi") o.midi = file (next());
        else if (a == "--sidechain") o.sidechain = file (next());
        else if (a == "--telemetry") o.telemetry = file (next());
        else if (a == "--make-demo") o.demoFolder = file (next());
        else if (a == "--product") o.product = next();
        else if (a == "--block")
        {
            const auto text = next();
            const auto n = NumberText::parse (text.toStdString());
            if (! n || *n != std::floor (*n) || *n < 1.0 || *n > (double) kMaxBlock)
                fail ("--block takes a whole number of samples from 1 to " + juce::String (kMaxBlock) + ", not \"" + text + "\"");
            o.block = (int) *n;
        }
        else if (a == "--rate")
        {
            // Whole numbers only: a WAV header holds the rate as one.
            const auto text = next();
            const auto hz = NumberText::parse (text.toStdString());
            if (! hz || *hz != std::floor (*hz) || ! ProcessorSupport::isSupportedRate (*hz))
                fail ("--rate takes a whole number of Hz from " + juce::String (ProcessorSupport::kLowestRate, 0) + " to "
                      + juce::String (ProcessorSupport::kHighestRate, 0) + ", not \"" + text + "\"");
            o.rate = *hz;
        }
        else if (a == "--offline") o.offline = true;
        else if (a == "--align") o.align = true;
        else if (a == "--float") o.floatOutput = true;
        else if (a == "--set")
        {
            const auto kv = next();
            if (! kv.containsChar ('=') || kv.startsWithChar ('='))
                fail ("--set wants ID=VALUE, got \"" + kv + "\"");
            o.settings.push_back ({ kv.upToFirstOccurrenceOf ("=", false, false), kv.fromFirstOccurrenceOf ("=", false, false) });
        }
        else
            fail ("unknown option " + a + " (see --help)");
    }
    return o;
}

/** The buffer resampled from one rate to another: a new buffer of
    RenderLimits::resampledFrames frames, a length the limits have checked. */
juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& in, double from, double to)
{
    const int outLength = (int) RenderLimits::resampledFrames (in.getNumSamples(), from, to);
    juce::AudioBuffer<float> out (in.getNumChannels(), outLength);
    for (int ch = 0; ch < in.getNumChannels(); ++ch)
    {
        juce::WindowedSincInterpolator interpolator;
        interpolator.process (from / to, in.getReadPointer (ch), out.getWritePointer (ch), outLength, in.getNumSamples(), 0);
    }
    return out;
}

/** Opens and checks a WAV input; the tool stops with one line if it cannot
    be used. */
void openWav (WavInput::Reader& reader, const juce::File& f)
{
    if (auto why = reader.open (f); why.isNotEmpty())
        fail (why);
}

/** Reads what a Reader found, into `samples` (resampled when the render's
    rate is not the file's). */
void readWav (WavInput::Reader& reader, juce::AudioBuffer<float>& samples, double rate)
{
    if (auto why = reader.read (samples); why.isNotEmpty())
        fail (why);
    // Only a buffer whose rate changes is made anew: one of the file's rate
    // is rendered from as it was read, so a 1 GB sidechain takes 1 GB.
    if (reader.shape().rate != rate)
        samples = resample (samples, reader.shape().rate, rate);
}

/** Writes one file whole through an OutputFile: write (OutputFile&) puts
    the bytes in and returns whether it could. An empty string, or one line
    saying the file was not written. */
template <typename Write>
juce::String writeFile (const juce::File& target, Write&& write)
{
    OutputFile file;
    auto why = file.open (target);
    if (why.isEmpty())
    {
        const bool encoded = write (file);
        why = file.finish();
        if (why.isEmpty() && ! encoded)
            why = "it could not be encoded";
    }
    if (why.isEmpty())
        why = file.replaceTarget();
    return why.isEmpty() ? juce::String() : "cannot write " + target.getFullPathName() + ": " + why;
}

// A sung-sounding phrase: a vowel on a pulse-train source with vibrato, walking
// up and down a C major scale, and a MIDI file with the chords under it.
void makeDemo (const juce::File& folder)
{
    if (! folder.createDirectory())
        fail ("cannot make the folder " + folder.getFullPathName());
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
    const auto vocal = folder.getChildFile ("demo_vocal.wav");
    if (auto why = writeFile (vocal, [&] (OutputFile& f) { return WavOutput::write (f, voice, rate, 24); }); why.isNotEmpty())
        fail (why);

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
    const auto chordsFile = folder.getChildFile ("demo_chords.mid");
    if (auto why = writeFile (chordsFile, [&] (OutputFile& f) { return file.writeTo (f); }); why.isNotEmpty())
        fail (why);
    std::printf ("render: wrote %s and %s\n", vocal.getFullPathName().toRawUTF8(), chordsFile.getFullPathName().toRawUTF8());
}

/** Whether `file` is the tool's own standard output (--out /dev/stdout),
    where the closing line must not go. */
bool isStandardOutput (const juce::File& file)
{
    struct stat named, out;
    return file != juce::File() && ::stat (file.getFullPathName().toRawUTF8(), &named) == 0 && ::fstat (1, &out) == 0
           && named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

/** Runs the prepared processor over the input, writing the telemetry as it
    goes and the output after. An empty string, or one line saying what was
    not written; either way no file is left half-written, and a file that
    was there before stays as it was unless its new version was written
    whole. Bytes already sent into a pipe or a device cannot be taken back,
    and the line says how many went. */
juce::String render (const Options& o, RenderProduct& product, const juce::AudioBuffer<float>& input,
                     const juce::AudioBuffer<float>& side, double rate)
{
    OutputFile wav, csv;
    const auto notWritten = [&] (const char* what, const juce::File& file, const juce::String& why) {
        juce::StringArray sent;
        for (const auto& [out, name] : { std::pair { &wav, o.out }, std::pair { &csv, o.telemetry } })
            if (out->bytesSentInPlace() > 0)
                sent.add (juce::String (out->bytesSentInPlace()) + " bytes to " + name.getFullPathName());
        return juce::String ("cannot write ") + what + " " + file.getFullPathName() + ": " + why
               + (sent.isEmpty() ? juce::String ("; nothing was written") : "; " + sent.joinIntoString (" and ") + " had been sent");
    };

    auto* processor = &product.processor();
    const int mainIns = processor->getMainBusNumInputChannels();
    const int sideIns = processor->getTotalNumInputChannels() - mainIns;
    const int outs = processor->getTotalNumOutputChannels();
    const int channels = juce::jmax (processor->getTotalNumInputChannels(), outs);
    // With --align, the first `skipped` samples (the latency) are dropped, and
    // as much silence after the input is played so that the tail is not cut.
    const int skipped = o.align ? juce::jmax (0, processor->getLatencySamples()) : 0;
    const int frames = input.getNumSamples(), length = frames + skipped;

    // Every input is read before the first output is opened.
    MidiInput midi;
    if (o.midi != juce::File())
        if (auto why = midi.read (o.midi, rate, length); why.isNotEmpty())
            return why;
    juce::AudioBuffer<float> output (outs, frames);

    const bool withTelemetry = o.telemetry != juce::File();
    if (auto why = wav.open (o.out); why.isNotEmpty())
        return notWritten ("the output", o.out, why);
    if (withTelemetry)
        if (auto why = csv.open (o.telemetry); why.isNotEmpty())
            return notWritten ("the telemetry", o.telemetry, why);
    const auto writeLine = [&] (const juce::String& line) {
        const auto text = line + "\n";
        return csv.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    };
    if (withTelemetry && ! writeLine (product.telemetryHeader()))
        return notWritten ("the telemetry", o.telemetry, csv.finish());

    juce::AudioBuffer<float> block (channels, juce::jlimit (1, o.block, length));
    juce::MidiBuffer blockMidi;

    for (int start = 0, index = 0; start < length; start += o.block, ++index)
    {
        const int n = juce::jmin (o.block, length - start);
        block.setSize (channels, n, false, false, true);
        block.clear();
        for (int ch = 0; ch < mainIns && start < frames; ++ch)
            block.copyFrom (ch, 0, input, juce::jmin (ch, input.getNumChannels() - 1), start, juce::jmin (n, frames - start));
        for (int ch = 0; ch < sideIns && start < side.getNumSamples(); ++ch)
            block.copyFrom (mainIns + ch, 0, side, juce::jmin (ch, side.getNumChannels() - 1), start,
                            juce::jmin (n, side.getNumSamples() - start));
        midi.fill (blockMidi, start, n);

        const float inRms = block.getRMSLevel (0, 0, n);
        processor->processBlock (block, blockMidi);
        if (const int from = juce::jmax (start, skipped); from < start + n)
            for (int ch = 0; ch < outs; ++ch)
                output.copyFrom (ch, from - skipped, block, ch, from - start, start + n - from);

        if (withTelemetry)
        {
            float outRms = 0.0f;
            for (int ch = 0; ch < outs; ++ch)
                outRms = juce::jmax (outRms, block.getRMSLevel (ch, 0, n));
            juce::String row;
            row << index << "," << juce::String (start / rate, 6) << "," << juce::String (inRms, 6) << ","
                << juce::String (outRms, 6) << "," << processor->getLatencySamples() << product.telemetryRow();
            if (! writeLine (row))
                return notWritten ("the telemetry", o.telemetry, csv.finish());
        }
    }
    processor->releaseResources();

    const auto clipped = o.floatOutput ? WavOutput::Clipping() : WavOutput::clipping (output);
    const bool encoded = WavOutput::write (wav, output, rate, o.floatOutput ? 32 : 24);
    if (auto why = wav.finish(); why.isNotEmpty() || ! encoded)
        return notWritten ("the output", o.out, why.isNotEmpty() ? why : "it could not be encoded");
    if (withTelemetry)
    {
        if (auto why = csv.finish(); why.isNotEmpty())
            return notWritten ("the telemetry", o.telemetry, why);
        if (auto why = csv.replaceTarget(); why.isNotEmpty())
            return notWritten ("the telemetry", o.telemetry, why);
    }
    if (auto why = wav.replaceTarget(); why.isNotEmpty())
        return "cannot write the output " + o.out.getFullPathName() + ": " + why
               + (withTelemetry ? "; only the telemetry was written" : "; nothing was written");

    if (clipped.samples > 0)
        std::fprintf (stderr, "render: %lld of %lld samples clipped in the 24-bit output (peak %.2f, %+.1f dBFS); --float writes them unclipped\n",
                      (long long) clipped.samples, (long long) output.getNumChannels() * output.getNumSamples(),
                      (double) clipped.peak, 20.0 * std::log10 ((double) clipped.peak));
    // The closing line goes to standard error when an output is standard
    // output, so that it does not end up in the WAV or the CSV.
    auto* say = isStandardOutput (o.out) || isStandardOutput (o.telemetry) ? stderr : stdout;
    std::fprintf (say, "render: %d samples at %.0f Hz in blocks of %d -> %s (latency %d samples)\n", length, rate, o.block,
                  o.out.getFullPathName().toRawUTF8(), processor->getLatencySamples());
    return {};
}

/** The tool after its signal handlers are in place: exits with 1 and one
    line on the first thing it cannot do. */
int run (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto o = parse (argc, argv);
    const auto product = makeRenderProduct (o.product);
    if (product == nullptr)
        fail ("--product is harmony or tune, not " + o.product);
    auto* processor = &product->processor();
    if (o.help)
    {
        std::fputs (kUsage, stdout);
        std::fputs (describeTelemetry().toRawUTF8(), stdout);
        std::printf ("\nparameters of %s (--product %s), for --set ID=VALUE (a choice by its number or its name):\n%s",
                     processor->getName().toRawUTF8(), o.product.toRawUTF8(), RenderSettings::describe (*processor).toRawUTF8());
        return 0;
    }
    if (auto why = RenderSettings::apply (*processor, o.settings); why.isNotEmpty())
        fail (why);

    if (o.demoFolder != juce::File())
    {
        makeDemo (o.demoFolder);
        if (o.in == juce::File())
            return 0;
    }
    if (o.in == juce::File() || o.out == juce::File())
        fail ("--in and --out are required (see --help)");

    // Before anything is read: no output may name an input or the other
    // output, an existing folder, a file in a folder that does not exist, or
    // a file the user may not write.
    std::vector<RenderFiles::Named> inputs { { "--in", o.in } }, outputs { { "--out", o.out } };
    if (o.sidechain != juce::File())
        inputs.push_back ({ "--sidechain", o.sidechain });
    if (o.midi != juce::File())
        inputs.push_back ({ "--midi", o.midi });
    if (o.telemetry != juce::File())
        outputs.push_back ({ "--telemetry", o.telemetry });
    if (auto why = RenderFiles::checkOutputs (inputs, outputs); why.isNotEmpty())
        fail (why);

    // The channel layout and the sizes come from the files' checked headers,
    // so that a render too long to hold is refused before anything is read;
    // the same open files are read after, exactly the frames checked here.
    WavInput::Reader inFile, sideFile;
    openWav (inFile, o.in);
    if (o.sidechain != juce::File())
        openWav (sideFile, o.sidechain);
    const auto& inShape = inFile.shape();
    const auto& sideShape = sideFile.shape();
    const double rate = o.rate > 0.0 ? o.rate : inShape.rate;

    if (sideShape.channels > 0 && processor->getBusCount (true) < 2)
        fail ("--product " + o.product + " has no sidechain input");
    const auto channelSet = [] (int channels) {
        return channels == 0 ? juce::AudioChannelSet::disabled()
               : channels == 1 ? juce::AudioChannelSet::mono()
                               : juce::AudioChannelSet::stereo();
    };
    auto layout = processor->getBusesLayout();
    layout.inputBuses.getReference (0) = channelSet (juce::jmin (2, inShape.channels));
    if (layout.inputBuses.size() > 1)
        layout.inputBuses.getReference (1) = channelSet (juce::jmin (2, sideShape.channels));
    if (! processor->setBusesLayout (layout))
        fail ("the processor refused the input's channel layout");

    if (auto why = RenderLimits::check (RenderLimits::resampledFrames (inShape.frames, inShape.rate, rate), inShape.channels,
                                        processor->getTotalNumOutputChannels(),
                                        RenderLimits::resampledFrames (sideShape.frames, sideShape.rate, rate),
                                        sideShape.channels);
        why.isNotEmpty())
        fail (why);

    for (const auto* file : { &inFile, &sideFile })
        if (file->note().isNotEmpty())
            std::fprintf (stderr, "render: %s\n", file->note().toRawUTF8());
    juce::AudioBuffer<float> input, side;
    readWav (inFile, input, rate);
    if (o.sidechain != juce::File())
        readWav (sideFile, side, rate);

    processor->setNonRealtime (o.offline);
    processor->setRateAndBufferSizeDetails (rate, o.block);
    processor->prepareToPlay (rate, o.block);
    if (auto why = render (o, *product, input, side, rate); why.isNotEmpty())
        fail (why);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // First, so that no file the tool makes can be left behind by a signal.
    PendingFiles::stopOnSignals();
    try
    {
        return run (argc, argv);
    }
    catch (const std::bad_alloc&)
    {
        // Every file the tool was writing has been removed on the way here.
        fail ("there is not enough memory for this render (it holds its input, sidechain and output whole)");
    }
}
