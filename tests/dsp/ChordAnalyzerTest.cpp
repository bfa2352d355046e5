// The key tracker: its timing constants, first lock, challenger hysteresis,
// hold and reset, the MIDI byte mapping, and the keys it finds for real
// chord progressions.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "ChordAnalyzer.h"

namespace
{
constexpr int kC = 0, kE = 4, kFs = 6, kG = 7, kA = 9, kB = 11;

int packed (int root, bool major) { return root | (major ? 0x100 : 0); }

void midi (ChordAnalyzer& a, uint8_t status, uint8_t d1, uint8_t d2)
{
    const uint8_t bytes[3] = { status, d1, d2 };
    a.handleMidiMessage (bytes, 3);
}

/** Runs chunks of n samples until `done` holds after an update; returns the
    1-based number of that update, or -1 after maxChunks. */
int chunksUntil (ChordAnalyzer& a, int n, int maxChunks, const std::function<bool()>& done)
{
    for (int i = 1; i <= maxChunks; ++i)
    {
        a.update (n);
        if (done())
            return i;
    }
    return -1;
}

void run (ChordAnalyzer& a, int n, int chunks)
{
    for (int i = 0; i < chunks; ++i)
        a.update (n);
}

/** A histogram shaped like the major key profile on `root`. */
void addMajorKeyEvidence (ChordAnalyzer& a, int root, float weight)
{
    float chroma[12];
    for (int i = 0; i < 12; ++i)
        chroma[(root + i) % 12] = ChordAnalyzer::kMajorProfile[i];
    a.addChroma (chroma, weight);
}

/** Locks C major from a C-E-G triad, then lets more than the longest
    minimum change time (6 s) pass with no challenger, notes released. */
void lockCMajorAndSettle (ChordAnalyzer& a, double rate)
{
    a.prepare (rate);
    for (int note : { 60, 64, 67 })
        a.noteOn (note);
    ASSERT_GT (chunksUntil (a, 512, 100, [&] { return a.hasKey.load(); }), 0);
    a.allNotesOff();
    run (a, 512, (int) (6.5 * rate / 512));
    ASSERT_EQ (a.packedKey.load(), packed (kC, true));
}
} // namespace

TEST (ChordAnalyzer, DerivedConstantsFollowStabilityAndRate)
{
    // Factors in single precision, products with the rate in double, truncated:
    // e.g. 0.225 s at 48 kHz gives 10799 (the factor is just below 0.225).
    struct Case
    {
        float k;
        double rate;
        int minChange, confirm, firstDelay, votes;
        float margin, decaySeconds;
    };
    const Case cases[] = {
        { 0.0f, 44100.0, 44100, 11025, 6615, 3, 0.05f, 2.0f },
        { 0.0f, 96000.0, 96000, 24000, 14400, 3, 0.05f, 2.0f },
        { 0.25f, 44100.0, 99225, 52368, 9922, 3, 0.1f, 3.1301692f },
        { 0.25f, 48000.0, 108000, 57000, 10799, 3, 0.1f, 3.1301692f },
        { 0.6f, 44100.0, 176400, 110250, 14552, 4, 0.17f, 5.8603125f },
        { 0.6f, 48000.0, 192000, 120000, 15839, 4, 0.17f, 5.8603125f },
        { 0.6f, 96000.0, 384000, 240000, 31679, 4, 0.17f, 5.8603125f },
        { 0.75f, 44100.0, 209475, 135056, 16537, 5, 0.2f, 7.6673174f },
        { 0.75f, 48000.0, 228000, 147000, 18000, 5, 0.2f, 7.6673174f },
        { 1.0f, 44100.0, 264600, 176400, 19844, 5, 0.25f, 12.0f },
        { 1.0f, 96000.0, 576000, 384000, 43199, 5, 0.25f, 12.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "k " << c.k << " at " << c.rate);
        ChordAnalyzer a;
        a.stability = c.k;
        a.prepare (c.rate);
        EXPECT_EQ (a.stabilityApplied, c.k);
        EXPECT_EQ (a.minChangeSamples, c.minChange);
        EXPECT_EQ (a.confirmSamples, c.confirm);
        EXPECT_EQ (a.firstKeyDelay, c.firstDelay);
        EXPECT_EQ (a.voteCount, c.votes);
        EXPECT_FLOAT_EQ (a.switchMargin, c.margin);
        EXPECT_EQ (a.samplesSinceChange, c.minChange);

        // The histogram falls to 5 % in 2 * 6^k seconds.
        const double decaySamples = c.decaySeconds * c.rate;
        EXPECT_NEAR (std::pow ((double) a.decayBase, decaySamples), 0.05, 0.002);
    }
}

