// The pitch corrector as the standalone wrapper and the editor see it: its
// parameters and their texts, buses, programs, the listener's caches, the
// engine choice with its latency, the key reset and the scope history.
#include <gtest/gtest.h>

#include <cfenv>

#include <cmath>
#include <limits>
#include <set>

#include "ParameterTable.h"
#include "TestSignals.h"
#include "TunerHarness.h"

using namespace tunetest;

namespace
{
using paramtable::Kind;

// The host-facing parameter list, one row per parameter, in the columns id, name, kind, minimum,
// maximum, step, default, choice texts and the text of the default. The values bear this out:
// retune_speed's default of 0.15 also reads "2.5 ms" in ValueTexts. A parameter added to the
// processor needs both a row here and an id in kParameterIds, or HostsSeeExactlyTheTable fails.
const std::vector<paramtable::Row> kTable = {
    { "retune_speed", "Retune Speed", Kind::Float, 0, 1, 0.001f, 0.15f, {}, "2.5 ms" },
    { "flex_tune", "Flex-Tune", Kind::Float, 0, 1, 0.001f, 1, {}, "100 %" },
    { "humanize", "Humanize", Kind::Float, 0, 1, 0.001f, 0, {}, "0 %" },
    { "throat", "Throat", Kind::Float, -1, 1, 0.001f, 0, {}, "0.0 st" },
    { "nat_vibrato", "Nat. Vibrato", Kind::Float, 0, 1, 0.001f, 0, {}, "0 %" },
    { "tracking", "Tracking", Kind::Float, 0.3f, 0.95f, 0.01f, 0.55f, {}, "55 %" },
    { "mode", "Mode", Kind::Choice, 0, 3, 1, 0, { "MIDI Scale", "Scale Preset", "Custom", "Chromatic" }, "MIDI Scale" },
    { "root_note", "Root Note", Kind::Choice, 0, 11, 1, 0, { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, "C" },
    { "scale_type", "Scale Type", Kind::Choice, 0, 12, 1, 0,
      { "Major", "Natural Minor", "Harmonic Minor", "Pentatonic Maj", "Pentatonic Min", "Blues", "Dorian",
        "Mixolydian", "Lydian", "Phrygian", "Locrian", "Whole Tone", "Diminished" }, "Major" },
    { "custom_notes", "Custom Notes", Kind::Int, 0, 4095, 1, 4095, {}, "4095" },
    { "key_stability", "Key Stability", Kind::Float, 0, 1, 0.01f, 0.6f, {}, "60 %" },
    { "key_hold", "Hold Key", Kind::Bool, 0, 1, 1, 0, {}, "Off" },
    { "voice_range", "Voice Range", Kind::Choice, 0, 2, 1, 1, { "Low", "Mid", "High" }, "Mid" },
    { "engine", "Engine", Kind::Choice, 0, 3, 1, 3, { "Studio", "Signalsmith", "Live (PSOLA)", "Auto (Live / Studio)" },
      "Auto (Live / Studio)" },
    { "key_reset", "Reset Key", Kind::Bool, 0, 1, 1, 0, {}, "Off" },
};

// What an engine of that kind reports on its own at 48 kHz.
int latencyOf (ShiftEngineType type, float lowestHz = 80.0f)
{
    // A fresh engine is prepared at 48 kHz with blocks of 512 and only then given its lowest
    // frequency, so the latency read back already follows that range. The processor's reported
    // latencies below are compared with these figures.
    auto engine = createPitchShiftEngine (type);
    engine->prepare (48000.0, 512);
    engine->setLowestHz (lowestHz);
    return engine->getLatencySamples();
}

// Only note-ons are added, on channel 1 at velocity 100, all at sample offset `at`. With no
// note-offs, the chord stays held for the whole render that receives it.
juce::MidiBuffer chord (std::initializer_list<int> notes, int at)
{
    juce::MidiBuffer midi;
    for (int note : notes)
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), at);
    return midi;
}
} // namespace

