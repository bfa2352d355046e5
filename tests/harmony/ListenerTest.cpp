// The parameter listener and the block step as a host meets them: which
// engine each setting gives and the latency the host is told (at once, or
// from the message thread when the audio thread caused it), the momentary
// "key_reset", values that are no numbers, and a block split into chunks with
// its MIDI. (Two threads resolving at once: tests/threads.)
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "HarmonyRig.h"
#include "PitchShiftEngine.h"
#include "BlockRender.h"
#include "TestSignals.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// The latency an engine of this kind has as voice 0 of the processor.
int engineLatency (int slot, float lowestHz)
{
    auto engine = createPitchShiftEngine ((ShiftEngineType) slot);
    engine->setFrameSlot (0, 5);
    engine->prepare (kRate, kBlock);
    engine->setLowestHz (lowestHz);
    return engine->getLatencySamples();
}

void runOneBlock (HarmonyEngineProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, kBlock);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

// Blocks on a thread of their own, as a host's audio thread.
void runOnAudioThread (HarmonyEngineProcessor& p, std::function<void()> alsoThere = {})
{
    std::thread audio ([&] {
        runOneBlock (p);
        if (alsoThere)
            alsoThere();
    });
    audio.join();
}

struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int begun = 0, ended = 0;
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }
};
} // namespace

TEST (HarmonyListener, EngineTableWithTheLatencyTheHostSees)
{
    struct Case
    {
        int choice;
        bool offline;
        float throat;
        int slot;
    };
    const Case table[] = {
        { 0, false, 0.0f, 3 },  { 0, true, 0.5f, 3 },  { 1, false, 0.0f, 1 }, { 1, true, 0.5f, 1 },
        { 2, false, 0.0f, 2 },  { 2, true, 0.5f, 2 },  { 3, false, 0.0f, 2 }, { 3, true, 0.0f, 3 },
        { 3, false, 0.011f, 3 }, { 3, false, -0.3f, 3 },
    };
    for (const auto& c : table)
    {
        rig::Rig r (kRate, kBlock, 2);
        r.set ("engine", (float) c.choice);
        r.set ("throat", c.throat);
        r.processor.setNonRealtime (c.offline);
        r.prepare();
        runOnAudioThread (r.processor);
        EXPECT_EQ (r.processor.getEngineChoice().activeEngineSlot.load(), c.slot) << "choice " << c.choice;
        EXPECT_EQ (r.latency(), engineLatency (c.slot, 80.0f)) << "choice " << c.choice;
    }
}

TEST (HarmonyListener, TailFollowsTheReverbAndAFreshProcessorUsesStudio)
{
    HarmonyEngineProcessor p;
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getEngineChoice().activeEngineSlot.load(), 3);
    p.parameterChanged ("harmony_reverb", 0.01f);
    EXPECT_EQ (p.getTailLengthSeconds(), 4.0);
    p.parameterChanged ("harmony_reverb", 0.0f);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
}

TEST (HarmonyListener, ThroatHysteresisAndOfflineRenderingUnderAuto)
{
    rig::Rig r (kRate, kBlock, 2);
    r.prepare(); // "Auto", live, throat centred
    const auto slot = [&] { return r.processor.getEngineChoice().activeEngineSlot.load(); };
    EXPECT_EQ (slot(), 2);
    EXPECT_EQ (r.latency(), engineLatency (2, 80.0f));

    // Changes made on the message thread report at once.
    const std::pair<float, int> steps[] = { { 0.011f, 3 }, { 0.008f, 3 }, { 0.005f, 2 }, { -0.02f, 3 }, { 0.0f, 2 } };
    for (const auto& [throat, expected] : steps)
    {
        r.set ("throat", throat);
        EXPECT_EQ (slot(), expected) << "throat " << throat;
        EXPECT_EQ (r.latency(), engineLatency (expected, 80.0f)) << "throat " << throat;
    }

    // The audio thread notices the offline render and switches; the host
    // hears of the new latency from the message thread.
    r.processor.setNonRealtime (true);
    runOnAudioThread (r.processor);
    EXPECT_EQ (slot(), 3);
    EXPECT_EQ (r.latency(), engineLatency (2, 80.0f)) << "reported from the audio thread";
    r.processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (r.latency(), engineLatency (3, 80.0f));

    // "Studio" during the offline render is the slot in use: nothing moves.
    r.set ("engine", 0.0f);
    EXPECT_EQ (slot(), 3);

    r.set ("engine", 3.0f);
    r.processor.setNonRealtime (false);
    runOnAudioThread (r.processor);
    r.processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (slot(), 2);
    EXPECT_EQ (r.latency(), engineLatency (2, 80.0f));
}