TEST (ChordAnalyzer, VoteCountRoundsHalvesToEven)
{
    // 2k = 0.5 rounds down to 0, 2k = 1.5 up to 2.
    const std::pair<float, int> cases[] = { { 0.2f, 3 }, { 0.25f, 3 }, { 0.26f, 4 }, { 0.74f, 4 }, { 0.75f, 5 }, { 0.9f, 5 } };
    for (const auto& [k, votes] : cases)
    {
        ChordAnalyzer a;
        a.stability = k;
        a.prepare (44100.0);
        EXPECT_EQ (a.voteCount, votes) << k;
    }
}

TEST (ChordAnalyzer, StabilityIsClampedAndNonFiniteValuesAreSafe)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    ChordAnalyzer reference;
    for (float k : { 0.0f, 0.25f, 0.6f, 1.0f })
    {
        SCOPED_TRACE (k);
        reference.stability = k;
        reference.prepare (48000.0);

        // Out of range and infinite values clamp to the nearest end.
        ChordAnalyzer a;
        a.stability = k == 0.0f ? -inf : (k == 1.0f ? inf : k);
        a.prepare (48000.0);
        EXPECT_EQ (a.stabilityApplied, k);
        EXPECT_EQ (a.minChangeSamples, reference.minChangeSamples);
        EXPECT_EQ (a.firstKeyDelay, reference.firstKeyDelay);
        EXPECT_EQ (a.decayBase, reference.decayBase);
    }

    // NaN is ignored: before anything was applied the default stands in...
    ChordAnalyzer a;
    a.stability = nan;
    a.prepare (48000.0);
    EXPECT_EQ (a.stabilityApplied, ChordAnalyzer::kDefaultStability);
    EXPECT_EQ (a.minChangeSamples, 192000);
    EXPECT_FALSE (std::isnan (a.decayBase));

    // ...afterwards the last applied value stays.
    a.stability = 0.25f;
    a.update (64);
    ASSERT_EQ (a.minChangeSamples, 108000);
    a.stability = nan;
    a.noteOn (60);
    a.update (64);
    EXPECT_EQ (a.stabilityApplied, 0.25f);
    EXPECT_EQ (a.minChangeSamples, 108000);
    EXPECT_EQ (a.confirmSamples, 57000);
    EXPECT_FALSE (std::isnan (a.histogram[0]));
    EXPECT_GT (a.histogram[0], 0.99f);
}

// A chunk of negative length is no time: the histogram neither grows nor
// decays and no countdown moves (the sanitizer build checks the arithmetic).
// A chroma frame that is not finite is refused whole. Either way the tracker
// locks C major from a triad exactly when it would without them.
TEST (ChordAnalyzer, NegativeCountsAndNonFiniteChromaLeaveTheTrackerAsItWas)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto lockChunk = [] (const std::function<void (ChordAnalyzer&)>& interfere)
    {
        ChordAnalyzer a;
        a.prepare (44100.0);
        for (int note : { 60, 64, 67 })
            a.noteOn (note);
        a.update (512);
        const float histogramBefore[3] = { a.histogram[kC], a.histogram[kE], a.histogram[kG] };
        const int countdownBefore = a.firstKeyCountdown, sinceChangeBefore = a.samplesSinceChange;
        interfere (a);
        EXPECT_EQ (a.histogram[kC], histogramBefore[0]);
        EXPECT_EQ (a.histogram[kE], histogramBefore[1]);
        EXPECT_EQ (a.histogram[kG], histogramBefore[2]);
        EXPECT_EQ (a.histogram[kA], 0.0f);
        EXPECT_EQ (a.firstKeyCountdown, countdownBefore);
        EXPECT_EQ (a.samplesSinceChange, sinceChangeBefore);
        const int chunk = 1 + chunksUntil (a, 512, 100, [&] { return a.hasKey.load(); });
        EXPECT_EQ (a.packedKey.load(), packed (kC, true));
        return chunk;
    };

    const int expected = lockChunk ([] (ChordAnalyzer&) {});
    ASSERT_EQ (expected, 29);

    for (int n : { -1, -512, -44100, INT_MIN })
    {
        SCOPED_TRACE (n);
        EXPECT_EQ (lockChunk ([n] (ChordAnalyzer& a) { a.update (n); a.update (n); }), expected);
    }

    for (float bad : { nan, inf, -inf })
    {
        SCOPED_TRACE (bad);
        float frame[12] = {};
        frame[kA] = 1.0f;
        frame[kFs] = bad;
        EXPECT_EQ (lockChunk ([&] (ChordAnalyzer& a) { a.addChroma (frame, 0.05f); }), expected);
        float clean[12] = {};
        clean[kA] = 1.0f;
        EXPECT_EQ (lockChunk ([&] (ChordAnalyzer& a) { a.addChroma (clean, bad); }), expected);
    }
}