TEST (TunerParameters, HostsSeeExactlyTheTable)
{
    TunerProcessor processor;
    paramtable::expectParametersAre (processor, processor.apvts, kTable);

    // The ids are gathered in a set, so an id listed twice in kParameterIds shrinks the count and
    // fails the size check. Together with the per-row count, this makes the listened ids and the
    // table's ids the same set with no repeats.
    std::set<juce::String> listened;
    for (const auto* id : TunerProcessor::kParameterIds)
        listened.insert (id);
    EXPECT_EQ (listened.size(), kTable.size());
    for (const auto& row : kTable)
        EXPECT_EQ (listened.count (row.id), 1u) << row.id;
}

TEST (TunerParameters, EveryTextReadsBack)
{
    TunerProcessor processor;
    paramtable::expectEveryTextReadsBack (processor);
}

TEST (TunerParameters, ValueTexts)
{
    TunerProcessor processor;
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Worked readings of the text rules. Retune times keep one decimal below 10 ms and none from
    // 10 ms on: 0.38 gives 9.7 ms and 0.385 gives 10 ms. Throat is 6 semitones per unit with one
    // decimal, so 0.1 reads 0.6 st and 0.001 rounds to 0.0 st. Percentages round to whole numbers,
    // so 0.555 reads 56 %.
    const Case table[] = {
        { "retune_speed", 0.0f, "1.0 ms" },  { "retune_speed", 0.15f, "2.5 ms" }, { "retune_speed", 0.38f, "9.7 ms" },
        { "retune_speed", 0.385f, "10 ms" }, { "retune_speed", 0.5f, "20 ms" },   { "retune_speed", 1.0f, "400 ms" },
        { "flex_tune", 0.555f, "56 %" },     { "humanize", 0.804f, "80 %" },     { "nat_vibrato", 1.0f, "100 %" },
        { "tracking", 0.55f, "55 %" },       { "tracking", 0.95f, "95 %" },      { "key_stability", 0.6f, "60 %" },
        { "throat", 0.001f, "0.0 st" },      { "throat", 0.1f, "0.6 st" },       { "throat", -1.0f, "-6.0 st" },
        { "throat", 0.5f, "3.0 st" },        { "custom_notes", 1234.0f, "1234" }, { "mode", 3.0f, "Chromatic" },
    };
    for (const auto& c : table)
    {
        auto* p = processor.apvts.getParameter (c.id);
        EXPECT_EQ (p->getText (p->convertTo0to1 (c.value), 100), juce::String (c.text)) << c.id << " " << c.value;
        // The same text is asked for with a maximum length of 2, far below its real length, and
        // must still come back whole.
        EXPECT_EQ (p->getText (p->convertTo0to1 (c.value), 2), juce::String (c.text)) << "the length limit is ignored";
    }

    // Our own text rules give the same texts whatever rounding mode the host
    // left on its thread. (The int and choice texts are JUCE's.)
    for (const int mode : { FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO })
    {
        SCOPED_TRACE (testing::Message() << "rounding mode " << mode);
        for (const auto& c : table)
        {
            juce::RangedAudioParameter* p = processor.apvts.getParameter (c.id);
            // The cast picks out the float parameters, so the custom_notes and mode rows of the
            // table are skipped in this loop.
            if (dynamic_cast<juce::AudioParameterFloat*> (p) == nullptr)
                continue;
            const float normalised = p->convertTo0to1 (c.value);
            // fesetround returns 0 on success. If the mode were never set, the check below would
            // run under round-to-nearest and prove nothing.
            ASSERT_EQ (std::fesetround (mode), 0);
            const auto text = p->getText (normalised, 100);
            EXPECT_EQ (std::fegetround(), mode) << "the text rule puts the mode back";
            // The mode is restored before the comparisons, so gtest's own formatting and the next
            // row start from round-to-nearest even when a text check fails.
            std::fesetround (FE_TONEAREST);
            EXPECT_EQ (text, juce::String (c.text)) << c.id << " " << c.value;
        }
    }
    // Tracking cannot leave its range.
    auto* tracking = processor.apvts.getParameter ("tracking");
    // The ends of the normalised range map to 0.3 and 0.95, the table's bounds for tracking.
    EXPECT_FLOAT_EQ (tracking->convertFrom0to1 (0.0f), 0.3f);
    EXPECT_FLOAT_EQ (tracking->convertFrom0to1 (1.0f), 0.95f);
}