TEST (HarmonyListener, VoiceRangeMovesOnlyTheLiveEnginesLatency)
{
    rig::Rig r (kRate, kBlock, 2);
    r.set ("engine", 2.0f);
    r.prepare();
    r.set ("voice_range", 2.0f);
    EXPECT_EQ (r.latency(), engineLatency (2, 150.0f));
    EXPECT_LT (engineLatency (2, 150.0f), engineLatency (2, 80.0f));
    r.set ("voice_range", 0.0f);
    EXPECT_EQ (r.latency(), engineLatency (2, 55.0f));

    r.set ("engine", 0.0f);
    const int studio = r.latency();
    r.set ("voice_range", 2.0f);
    EXPECT_EQ (r.latency(), studio);
}

TEST (HarmonyListener, AutomationOnTheAudioThreadReportsLatencyFromTheMessageThread)
{
    rig::Rig r (kRate, kBlock, 2);
    r.prepare();
    const int live = r.latency();
    // Hosts deliver automation on the audio thread: the listener runs there.
    runOnAudioThread (r.processor, [&] { r.set ("engine", 0.0f); });
    EXPECT_EQ (r.processor.getEngineChoice().activeEngineSlot.load(), 3);
    EXPECT_EQ (r.latency(), live);
    r.processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (r.latency(), engineLatency (3, 80.0f));

    runOnAudioThread (r.processor, [&] { r.set ("voice_range", 2.0f); r.set ("engine", 2.0f); });
    EXPECT_EQ (r.latency(), engineLatency (3, 80.0f));
    r.processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (r.latency(), engineLatency (2, 150.0f));
}

TEST (HarmonyListener, ValuesThatAreNoNumbersAreIgnored)
{
    rig::Rig r (kRate, kBlock, 2);
    r.set ("engine", 2.0f);
    r.set ("mode", 3.0f);
    r.prepare();
    const int latency = r.latency();
    for (float bad : { std::nanf (""), INFINITY, -INFINITY })
        for (const char* id : HarmonyEngineProcessor::kParameterIds)
            r.processor.parameterChanged (id, bad);
    EXPECT_EQ (r.processor.getEngineChoice().activeEngineSlot.load(), 2);
    EXPECT_EQ (r.latency(), latency);
    r.processor.handleUpdateNowIfNeeded(); // a "key_reset" of NaN must not spring anything

    // The caches kept their values: the output is that of a processor that
    // never saw them.
    rig::Rig clean (kRate, kBlock, 2);
    clean.set ("engine", 2.0f);
    clean.set ("mode", 3.0f);
    clean.prepare();
    const auto in = rig::sungNotes ({ 60, 64 }, 0.4, kRate);
    const auto a = r.render (in), b = clean.render (in);
    EXPECT_TRUE (testsig::bitIdentical (a.left, b.left));
    EXPECT_TRUE (testsig::bitIdentical (a.right, b.right));
}

TEST (HarmonyListener, KeyResetSpringsBackWithOneGestureAndForgetsTheChord)
{
    rig::Rig r (kRate, kBlock, 2);
    r.prepare();
    auto* reset = r.processor.apvts.getParameter ("key_reset");
    GestureCounter gestures;
    reset->addListener (&gestures);

    const auto in = rig::sungNotes ({ 64, 64 }, 0.3, kRate);
    r.render (in, rig::heldChord ({ 48, 52, 55 }, 0, 1000));
    EXPECT_EQ (r.processor.chordMask.load(), 0x091) << "the released chord is remembered";

    r.set ("key_reset", 1.0f);
    EXPECT_EQ (reset->getValue(), 1.0f);
    r.render (in);
    EXPECT_EQ (r.processor.chordMask.load(), 0) << "the reset forgets the chord";
    r.processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (reset->getValue(), 0.0f);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);

    // Switching it off does nothing more.
    r.processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (gestures.begun, 1);
    reset->removeListener (&gestures);
}