TEST (ChordAnalyzer, StabilityChangeMidStreamKeepsCountedTime)
{
    ChordAnalyzer a;
    a.prepare (44100.0);
    a.noteOn (60);
    run (a, 512, 40);
    ASSERT_TRUE (a.hasKey.load());
    const int counted = a.samplesSinceChange;

    a.stability = 0.0f;
    EXPECT_EQ (a.minChangeSamples, 176400); // nothing changes before the next chunk
    a.update (100);
    EXPECT_EQ (a.minChangeSamples, 44100);
    EXPECT_EQ (a.confirmSamples, 11025);
    EXPECT_EQ (a.samplesSinceChange, counted + 100);
}

TEST (ChordAnalyzer, FirstLockOnAMajorTriadComesWhenTheCountdownRunsOut)
{
    // Default stability: the countdown is 14552 samples at 44.1 kHz, 15839 at
    // 48 kHz; the key locks in the chunk where it falls below 1.
    struct Case
    {
        double rate;
        int chunk, lockChunk;
    };
    const Case cases[] = {
        { 44100.0, 512, 29 },   // 14552 - 29 * 512 = -296
        { 44100.0, 100, 146 },
        { 44100.0, 8, 1819 },   // reaches exactly 0
        { 44100.0, 14552, 1 },
        { 44100.0, 14551, 2 },  // 1 left after the first chunk is not enough
        { 48000.0, 512, 31 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, chunks of " << c.chunk);
        ChordAnalyzer a;
        a.prepare (c.rate);
        for (int note : { 60, 64, 67 })
            a.noteOn (note);
        EXPECT_EQ (chunksUntil (a, c.chunk, 5000, [&] { return a.hasKey.load(); }), c.lockChunk);
        EXPECT_EQ (a.packedKey.load(), packed (kC, true));
        EXPECT_EQ (a.firstKeyCountdown, -1);
        EXPECT_EQ (a.samplesSinceChange, 0);

        const bool expectedScale[12] = { true, false, true, false, true, true, false, true, false, true, false, true };
        for (int pc = 0; pc < 12; ++pc)
            EXPECT_EQ (a.keyScale[pc], expectedScale[pc]) << pc;
    }
}

TEST (ChordAnalyzer, SingleNoteLocksTheMajorKeyOfItsPitchClass)
{
    // The major profile beats the minor one on the same root by a hair
    // (0.6845 against 0.6842). Notes outside 0..127 still count for their
    // pitch class; negative ones must not index outside the histogram.
    const std::pair<int, int> cases[] = { { 60, kC }, { 62, 2 }, { 71, kB }, { 0, kC }, { 127, kG },
                                          { 130, 10 }, { -1, kB }, { -13, kB }, { -6, kFs } };
    for (const auto& [note, pc] : cases)
    {
        SCOPED_TRACE (note);
        ChordAnalyzer a;
        a.prepare (44100.0);
        a.noteOn (note);
        EXPECT_EQ (a.heldCount, note >= 0 && note < 128 ? 1 : 0);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ (a.histogram[i], i == pc ? 1.0f : 0.0f) << i;

        run (a, 512, 30);
        ASSERT_TRUE (a.hasKey.load());
        EXPECT_EQ (a.packedKey.load(), packed (pc, true));
    }

    // The two correlations themselves.
    ChordAnalyzer a;
    const float single[12] = { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    EXPECT_NEAR (a.pearson (single, ChordAnalyzer::kMajorProfile), 0.6845f, 5e-5f);
    EXPECT_NEAR (a.pearson (single, ChordAnalyzer::kMinorProfile), 0.6842f, 5e-5f);
}

TEST (ChordAnalyzer, NoLockWithoutEnoughOrWithFlatEvidence)
{
    ChordAnalyzer a;
    a.prepare (44100.0);

    // Below 0.05 in total: the countdown stays idle.
    a.midiWeight = 0.04f;
    a.noteOn (60);
    run (a, 512, 100);
    EXPECT_FALSE (a.hasKey.load());
    EXPECT_EQ (a.firstKeyCountdown, -1);

    // Equal weight in every pitch class correlates 0 with every key.
    a.prepare (44100.0);
    const float flat[12] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
    a.addChroma (flat, 1.0f);
    run (a, 512, 200);
    EXPECT_FALSE (a.hasKey.load());
    EXPECT_NEAR (a.pearson (a.histogram, ChordAnalyzer::kMajorProfile), 0.0f, 1e-5f);

    // Once the evidence decays below 0.05 the countdown returns to idle.
    a.prepare (44100.0);
    a.midiWeight = 0.06f;
    a.noteOn (60);
    a.update (512);
    EXPECT_GT (a.firstKeyCountdown, 0);
    a.histogram[0] = 0.049f;
    a.update (512);
    EXPECT_EQ (a.firstKeyCountdown, -1);
}

TEST (ChordAnalyzer, ChallengerNeedsMinimumTimeSinceLastChange)
{
    // Right after a lock, a strong challenger still waits for the 4 s minimum:
    // 176400 samples = 345 chunks of 512 (its 2.5 s confirmation is long done).
    ChordAnalyzer a;
    a.prepare (44100.0);
    for (int note : { 60, 64, 67 })
        a.noteOn (note);
    ASSERT_EQ (chunksUntil (a, 512, 100, [&] { return a.hasKey.load(); }), 29);
    a.allNotesOff();

    addMajorKeyEvidence (a, kFs, 10.0f);
    const int switched = chunksUntil (a, 512, 1000, [&] { return a.packedKey.load() != packed (kC, true); });
    EXPECT_EQ (switched, 345);
    EXPECT_EQ (a.packedKey.load(), packed (kFs, true));
    EXPECT_EQ (a.samplesSinceChange, 0);
    EXPECT_EQ (a.candidateRoot, -1);
}

TEST (ChordAnalyzer, ChallengerMustLeadForTheConfirmationTime)
{
    // Long after the last change: confirmation alone decides. 110250 samples
    // of lead at the default stability, a quarter of that with at least
    // voteCount (4) out-of-key pitch classes held. Octaves count once.
    struct Case
    {
        std::vector<int> held;
        int chunks;
    };
    const Case cases[] = {
        { {}, 216 },                     // ceil (110250 / 512)
        { { 61, 63, 66 }, 216 },         // three out-of-key classes
        { { 61, 73, 63, 66 }, 216 },     // C# twice: still three
        { { 61, 63, 66, 68 }, 54 },      // four: ceil (27562 / 512)
        { { 61, 63, 66, 68, 60, 64 }, 54 }, // in-key notes do not vote
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.held.size() << " held");
        ChordAnalyzer a;
        lockCMajorAndSettle (a, 44100.0);
        a.midiWeight = 0.0f; // hold notes without adding evidence
        for (int note : c.held)
            a.noteOn (note);

        addMajorKeyEvidence (a, kFs, 10.0f);
        EXPECT_EQ (chunksUntil (a, 512, 1000, [&] { return a.packedKey.load() != packed (kC, true); }), c.chunks);
        EXPECT_EQ (a.packedKey.load(), packed (kFs, true));
    }
}

TEST (ChordAnalyzer, ChallengerRestartsWhenItChangesAndIsDroppedWhenItsLeadGoes)
{
    ChordAnalyzer a;
    lockCMajorAndSettle (a, 44100.0);

    addMajorKeyEvidence (a, kFs, 10.0f);
    run (a, 512, 10);
    EXPECT_EQ (a.candidateRoot, kFs);
    EXPECT_TRUE (a.candidateMajor);
    EXPECT_EQ (a.candidateSamples, 5120);

    // A different key takes the lead: the count restarts from this chunk.
    addMajorKeyEvidence (a, 1, 40.0f);
    a.update (300);
    EXPECT_EQ (a.candidateRoot, 1);
    EXPECT_EQ (a.candidateSamples, 300);

    // Back to C major evidence: no key leads by the margin any more.
    addMajorKeyEvidence (a, kC, 400.0f);
    a.update (512);
    EXPECT_EQ (a.candidateRoot, -1);
    EXPECT_EQ (a.candidateSamples, 0);
    EXPECT_EQ (a.packedKey.load(), packed (kC, true));
}

TEST (ChordAnalyzer, NewChallengerCanSwitchInItsFirstChunk)
{
    // Stability 0: 11025 samples of confirmation; one chunk that long will do.
    ChordAnalyzer a;
    a.stability = 0.0f;
    lockCMajorAndSettle (a, 44100.0);
    addMajorKeyEvidence (a, kA, 10.0f);
    a.update (11024);
    EXPECT_EQ (a.packedKey.load(), packed (kC, true));
    EXPECT_EQ (a.candidateSamples, 11024);

    ChordAnalyzer b;
    b.stability = 0.0f;
    lockCMajorAndSettle (b, 44100.0);
    addMajorKeyEvidence (b, kA, 10.0f);
    b.update (11025);
    EXPECT_EQ (b.packedKey.load(), packed (kA, true));
}

TEST (ChordAnalyzer, HoldFreezesTheKeyButNotTheFirstLock)
{
    ChordAnalyzer a;
    a.holdKey = true;
    a.prepare (44100.0);
    EXPECT_TRUE (a.holdKey.load()); // prepare keeps it

    a.noteOn (69);
    run (a, 512, 30);
    ASSERT_TRUE (a.hasKey.load());
    EXPECT_EQ (a.packedKey.load(), packed (kA, true));

    // A strong challenger for many times the minimum: no challenger is even timed.
    addMajorKeyEvidence (a, kE, 20.0f);
    run (a, 512, 1000);
    EXPECT_EQ (a.packedKey.load(), packed (kA, true));
    EXPECT_EQ (a.candidateRoot, -1);
    EXPECT_EQ (a.candidateSamples, 0);

    // Released: the challenger starts from zero and needs its full confirmation.
    a.holdKey = false;
    EXPECT_EQ (chunksUntil (a, 512, 1000, [&] { return a.packedKey.load() != packed (kA, true); }), 216);
    EXPECT_EQ (a.packedKey.load(), packed (kE, true));

    // A reset under hold detects afresh, then freezes the new key.
    a.holdKey = true;
    a.resetKey();
    a.noteOn (62);
    run (a, 512, 30);
    EXPECT_EQ (a.packedKey.load(), packed (2, true));
    addMajorKeyEvidence (a, kE, 20.0f);
    run (a, 512, 1000);
    EXPECT_EQ (a.packedKey.load(), packed (2, true));
}

TEST (ChordAnalyzer, ResetKeepsTheOldKeyVisibleWhileRedetecting)
{
    ChordAnalyzer a;
    lockCMajorAndSettle (a, 44100.0);
    a.noteOn (64); // held notes survive a reset
    bool oldScale[12];
    std::copy (a.keyScale, a.keyScale + 12, oldScale);

    a.resetKey();
    EXPECT_FALSE (a.hasKey.load());
    EXPECT_TRUE (a.redetecting.load());
    EXPECT_EQ (a.redetectCountdown, 88200);
    EXPECT_EQ (a.packedKey.load(), packed (kC, true));
    EXPECT_TRUE (std::equal (oldScale, oldScale + 12, a.keyScale));
    EXPECT_EQ (a.heldCount, 1);
    for (float h : a.histogram)
        EXPECT_EQ (h, 0.0f);
    EXPECT_EQ (a.samplesSinceChange, a.minChangeSamples);

    // Without new evidence the window closes after 2 s: 88200 / 512 -> 173 chunks.
    EXPECT_EQ (chunksUntil (a, 512, 1000, [&] { return ! a.redetecting.load(); }), 173);
    EXPECT_FALSE (a.hasKey.load());
    EXPECT_EQ (a.packedKey.load(), packed (kC, true));

    // A new lock inside the window clears it at once.
    a.prepare (44100.0);
    a.noteOn (60);
    run (a, 512, 30);
    ASSERT_TRUE (a.hasKey.load());
    a.resetKey();
    ASSERT_TRUE (a.redetecting.load());
    a.noteOn (kG + 60);
    EXPECT_EQ (chunksUntil (a, 512, 100, [&] { return a.hasKey.load(); }), 29);
    EXPECT_FALSE (a.redetecting.load());
    EXPECT_EQ (a.redetectCountdown, 0);
    EXPECT_EQ (a.packedKey.load(), packed (kG, true));

    // Without a key, a reset does not start a window.
    a.prepare (44100.0);
    a.noteOn (60);
    a.update (512);
    a.resetKey();
    EXPECT_FALSE (a.redetecting.load());
    EXPECT_EQ (a.redetectCountdown, 0);
    EXPECT_EQ (a.firstKeyCountdown, -1);
}

TEST (ChordAnalyzer, PrepareReturnsToCMajorWithoutAKey)
{
    ChordAnalyzer a;
    a.stability = 0.3f;
    a.midiWeight = 0.5f;
    a.prepare (44100.0);
    a.noteOn (66);
    a.noteOn (70);
    run (a, 512, 40);
    ASSERT_TRUE (a.hasKey.load());
    a.resetKey();
    ASSERT_TRUE (a.redetecting.load());

    a.prepare (48000.0);
    EXPECT_FALSE (a.hasKey.load());
    EXPECT_FALSE (a.redetecting.load());
    EXPECT_EQ (a.packedKey.load(), 0x100);
    EXPECT_EQ (a.keyRoot, 0);
    EXPECT_TRUE (a.keyMajor);
    EXPECT_EQ (a.heldCount, 0);
    for (int i = 0; i < 128; ++i)
        EXPECT_FALSE (a.heldNotes[i]);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_FALSE (a.keyScale[i]);
        EXPECT_EQ (a.histogram[i], 0.0f);
    }
    EXPECT_EQ (a.stability.load(), 0.3f);
    EXPECT_EQ (a.midiWeight, 0.5f);
    EXPECT_EQ (a.minChangeSamples, (int) ((double) (5.0f * 0.3f + 1.0f) * 48000.0));
}