TEST (TunerFrame, NameProgramsMidiAndBuses)
{
    TunerProcessor processor;
    EXPECT_EQ (processor.getName(), juce::String ("Sonvero Tune"));
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), juce::String ("Default"));
    // Index 7 is past the single program and still reads "Default".
    EXPECT_EQ (processor.getProgramName (7), juce::String ("Default"));
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    // Before preparation, the target mask holds all twelve pitch classes and the engine slot is 3.
    EXPECT_EQ (processor.targetMask.load(), 0xFFF);
    EXPECT_EQ (processor.engine.activeEngineSlot.load(), 3);

    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    const auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    // The accepted layouts are mono or stereo in with stereo out. Stereo to mono, a disabled input
    // and a 5.1 input are all refused.
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (stereo, stereo)));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (mono, stereo)));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (stereo, mono)));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (juce::AudioChannelSet::disabled(), stereo)));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (juce::AudioChannelSet::create5point1(), stereo)));
}

// The editor's scope reads two rings of 512 entries, one per 8 ms.
TEST (TunerFrame, HistoryRingsHoldOneEntryPerEightMilliseconds)
{
    TunerProcessor processor;
    // Before any preparation the rings hold 0. Preparation fills them with -1 and sets the write
    // index to 0, as the loop below checks at each rate.
    for (size_t i = 0; i < TunerProcessor::kHistorySize; ++i)
        ASSERT_EQ (processor.inputHistory[i].load(), 0.0f);

    struct Case
    {
        double rate;
        int hop;
    };
    // 8 ms is 384 samples at 48 kHz and 352.8 at 44.1 kHz; the expected hop of 352 is that figure
    // cut to whole samples.
    for (const Case c : { Case { 48000.0, 384 }, Case { 44100.0, 352 } })
    {
        prepare (processor, c.rate, 100);
        for (size_t i = 0; i < TunerProcessor::kHistorySize; ++i)
        {
            ASSERT_EQ (processor.inputHistory[i].load(), -1.0f);
            ASSERT_EQ (processor.outputHistory[i].load(), -1.0f);
        }
        EXPECT_EQ (processor.historyWrite.load(), 0);

        // 20 hops of a sung A in Chromatic mode; blocks shorter than a hop write none.
        set (processor, "mode", 3);
        const auto in = testsig::vowel (440.0, c.rate, 20 * c.hop);
        // Blocks of 100 samples are shorter than a hop, so entries are written as hops complete
        // across blocks: 20 hops give 20 entries.
        render (processor, in, 100);
        EXPECT_EQ (processor.historyWrite.load(), 20) << c.rate;
        const float last = processor.inputHistory[19].load();
        // 440 Hz is MIDI note 69, and Chromatic mode leaves an A on 69.
        EXPECT_NEAR (last, 69.0f, 0.05f) << "the detected note";
        EXPECT_NEAR (processor.outputHistory[19].load(), 69.0f, 0.05f) << "the corrected note";
        EXPECT_EQ (processor.inputHistory[0].load(), -1.0f) << "nothing detected yet in the first 8 ms";

        // A long block writes several equal entries; an empty one writes none.
        juce::AudioBuffer<float> empty (2, 0);
        juce::MidiBuffer none;
        processor.processBlock (empty, none);
        EXPECT_EQ (processor.historyWrite.load(), 20);
        // Mode goes back to MIDI Scale, the default, before the next rate is prepared.
        set (processor, "mode", 0);
    }

    // 600 hops wrap around the ring.
    prepare (processor, 48000.0, 512);
    render (processor, std::vector<float> (600 * 384, 0.0f), 512);
    // 600 hops into a 512-entry ring leave the write index at 600 - 512 = 88, so it wraps instead
    // of growing.
    EXPECT_EQ (processor.historyWrite.load(), 600 - 512);
}

