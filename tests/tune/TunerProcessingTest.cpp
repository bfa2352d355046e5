// The tune processor's audio path at its edges: blocks longer than prepared
// and their MIDI, the "MIDI Scale" mode before a key, the input mix, and the
// inputs and orders of calls that must never break it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "BlockRender.h"
#include "Measure.h"
#include "TestSignals.h"
#include "TunerHarness.h"

using namespace tunetest;

namespace
{
constexpr double kRate = 48000.0;

juce::MidiBuffer cMajorChordAt (int position)
{
    juce::MidiBuffer midi;
    for (int note : { 60, 64, 67 })
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), position);
    return midi;
}

bool allFinite (const std::vector<float>& v)
{
    for (float x : v)
        if (! std::isfinite (x))
            return false;
    return true;
}
} // namespace

// A block longer than the prepared size is cut into pieces of at most that
// size, each with the MIDI that falls inside it: the result equals feeding the
// pieces one by one. The chord that gives the key sits in the second piece of
// the first block, so where it lands decides when correction starts. Whatever
// the host announces, a piece is at most 4096 samples long, so that preparing
// for an absurd block takes no more memory than for 4096.
TEST (TunerProcessing, LongBlocksAreCutIntoPiecesWithTheirMidi)
{
    struct Case
    {
        int prepared, hostBlock;
        std::vector<int> pieces; // how each block splits
        int chordAt;
    };
    const Case table[] = {
        { 512, 1000, { 512, 488 }, 700 },
        { std::numeric_limits<int>::max(), 10000, { 4096, 4096, 1808 }, 4100 },
        { 0, 5000, { 4096, 904 }, 4096 },
        { -1, 4097, { 4096, 1 }, 4096 },
    };
    const auto in = testsig::vowelAlong (notesContour ({ 62.0 - 0.4 }, 2.0, kRate), kRate);
    for (const auto& c : table)
    {
        SCOPED_TRACE (testing::Message() << "prepared for " << c.prepared);
        const auto midi = cMajorChordAt (c.chordAt);
        TunerProcessor whole, pieces;
        for (auto* p : { &whole, &pieces })
            prepare (*p, kRate, c.prepared);
        const auto a = render (whole, in, c.hostBlock, midi);

        // The same audio handed over as the pieces.
        std::vector<float> b (in.size());
        juce::AudioBuffer<float> buffer (2, 4096);
        for (size_t start = 0, k = 0; start < in.size(); ++k)
        {
            const int n = (int) std::min<size_t> ((size_t) c.pieces[k % c.pieces.size()], in.size() - start);
            buffer.setSize (2, n, false, false, true);
            buffer.clear();
            buffer.copyFrom (0, 0, in.data() + start, n);
            juce::MidiBuffer pieceMidi;
            pieceMidi.addEvents (midi, (int) start, n, -(int) start);
            pieces.processBlock (buffer, pieceMidi);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, b.begin() + (long) start);
            start += (size_t) n;
        }

        EXPECT_TRUE (testsig::bitIdentical (a.left, b));
        EXPECT_TRUE (testsig::bitIdentical (a.left, a.right));
        EXPECT_TRUE (a.blocks.back().correcting) << "the chord gave a key";
        EXPECT_EQ (whole.targetMask.load(), 0xAB5);
    }
}

// "MIDI Scale" before any key: nothing is corrected, the scope shows nothing,
// and the voice comes out at its own pitch; the first chunk after the key
// locks corrects.
TEST (TunerProcessing, MidiScaleWithoutAKeyCorrectsNothing)
{
    const auto in = testsig::vowelAlong (notesContour ({ 62.0 - 0.4 }, 1.5, kRate), kRate);
    TunerProcessor processor;
    prepare (processor, kRate, 512);
    const auto r = render (processor, in, 512);
    for (const auto& t : r.blocks)
    {
        ASSERT_FALSE (t.correcting);
        ASSERT_FALSE (t.scaleValid);
        ASSERT_EQ (t.targetMask, 0);
        ASSERT_EQ (t.correctionCents, 0.0f);
    }
    EXPECT_GT (processor.pitchHz.load(), 280.0f) << "the pitch is still detected and shown";
    for (size_t i = 0; i < TunerProcessor::kHistorySize; ++i)
        ASSERT_EQ (processor.inputHistory[i].load(), -1.0f);
    const int from = (int) kRate / 2 + processor.getLatencySamples();
    const double hz = measure::fundamentalHz (r.left, kRate, from, from + (int) (0.5 * kRate), 250.0, 350.0);
    EXPECT_NEAR (measure::cents (hz, hzOf (61.6)), 0.0, 1.0);

    const auto after = render (processor, in, 512, cMajorChordAt (0));
    size_t firstCorrected = 0;
    while (firstCorrected < after.blocks.size() && ! after.blocks[firstCorrected].correcting)
        ++firstCorrected;
    // The key locks once 0.33 s of evidence have passed: in the 31st chunk of 512.
    EXPECT_EQ (firstCorrected, 30u);
    EXPECT_GT (after.blocks.back().correctionCents, 30.0f);
}

