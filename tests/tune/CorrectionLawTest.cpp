// The retune law on its own, chunk by chunk, without audio: where a sung pitch
// is taken, how fast, how much of the error, and what a held note, a vibrato
// and a missing scale do to it. Chunks of 512 samples at 48 kHz throughout.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CorrectionLaw.h"

namespace
{
constexpr float kDt = 512.0f / 48000.0f;

float hzOf (double note)
{
    return (float) (440.0 * std::pow (2.0, (note - 69.0) / 12.0));
}

TargetScale maskScale (int mask)
{
    TargetScale scale;
    for (int k = 0; k < 12; ++k)
        scale.pitchClasses[(size_t) k] = (mask >> k & 1) != 0;
    scale.valid = true;
    return scale;
}

TargetScale chromatic()
{
    auto scale = maskScale (0xFFF);
    scale.chromatic = true;
    return scale;
}

const TargetScale kCMajor = maskScale (0xAB5); // C D E F G A B

CorrectionLaw::Settings settings (float retuneSpeed, float flex = 1.0f, float humanize = 0.0f, float vibrato = 0.0f)
{
    CorrectionLaw::Settings s;
    s.retuneSpeed = retuneSpeed;
    s.flexTune = flex;
    s.humanize = humanize;
    s.natVibrato = vibrato;
    return s;
}
} // namespace

TEST (CorrectionLaw, TargetNotes)
{
    struct Case
    {
        const char* what;
        TargetScale scale;
        float note;
        int target;
    };
    const Case table[] = {
        { "C major, 61.4 is nearer D than C", kCMajor, 61.4f, 62 },
        { "C major, a sharp E goes to E", kCMajor, 64.45f, 64 },
        { "C major, B# is C", kCMajor, 71.6f, 72 },
        { "tie between C and D goes down", maskScale (0x005), 61.0f, 60 },
        { "just above the tie goes up", maskScale (0x005), 61.001f, 62 },
        { "just below the tie goes down", maskScale (0x005), 60.999f, 60 },
        { "all twelve as Custom: a half goes down", maskScale (0xFFF), 61.5f, 61 },
        { "Chromatic: a half goes up (away from zero)", chromatic(), 61.5f, 62 },
        { "Chromatic: nearest semitone", chromatic(), 57.3f, 57 },
        { "Custom with no note: nearest semitone", maskScale (0), 61.4f, 61 },
        { "one class, exactly between two octaves goes down", maskScale (0x001), 66.0f, 60 },
        { "one class, just past the middle goes up", maskScale (0x001), 66.01f, 72 },
        { "nothing above note 127", kCMajor, 127.6f, 127 },
        { "no allowed note within reach above note 0: nearest semitone", maskScale (0x800), 0.3f, 0 },
    };
    for (const auto& c : table)
        EXPECT_EQ (CorrectionLaw::targetNote (c.note, c.scale), c.target) << c.what;
}

TEST (CorrectionLaw, TargetScaleByMode)
{
    bool aMinor[12] = {};
    for (int pc : { 9, 11, 0, 2, 4, 5, 7 })
        aMinor[pc] = true;

    struct Case
    {
        const char* what;
        int mode, root, type, custom;
        bool keyKnown;
        bool valid;
        int mask;
    };
    const Case table[] = {
        { "Chromatic", 3, 5, 4, 0, false, true, 0xFFF },
        { "Custom", 2, 0, 0, 0x005, false, true, 0x005 },
        { "Custom ignores bits above the twelfth", 2, 0, 0, 0xF005, false, true, 0x005 },
        { "Custom with no note is still a scale", 2, 0, 0, 0, false, true, 0 },
        { "Scale Preset D major", 1, 2, 0, 4095, false, true, 0xAD6 },
        { "Scale Preset A natural minor", 1, 9, 1, 4095, false, true, 0xAB5 },
        { "MIDI Scale with the tracker's key", 0, 0, 0, 4095, true, true, 0xAB5 },
        { "MIDI Scale before any key: no scale", 0, 2, 0, 4095, false, false, 0 },
    };
    for (const auto& c : table)
    {
        const auto scale = TargetScale::forMode (c.mode, c.root, c.type, c.custom, aMinor, c.keyKnown);
        EXPECT_EQ (scale.valid, c.valid) << c.what;
        EXPECT_EQ (scale.mask(), c.mask) << c.what;
        EXPECT_EQ (scale.chromatic, c.mode == 3) << c.what;
    }
}