TEST (TunerFrame, PreparationSizes)
{
    TunerProcessor processor;
    for (int block : { 0, 1 })
    {
        // Block sizes of 0 and 1 are announced. Either way, a real block of 3 silent samples must
        // come out silent.
        prepare (processor, 48000.0, block);
        // With a chunk of one sample, a block of three is three chunks; an
        // announced 0 gives the longest chunk (LongBlocksAreCutIntoPieces...).
        juce::AudioBuffer<float> buffer (2, 3);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 3), 0.0f);
    }
}

TEST (TunerEngine, AutoFollowsTheThroatWithHysteresis)
{
    // The two latencies must differ, or the latency expectations could not tell which slot is
    // active.
    const int psola = latencyOf (ShiftEngineType::Psola), vocoder = latencyOf (ShiftEngineType::Vocoder);
    ASSERT_NE (psola, vocoder);
    TunerProcessor processor;
    prepare (processor, 48000.0, 512);
    EXPECT_EQ (processor.engine.activeEngineSlot.load(), 2) << "Auto while playing live, formant centred";
    EXPECT_EQ (processor.getLatencySamples(), psola);

    struct Step
    {
        const char* id;
        float value;
        int slot, latency;
    };
    // Each step starts from the state the one before left. Auto enters slot 3 at throat 0.02,
    // stays there at 0.008 and returns to slot 2 only at 0.005. An explicit engine ignores the
    // throat, so Signalsmith keeps slot 1 at 0.5. Studio uses slot 3 with the vocoder's latency,
    // Live uses slot 2, and Auto at throat 0.5 picks 3.
    const Step steps[] = {
        { "throat", 0.02f, 3, vocoder },  { "throat", 0.008f, 3, vocoder }, { "throat", 0.005f, 2, psola },
        { "engine", 1.0f, 1, latencyOf (ShiftEngineType::Signalsmith) },   { "throat", 0.5f, 1, latencyOf (ShiftEngineType::Signalsmith) },
        { "engine", 0.0f, 3, vocoder },   { "engine", 2.0f, 2, psola },     { "engine", 3.0f, 3, vocoder },
        { "throat", 0.0f, 2, psola },
    };
    for (const auto& s : steps)
    {
        set (processor, s.id, s.value);
        EXPECT_EQ (processor.engine.activeEngineSlot.load(), s.slot) << s.id << " " << s.value;
        EXPECT_EQ (processor.getLatencySamples(), s.latency) << s.id << " " << s.value;
    }
}

// The audio thread changes the slot at once when offline rendering starts; the
// latency reaches the host from the message thread.
TEST (TunerEngine, OfflineRenderingSwitchesInTheBlockAndReportsLater)
{
    TunerProcessor processor;
    prepare (processor, 48000.0, 512);
    ASSERT_EQ (processor.engine.activeEngineSlot.load(), 2);
    const int live = processor.getLatencySamples();

    // Nothing changes until a block runs. The host would keep reading the live latency until
    // handleUpdateNowIfNeeded runs the pending update that the message thread would otherwise
    // deliver.
    processor.setNonRealtime (true);
    render (processor, std::vector<float> (512, 0.0f), 512);
    EXPECT_EQ (processor.engine.activeEngineSlot.load(), 3);
    EXPECT_EQ (processor.getLatencySamples(), live);
    processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (processor.getLatencySamples(), latencyOf (ShiftEngineType::Vocoder));

    processor.setNonRealtime (false);
    render (processor, std::vector<float> (512, 0.0f), 512);
    EXPECT_EQ (processor.engine.activeEngineSlot.load(), 2);
    processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (processor.getLatencySamples(), live);
}