TEST (ChordAnalyzer, MidiBytesMapToHeldNotesAndHistogram)
{
    // Starting with notes 60 and 64 held (weight 1 each in C and E).
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        int heldCount;
        bool note60Held;
        float weightC;
    };
    const Case cases[] = {
        { "note-on, new note", { 0x90, 67, 100 }, 3, true, 1.0f },
        { "note-on, channel 16", { 0x9F, 67, 1 }, 3, true, 1.0f },
        { "repeated note-on adds weight only", { 0x93, 60, 90 }, 2, true, 2.0f },
        { "repeated note-on an octave up", { 0x90, 72, 90 }, 3, true, 2.0f },
        { "note-off", { 0x80, 60, 64 }, 1, false, 1.0f },
        { "note-off, channel 9", { 0x88, 60, 0 }, 1, false, 1.0f },
        { "note-on velocity 0 is a note-off", { 0x95, 60, 0 }, 1, false, 1.0f },
        { "note-off of a note not held", { 0x80, 61, 0 }, 2, true, 1.0f },
        { "all notes off", { 0xB0, 123, 0 }, 0, false, 1.0f },
        { "all sound off, channel 12", { 0xBB, 120, 0 }, 0, false, 1.0f },
        { "sustain pedal ignored", { 0xB0, 64, 127 }, 2, true, 1.0f },
        { "reset controllers ignored", { 0xB0, 121, 0 }, 2, true, 1.0f },
        { "pitch bend ignored", { 0xE0, 0, 64 }, 2, true, 1.0f },
        { "poly pressure ignored", { 0xA0, 60, 100 }, 2, true, 1.0f },
        { "channel pressure ignored", { 0xD0, 60 }, 2, true, 1.0f },
        { "clock ignored", { 0xF8 }, 2, true, 1.0f },
        { "truncated note-on ignored", { 0x90, 60 }, 2, true, 1.0f },
        // Data bytes are 7-bit: a message with a byte of 0x80 or above is corrupt.
        { "note-on of 'note 200' ignored", { 0x90, 200, 100 }, 2, true, 1.0f },
        { "note-on of 'note 188' (60 | 0x80) ignored", { 0x90, 188, 100 }, 2, true, 1.0f },
        { "note-on with velocity 0x80 ignored", { 0x90, 67, 0x80 }, 2, true, 1.0f },
        { "note-off of 'note 188' ignored", { 0x80, 188, 0 }, 2, true, 1.0f },
        { "note-off with velocity 0xFF ignored", { 0x80, 60, 0xFF }, 2, true, 1.0f },
        { "controller 251 (123 | 0x80) ignored", { 0xB0, 251, 0 }, 2, true, 1.0f },
        { "all notes off with value 0x90 ignored", { 0xB0, 123, 0x90 }, 2, true, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ChordAnalyzer a;
        a.prepare (44100.0);
        midi (a, 0x90, 60, 100);
        midi (a, 0x90, 64, 100);
        a.handleMidiMessage (c.bytes.data(), (int) c.bytes.size());
        EXPECT_EQ (a.heldCount, c.heldCount);
        EXPECT_EQ (a.heldNotes[60], c.note60Held);
        EXPECT_EQ (a.histogram[kC], c.weightC);
        EXPECT_EQ (a.histogram[kE], 1.0f);

        int held = 0;
        for (bool h : a.heldNotes)
            held += h ? 1 : 0;
        EXPECT_EQ (held, a.heldCount);
    }

    // Releasing everything leaves a locked key untouched; notes outside
    // 0..127 never enter the held set, and corrupt messages add no weight.
    ChordAnalyzer a;
    a.prepare (44100.0);
    for (int note : { 60, 64, 67 })
        midi (a, 0x90, (uint8_t) note, 100);
    run (a, 512, 30);
    ASSERT_TRUE (a.hasKey.load());
    const float before = a.histogram[kC];
    midi (a, 0xB7, 123, 0);
    EXPECT_EQ (a.heldCount, 0);
    EXPECT_EQ (a.histogram[kC], before);
    EXPECT_EQ (a.packedKey.load(), packed (kC, true));

    midi (a, 0x90, 200, 100); // a malformed data byte
    a.noteOff (-3);
    a.noteOff (128);
    EXPECT_EQ (a.heldCount, 0);
    EXPECT_EQ (a.histogram[200 % 12], 0.0f);
}