// The first example worked through by hand: 442 Hz in Chromatic mode, every
// shaping off, retune speed 0 (1 ms against a 10.67 ms chunk).
TEST (CorrectionLaw, OneChunkAtFourHundredFortyTwoHertz)
{
    CorrectionLaw law;
    const auto step = law.correct (442.0f, kDt, chromatic(), settings (0.0f));
    const float wanted = -1200.0f * std::log2 (442.0f / 440.0f); // -7.85 cents
    EXPECT_NEAR (step.cents, wanted * kDt / (0.001f + kDt), 1e-4f);
    EXPECT_NEAR (step.cents, -7.18f, 0.01f);
    EXPECT_NEAR (step.inputNote, 69.0785f, 1e-4f);
    EXPECT_NEAR (step.outputNote, step.inputNote + step.cents / 100.0f, 1e-6f);
    EXPECT_FLOAT_EQ (step.ratio, std::exp2 (step.cents / 1200.0f));

    CorrectionLaw slow;
    const auto slowStep = slow.correct (442.0f, kDt, chromatic(), settings (1.0f));
    EXPECT_NEAR (slowStep.cents / wanted, 0.026f, 0.001f); // 400 ms moves it 2.6 % of the way
}

// A held D sung 40 cents flat in C major reaches D within 1 cent after as many
// chunks as the retune time constant takes to shrink 40 cents below 1: the
// remaining error shrinks by tau / (tau + dt) per chunk.
TEST (CorrectionLaw, SettleTimePerRetuneSpeed)
{
    struct Case
    {
        float speed;
        int chunks; // first chunk (counting from 1) within 1 cent of D
    };
    const Case table[] = {
        { 0.0f, 2 },    // tau 1 ms
        { 0.15f, 3 },   // 2.46 ms, the default
        { 0.25f, 4 },   // 4.47 ms
        { 0.5f, 9 },    // 20 ms
        { 1.0f, 141 },  // 400 ms
    };
    const float flatD = hzOf (62.0 - 0.4);
    for (const auto& c : table)
    {
        CorrectionLaw law;
        int reached = 0;
        for (int chunk = 1; chunk <= 400 && reached == 0; ++chunk)
        {
            const auto step = law.correct (flatD, kDt, kCMajor, settings (c.speed));
            if (std::abs (step.outputNote - 62.0f) <= 0.01f)
                reached = chunk;
        }
        EXPECT_EQ (reached, c.chunks) << "retune speed " << c.speed;
    }
}

TEST (CorrectionLaw, FlexTuneLeavesItsShareOfTheError)
{
    const float flatD = hzOf (62.0 - 0.4);
    for (float flex : { 0.0f, 0.25f, 0.5f, 0.8f, 1.0f })
    {
        CorrectionLaw law;
        CorrectionLaw::Step step;
        for (int chunk = 0; chunk < 20; ++chunk)
            step = law.correct (flatD, kDt, kCMajor, settings (0.0f, flex));
        EXPECT_NEAR ((62.0f - step.outputNote) * 100.0f, 40.0f * (1.0f - flex), 0.05f) << "flex " << flex;
    }
}