// A mono input is used as it is; of a stereo input the mean of both sides, so
// one side alone comes out at half its level. Both outputs carry the same.
TEST (TunerProcessing, InputMix)
{
    const auto in = testsig::vowel (220.0, kRate, (int) kRate);
    for (int inputs : { 1, 2 })
    {
        TunerProcessor processor;
        set (processor, "engine", 0.0f);
        set (processor, "flex_tune", 0.0f);
        prepare (processor, kRate, 512, inputs);
        const int latency = processor.getLatencySamples();
        const auto r = render (processor, in, 512, {}, true);
        const float expected = inputs == 1 ? 1.0f : 0.5f;
        EXPECT_NEAR (testsig::rms (r.left, latency + 4096) / testsig::rms (in, 4096, (int) in.size() - latency), expected, 0.01f)
            << inputs << " input channels";
        EXPECT_TRUE (testsig::bitIdentical (r.left, r.right));
    }
}

// Before preparation nothing is sized (the piece length is 0): a block comes
// back silent instead of being cut into pieces of no length forever.
TEST (TunerProcessing, ABlockBeforePreparationIsSilence)
{
    TunerProcessor processor;
    juce::AudioBuffer<float> buffer (2, 1000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            buffer.setSample (ch, i, 0.5f);
    auto midi = cMajorChordAt (10);
    processor.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 1000), 0.0f);
}

// Samples that are no number are silence to the detector and the engine: the
// output equals that of the same input with zeros in their place, bit for bit,
// in every engine and with one or two inputs.
TEST (TunerProcessing, NonFiniteInputIsSilenceToTheDetectorAndTheEngine)
{
    auto clean = testsig::vowel (196.0, kRate, (int) kRate);
    auto dirty = clean;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (int i = 0; i < 300; ++i)
    {
        const size_t at = 20000 + (size_t) i * 7;
        dirty[at] = bad[i % 3];
        clean[at] = 0.0f;
    }
    for (int engine : { 0, 1, 2 })
        for (int inputs : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << "engine " << engine << ", " << inputs << " inputs");
            TunerProcessor a, b;
            for (auto* p : { &a, &b })
            {
                set (*p, "engine", (float) engine);
                set (*p, "mode", 3.0f);
                prepare (*p, kRate, 512, inputs);
            }
            const auto fromDirty = render (a, dirty, 512);
            const auto fromClean = render (b, clean, 512);
            EXPECT_TRUE (allFinite (fromDirty.left));
            EXPECT_TRUE (testsig::bitIdentical (fromDirty.left, fromClean.left));
            EXPECT_TRUE (fromDirty.blocks.back().correcting) << "the detector recovers";
        }
}

// Whatever an engine makes of absurd input, the output is a number.
TEST (TunerProcessing, OutputIsAlwaysFinite)
{
    std::vector<float> extreme (48000);
    for (size_t i = 0; i < extreme.size(); ++i)
        extreme[i] = (i / 100) % 2 == 0 ? 3.0e38f : -3.0e38f;
    for (int engine : { 0, 1, 2 })
    {
        TunerProcessor processor;
        set (processor, "engine", (float) engine);
        set (processor, "mode", 3.0f);
        prepare (processor, kRate, 512, 2);
        EXPECT_TRUE (allFinite (render (processor, extreme, 512).left)) << "engine " << engine;
    }
}

// A second preparation starts the correction afresh. Were the previous-pitch
// flag left set, the first corrected chunk would measure its vibrato speed
// against 0 cents and pass the whole chunk through uncorrected. (With blocks
// of 4096 the detector has a pitch in the very first chunk.)
TEST (TunerProcessing, PreparationStartsTheCorrectionAfresh)
{
    const auto in = testsig::vowelAlong (notesContour ({ 62.0 - 0.4 }, 0.5, kRate), kRate);
    TunerProcessor processor;
    set (processor, "mode", 3.0f);
    set (processor, "retune_speed", 0.0f);
    set (processor, "nat_vibrato", 1.0f);
    for (double rate : { kRate, kRate })
    {
        prepare (processor, rate, 4096);
        const auto r = render (processor, in, 4096);
        size_t first = 0;
        while (first < r.blocks.size() && ! r.blocks[first].correcting)
            ++first;
        ASSERT_EQ (first, 0u);
        EXPECT_GT (r.blocks[first].correctionCents, 30.0f) << "first corrected chunk";
    }
}