TEST (ChordAnalyzer, ChordProgressionsFindAllTwentyFourKeys)
{
    // I-IV-V-I in major and i-iv-V-i (with the raised leading note) in minor,
    // half a second per chord in 256-sample chunks, MIDI note-ons and -offs,
    // played twice: the detected key is the progression's key.
    const double rate = 48000.0;
    const int chunk = 256;
    const int chunksPerChord = (int) (0.5 * rate / chunk);

    for (int root = 0; root < 12; ++root)
    {
        for (bool major : { true, false })
        {
            SCOPED_TRACE (testing::Message() << root << (major ? " major" : " minor"));
            const int third = major ? 4 : 3;
            const std::vector<std::vector<int>> chords = {
                { 0, third, 7 }, { 5, major ? 9 : 8, 12 }, { 7, 11, 14 }, { 0, third, 7 },
            };

            ChordAnalyzer a;
            a.prepare (rate);
            for (int round = 0; round < 2; ++round)
            {
                for (const auto& chord : chords)
                {
                    for (int interval : chord)
                        midi (a, 0x90, (uint8_t) (48 + root + interval), 100);
                    run (a, chunk, chunksPerChord);
                    for (int interval : chord)
                        midi (a, 0x80, (uint8_t) (48 + root + interval), 0);
                }
            }
            ASSERT_TRUE (a.hasKey.load());
            EXPECT_EQ (a.packedKey.load(), packed (root, major));
            EXPECT_EQ (a.heldCount, 0);
        }
    }
}