// "humanize" eases a held note's correction over its first 300 ms: with 1 it
// is gone from the 30th chunk of the note (29 x 10.67 ms = 309 ms), with 0.5
// half of it stays.
TEST (CorrectionLaw, HumanizeEasesAHeldNoteOverThreeHundredMilliseconds)
{
    const float flatD = hzOf (62.0 - 0.4);
    struct Case
    {
        float humanize;
        int chunk;       // 0-based chunk of the note
        float cents, tolerance;
    };
    const Case table[] = {
        { 1.0f, 0, 36.6f, 0.1f },   // full error on the first chunk (smoothed by 1 ms)
        { 1.0f, 14, 20.5f, 0.6f },  // half-way: 40 x (1 - 0.149 / 0.3), a chunk behind
        { 1.0f, 28, 0.5f, 0.4f },
        { 1.0f, 31, 0.0f, 0.01f },  // gone two chunks after the 300 ms
        { 0.5f, 60, 20.0f, 0.01f }, // half of the error stays for good
        { 0.0f, 60, 40.0f, 0.01f },
    };
    for (const auto& c : table)
    {
        CorrectionLaw law;
        CorrectionLaw::Step step;
        for (int chunk = 0; chunk <= c.chunk; ++chunk)
            step = law.correct (flatD, kDt, kCMajor, settings (0.0f, 1.0f, c.humanize));
        EXPECT_NEAR (step.cents, c.cents, c.tolerance) << "humanize " << c.humanize << ", chunk " << c.chunk;
    }
}

// A pitch 1.5 % (25.8 cents) from where the note began is a new note and is
// corrected in full again, also when it crept there a cent per chunk; a chunk
// without correction ends the note too.
TEST (CorrectionLaw, NoteTrackingRestartsTheHumanizeClock)
{
    const auto humanized = settings (0.0f, 1.0f, 1.0f);
    CorrectionLaw law;
    const double start = 62.0 - 0.4;
    for (int chunk = 0; chunk < 40; ++chunk)
        law.correct (hzOf (start), kDt, kCMajor, humanized);
    ASSERT_NEAR (law.appliedCents, 0.0f, 0.01f);

    int restartedAt = -1;
    for (int cents = 1; cents <= 30 && restartedAt < 0; ++cents)
    {
        const auto step = law.correct (hzOf (start + cents / 100.0), kDt, kCMajor, humanized);
        if (step.cents > 5.0f)
            restartedAt = cents;
        else
            EXPECT_EQ (law.noteHeldChunks, 40 + cents - 1);
    }
    EXPECT_EQ (restartedAt, 26); // 1200 x log2 (1.015) = 25.8 cents
    EXPECT_EQ (law.noteHeldChunks, 0);

    // A jump to another note is a new note at once.
    CorrectionLaw jumped;
    for (int chunk = 0; chunk < 40; ++chunk)
        jumped.correct (hzOf (start), kDt, kCMajor, humanized);
    const auto step = jumped.correct (hzOf (65.0 - 0.3), kDt, kCMajor, humanized); // F, 30 cents flat
    EXPECT_NEAR (step.cents, 30.0f * kDt / (0.001f + kDt), 0.05f);

    // So does a gap: the first corrected chunk after it starts a note.
    law.relax (kDt);
    EXPECT_EQ (law.noteHeldChunks, 0);
}