TEST (TunerEngine, VoiceRangeReportsTheNewLatencyAtOnce)
{
    TunerProcessor processor;
    set (processor, "voice_range", 2.0f);
    EXPECT_EQ (processor.getLatencySamples(), 0) << "nothing to report before preparation";
    set (processor, "voice_range", 1.0f);

    prepare (processor, 48000.0, 512);
    // The repeated Mid step must leave 1500 unchanged. The figures 800, 2182 and 1500 equal 48000
    // / hz × 2.5 for 150, 55 and 80 Hz.
    const std::pair<float, int> live[] = { { 2.0f, 800 }, { 0.0f, 2182 }, { 1.0f, 1500 }, { 1.0f, 1500 } };
    for (const auto& [range, latency] : live)
    {
        set (processor, "voice_range", range);
        EXPECT_EQ (processor.getLatencySamples(), latency) << "Live, range " << range;
    }
    set (processor, "engine", 0.0f);
    // With Studio chosen, the latency is the vocoder's whatever the range.
    for (float range : { 2.0f, 0.0f })
    {
        set (processor, "voice_range", range);
        EXPECT_EQ (processor.getLatencySamples(), latencyOf (ShiftEngineType::Vocoder)) << "Studio, range " << range;
    }
}

TEST (TunerListener, CachesTakeEveryParameter)
{
    TunerProcessor processor;
    set (processor, "retune_speed", 0.7f);
    set (processor, "flex_tune", 0.3f);
    set (processor, "humanize", 0.2f);
    set (processor, "nat_vibrato", 0.9f);
    set (processor, "tracking", 0.8f);
    set (processor, "mode", 2.0f);
    set (processor, "root_note", 7.0f);
    set (processor, "scale_type", 12.0f);
    set (processor, "custom_notes", 1234.0f);
    set (processor, "key_stability", 0.3f);
    set (processor, "key_hold", 1.0f);
    EXPECT_FLOAT_EQ (processor.retuneSpeedParam.load(), 0.7f);
    EXPECT_FLOAT_EQ (processor.flexTuneParam.load(), 0.3f);
    EXPECT_FLOAT_EQ (processor.humanizeParam.load(), 0.2f);
    EXPECT_FLOAT_EQ (processor.natVibratoParam.load(), 0.9f);
    EXPECT_FLOAT_EQ (processor.trackingParam.load(), 0.8f);
    EXPECT_EQ (processor.modeParam.load(), 2);
    EXPECT_EQ (processor.rootNoteParam.load(), 7);
    EXPECT_EQ (processor.scaleTypeParam.load(), 12);
    EXPECT_EQ (processor.customNotesParam.load(), 1234);
    EXPECT_FLOAT_EQ (processor.chordAnalyzer.stability.load(), 0.3f);
    EXPECT_TRUE (processor.chordAnalyzer.holdKey.load());

    // Values a direct caller may hand in: truncated, clamped, never undefined.
    processor.parameterChanged ("mode", 2.9f);
    EXPECT_EQ (processor.modeParam.load(), 2);
    processor.parameterChanged ("key_stability", 1.5f);
    EXPECT_FLOAT_EQ (processor.chordAnalyzer.stability.load(), 1.0f);
    processor.parameterChanged ("key_stability", -0.2f);
    EXPECT_FLOAT_EQ (processor.chordAnalyzer.stability.load(), 0.0f);
    // 1e30 lies outside the engine choices and selects Auto, which with throat 0 picks slot 2.
    processor.parameterChanged ("engine", 1.0e30f);
    EXPECT_EQ (processor.engine.activeEngineSlot.load(), 2) << "out of range counts as Auto";
    // An unknown id must simply return.
    processor.parameterChanged ("no_such_parameter", 1.0f);
}