TEST (HarmonyBlock, SplitBlocksMatchTheHostCuttingThemAndKeepTheirMidi)
{
    // A host block longer than the prepared size is split into chunks, each
    // with the MIDI events inside it. The result must be what a host that
    // cut the blocks itself would get, events on the chunk edges included.
    // Whatever the host announces, a chunk is at most 4096 samples, so that
    // preparing for an absurd block takes no more memory than for 4096.
    struct Case
    {
        int prepared, hostBlock;
        std::vector<int> chunks; // how the block splits
        std::vector<int> eventsAt;
    };
    const Case table[] = {
        { 512, 1024, { 512, 512 }, { 0, 511, 512, 700 } },
        { 256, 1000, { 256, 256, 256, 232 }, { 0, 255, 256, 511, 512, 767, 768, 999 } },
        { std::numeric_limits<int>::max(), 10000, { 4096, 4096, 1808 }, { 0, 4095, 4096, 8191, 8192, 9999 } },
        { 0, 5000, { 4096, 904 }, { 1, 4095, 4096, 4999 } },
        { -1, 4097, { 4096, 1 }, { 4095, 4096 } },
    };
    const auto in = rig::sungNotes ({ 60, 62, 64, 65, 67 }, 0.2, kRate);
    for (const auto& c : table)
    {
        // Alternate chords so that every event changes the harmony.
        std::vector<rig::MidiEvent> midi;
        int k = 0;
        for (size_t start = 0; start + (size_t) c.hostBlock <= in.size(); start += (size_t) c.hostBlock * 3)
            for (int at : c.eventsAt)
            {
                const int note = 48 + (k++ % 7) * 2;
                midi.push_back ({ (int) start + at, juce::MidiMessage::noteOn (1, note, (juce::uint8) 90) });
                midi.push_back ({ (int) start + at, juce::MidiMessage::noteOff (1, note - 2) });
            }

        const auto run = [&] (std::vector<int> hostBlocks) {
            rig::Rig r (kRate, c.hostBlock, 2);
            r.set ("voice3_interval", 1.0f);
            r.set ("key_source", 2.0f);
            r.prepare (c.prepared);
            r.blockPattern = hostBlocks;
            return std::make_pair (r.render (in, midi), r.processor.getKeyTracker().histogram[0]);
        };
        const auto [split, splitEvidence] = run ({ c.hostBlock });
        const auto [cut, cutEvidence] = run (c.chunks);
        EXPECT_TRUE (testsig::bitIdentical (split.left, cut.left)) << "prepared " << c.prepared;
        EXPECT_TRUE (testsig::bitIdentical (split.right, cut.right)) << "prepared " << c.prepared;
        EXPECT_EQ (splitEvidence, cutEvidence);
    }
}

TEST (HarmonyBlock, EventsAtOrAfterTheBlockEndFallIntoNoChunk)
{
    rig::Rig r (kRate, 512, 2);
    r.prepare();
    juce::AudioBuffer<float> buffer (2, 1024);
    buffer.clear();
    juce::MidiBuffer midi;
    for (int at : { 0, 511, 512, 700 })
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + at % 12, (juce::uint8) 90), at);
    midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 90), 1024);
    r.processor.processBlock (buffer, midi);
    const auto& tracker = r.processor.getKeyTracker();
    EXPECT_EQ (tracker.heldCount, 4);
    EXPECT_TRUE (tracker.heldNotes[60] && tracker.heldNotes[67] && tracker.heldNotes[60 + 512 % 12] && tracker.heldNotes[60 + 700 % 12]);
    EXPECT_FALSE (tracker.heldNotes[72]);
}