// "nat_vibrato" lets fast movement through: at 600 cents per second or faster
// its whole share, slower in proportion. The smoothed correction itself keeps
// converging underneath.
TEST (CorrectionLaw, VibratoPassThroughFollowsThePitchSpeed)
{
    struct Case
    {
        float natVibrato;
        float centsPerSecond;
        float shareCorrected; // of the smoothed correction
    };
    const Case table[] = {
        { 1.0f, 900.0f, 0.0f }, { 1.0f, 610.0f, 0.0f }, { 1.0f, 300.0f, 0.5f }, { 1.0f, 150.0f, 0.75f },
        { 0.5f, 900.0f, 0.5f }, { 0.0f, 900.0f, 1.0f }, { 1.0f, 0.0f, 1.0f },
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE (testing::Message() << "nat_vibrato " << c.natVibrato << " at " << c.centsPerSecond << " cents/s");
        CorrectionLaw law;
        const double first = 62.0 - 0.2;
        law.correct (hzOf (first), kDt, kCMajor, settings (0.0f, 1.0f, 0.0f, c.natVibrato));
        const auto step = law.correct (hzOf (first + c.centsPerSecond * kDt / 100.0), kDt, kCMajor,
                                       settings (0.0f, 1.0f, 0.0f, c.natVibrato));
        EXPECT_GT (std::abs (law.appliedCents), 10.0f);
        EXPECT_NEAR (step.cents, law.appliedCents * c.shareCorrected, 0.02f);
    }

    // After a chunk without correction there is no earlier pitch to measure
    // against: the next corrected chunk is corrected in full, however far it jumped.
    CorrectionLaw law;
    law.correct (hzOf (62.0 - 0.2), kDt, kCMajor, settings (0.0f, 1.0f, 0.0f, 1.0f));
    law.relax (kDt);
    const auto step = law.correct (hzOf (67.0 - 0.3), kDt, kCMajor, settings (0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ (step.cents, law.appliedCents);
}

TEST (CorrectionLaw, WithoutCorrectionItRelaxesWithEightyMilliseconds)
{
    CorrectionLaw law;
    for (int chunk = 0; chunk < 10; ++chunk)
        law.correct (hzOf (62.0 - 0.4), kDt, kCMajor, settings (0.0f));
    const float applied = law.appliedCents;

    const auto step = law.relax (kDt);
    EXPECT_EQ (step.cents, 0.0f);
    EXPECT_EQ (step.ratio, 1.0f);
    EXPECT_EQ (step.inputNote, -1.0f);
    EXPECT_EQ (step.outputNote, -1.0f);
    EXPECT_NEAR (law.appliedCents, applied * 0.08f / (0.08f + kDt), 1e-4f);
    EXPECT_FALSE (law.hasPreviousCents);

    // A correction that resumes starts from the partly relaxed value.
    const auto resumed = law.correct (hzOf (62.0 - 0.4), kDt, kCMajor, settings (1.0f));
    EXPECT_GT (resumed.cents, 30.0f);

    // An empty chunk (dt 0) moves nothing.
    const float before = law.appliedCents;
    law.relax (0.0f);
    EXPECT_EQ (law.appliedCents, before);
}

// Preparation starts afresh. A previous-pitch flag left set would measure the
// first pitch after preparation against 0 cents (440 Hz): a jump of hundreds
// of cents that passes the whole first chunk through uncorrected.
TEST (CorrectionLaw, ResetForgetsThePreviousPitch)
{
    const auto withVibrato = settings (0.0f, 1.0f, 0.0f, 1.0f);
    CorrectionLaw law;
    for (int chunk = 0; chunk < 5; ++chunk)
        law.correct (hzOf (62.0 - 0.4), kDt, kCMajor, withVibrato);
    law.reset();
    EXPECT_EQ (law.appliedCents, 0.0f);
    EXPECT_EQ (law.noteRefHz, 440.0f);
    EXPECT_EQ (law.noteHeldChunks, 0);
    EXPECT_FALSE (law.hasPreviousCents);

    const auto step = law.correct (hzOf (62.0 - 0.4), kDt, kCMajor, withVibrato);
    EXPECT_NEAR (step.cents, 40.0f * kDt / (0.001f + kDt), 0.05f);
}

// A correction state that is no number would stay so forever (every later
// step adds to it); it starts again from no correction instead.
TEST (CorrectionLaw, ANonFiniteStateIsResetNotKept)
{
    const float flatD = hzOf (62.0 - 0.4);

    CorrectionLaw poisoned;
    poisoned.appliedCents = std::nanf ("");
    auto step = poisoned.correct (flatD, kDt, kCMajor, settings (0.0f));
    EXPECT_TRUE (std::isfinite (step.cents));
    EXPECT_TRUE (std::isfinite (step.ratio));
    for (int chunk = 0; chunk < 5; ++chunk)
        step = poisoned.correct (flatD, kDt, kCMajor, settings (0.0f));
    EXPECT_NEAR (step.cents, 40.0f, 0.05f);

    CorrectionLaw overflowing;
    step = overflowing.correct (flatD, kDt, kCMajor, settings (0.0f, 3.0e38f));
    EXPECT_TRUE (std::isfinite (overflowing.appliedCents));
    EXPECT_TRUE (std::isfinite (step.ratio));
    EXPECT_TRUE (std::isfinite (step.outputNote));

    CorrectionLaw relaxing;
    relaxing.appliedCents = std::numeric_limits<float>::infinity();
    relaxing.relax (kDt);
    EXPECT_EQ (relaxing.appliedCents, 0.0f);
}