// A preset, a saved state or a host can carry "nan": the listener keeps what
// it had, and the audio stays clean.
TEST (TunerListener, NonFiniteValuesAreIgnored)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    TunerProcessor processor;
    // Signalsmith is chosen first, so the final check shows that non-finite values leave the
    // choice at 1 rather than falling back to Auto as 1e30 did.
    set (processor, "engine", 1.0f);
    for (float value : bad)
        for (const auto* id : TunerProcessor::kParameterIds)
            processor.parameterChanged (id, value);
    // Every other cache keeps its table default.
    EXPECT_FLOAT_EQ (processor.retuneSpeedParam.load(), 0.15f);
    EXPECT_FLOAT_EQ (processor.flexTuneParam.load(), 1.0f);
    EXPECT_FLOAT_EQ (processor.throatParam.load(), 0.0f);
    EXPECT_FLOAT_EQ (processor.trackingParam.load(), 0.55f);
    EXPECT_EQ (processor.customNotesParam.load(), 4095);
    EXPECT_FLOAT_EQ (processor.chordAnalyzer.stability.load(), 0.6f);
    EXPECT_FALSE (processor.engine.throatActive.load());
    EXPECT_EQ (processor.engine.engineChoice.load(), 1);

    // Through the parameter objects, as a host's automation would arrive.
    prepare (processor, 48000.0, 512);
    // In Chromatic mode the scale is valid without any key, so the vowel is corrected from the
    // start.
    set (processor, "mode", 3.0f);
    for (const auto* id : { "retune_speed", "flex_tune", "humanize", "nat_vibrato", "throat", "tracking" })
        processor.apvts.getParameter (id)->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (processor.flexTuneParam.load(), 1.0f);
    // 24000 samples is half a second at 48 kHz.
    const auto out = render (processor, testsig::vowel (250.0, 48000.0, 24000), 512);
    for (float v : out.left)
        ASSERT_TRUE (std::isfinite (v));
    // The last block must still be correcting, so the NaNs neither stopped the correction nor made
    // its amount non-finite.
    EXPECT_TRUE (out.blocks.back().correcting);
    EXPECT_TRUE (std::isfinite (out.blocks.back().correctionCents));
}

// "Reset Key" is momentary: the next chunk forgets the key once, and the
// switch springs back to off from the message thread.
TEST (TunerListener, KeyResetResetsOnceAndSpringsBack)
{
    TunerProcessor processor;
    prepare (processor, 48000.0, 512);
    // Half a second of silence under a held C major triad lets the tracker lock a key.
    render (processor, std::vector<float> (24000, 0.0f), 512, chord ({ 60, 64, 67 }, 0));
    ASSERT_TRUE (processor.chordAnalyzer.hasKey.load());

    set (processor, "key_reset", 1.0f);
    // The value is set twice before any chunk runs; the raw value just stays 1, and one rendered
    // block is enough for the reset.
    set (processor, "key_reset", 1.0f);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("key_reset")->load(), 1.0f);
    render (processor, std::vector<float> (512, 0.0f), 512);
    EXPECT_FALSE (processor.chordAnalyzer.hasKey.load());
    EXPECT_TRUE (processor.chordAnalyzer.redetecting.load());

    // The spring-back to off waits for the message thread, and handleUpdateNowIfNeeded runs it
    // here.
    processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (processor.apvts.getRawParameterValue ("key_reset")->load(), 0.0f);
    // The old key stays the target while the tracker re-detects.
    render (processor, std::vector<float> (512, 0.0f), 512);
    EXPECT_TRUE (processor.scaleValid.load());
    // 0xAB5 is the C major mask, C D E F G A B, which is the key found from the chord.
    EXPECT_EQ (processor.targetMask.load(), 0xAB5);
}
