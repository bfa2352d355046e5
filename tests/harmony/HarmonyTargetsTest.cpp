// The note rules as a listener would state them: over a sung note, a chord
// and the allowed scale, which note each interval choice sings, and which
// note the corrected lead moves to.
#include <gtest/gtest.h>

#include <initializer_list>

#include "HarmonyTargets.h"

namespace
{
using namespace HarmonyTargets;

int maskOf (std::initializer_list<int> pitchClasses)
{
    int mask = 0;
    for (int pc : pitchClasses)
        mask |= 1 << pc;
    return mask;
}

const int kCMajor = maskOf ({ 0, 2, 4, 5, 7, 9, 11 });
const int kCTriad = maskOf ({ 0, 4, 7 });
const int kAll = 0xFFF;
} // namespace

TEST (HarmonyTargets, HarmonyNoteTable)
{
    struct Case
    {
        const char* what;
        int sung, interval, chord, allowed, expected;
    };
    const Case table[] = {
        // Scale only: the first candidate in the scale.
        { "E4 in C major, close above: +3 G4", 64, CloseAbove, 0, kCMajor, 67 },
        { "E4 in C major, wide above: +9 C#5 is out, +8 C5", 64, WideAbove, 0, kCMajor, 72 },
        { "E4 in C major, close below: -3 C#4 is out, -4 C4", 64, CloseBelow, 0, kCMajor, 60 },
        { "E4 in C major, wide below: -9 G3", 64, WideBelow, 0, kCMajor, 55 },
        { "C4 in C major, close above: +3 D#4 out, +4 E4", 60, CloseAbove, 0, kCMajor, 64 },
        { "D4 in C major, close above: +3 F4", 62, CloseAbove, 0, kCMajor, 65 },
        { "B3 in C major, close below: -3 G#3 out, -4 G3", 59, CloseBelow, 0, kCMajor, 55 },
        // On a chord tone the chord wins.
        { "E4 over C triad, close above: G4", 64, CloseAbove, kCTriad, kCMajor, 67 },
        { "E4 over C triad, wide above: C5", 64, WideAbove, kCTriad, kCMajor, 72 },
        { "E4 over C triad, close below: C4", 64, CloseBelow, kCTriad, kCMajor, 60 },
        { "E4 over C triad, wide below: G3", 64, WideBelow, kCTriad, kCMajor, 55 },
        { "G4 over C triad, close above: +5 C5", 67, CloseAbove, kCTriad, kCMajor, 72 },
        { "C4 over C triad, close above: +4 E4", 60, CloseAbove, kCTriad, kCMajor, 64 },
        { "C4 over C triad, wide below: -8 E3", 60, WideBelow, kCTriad, kCMajor, 52 },
        // Off a chord tone the scale rule applies.
        { "F4 over C triad: +3 G#4 out of scale, +4 A4", 65, CloseAbove, kCTriad, kCMajor, 69 },
        { "D4 over C triad, close above: F4 (scale)", 62, CloseAbove, kCTriad, kCMajor, 65 },
        // On a chord tone with no chord tone among the candidates: the scale.
        { "C4 over C-E dyad, wide above: scale A4", 60, WideAbove, maskOf ({ 0, 4 }), kCMajor, 69 },
        // Chromatic: the first candidate.
        { "chromatic close above", 61, CloseAbove, 0, kAll, 64 },
        { "chromatic wide above", 61, WideAbove, 0, kAll, 70 },
        { "chromatic close below", 61, CloseBelow, 0, kAll, 58 },
        { "chromatic wide below", 61, WideBelow, 0, kAll, 52 },
        // Nothing allowed: only chord tones, and only on a chord tone.
        { "empty set, no chord", 64, CloseAbove, 0, 0, -1 },
        { "empty set, on a chord tone", 64, CloseAbove, kCTriad, 0, 67 },
        { "empty set, off the chord", 65, CloseAbove, kCTriad, 0, -1 },
        // Range edges and off.
        { "low edge: -9, -8 below note 0, -7 qualifies", 7, WideBelow, 0, kAll, 0 },
        { "low edge: every candidate below 0", 2, WideBelow, 0, kAll, -1 },
        { "high edge: above 127", 125, CloseAbove, 0, kAll, -1 },
        { "off", 64, Off, 0, kAll, -1 },
        { "choice out of range", 64, 7, 0, kAll, -1 },
        { "no reference", -1, CloseAbove, 0, kAll, -1 },
    };
    for (const auto& c : table)
        EXPECT_EQ (harmonyNote (c.sung, c.interval, c.chord, c.allowed), c.expected) << c.what;
}

TEST (HarmonyTargets, CorrectedLeadNoteTable)
{
    struct Case
    {
        const char* what;
        float sung;
        int allowed, expected;
    };
    const Case table[] = {
        { "61.5 in C major: D4 (0.5 away) before C4", 61.5f, kCMajor, 62 },
        { "60.5 chromatic: tie goes to the lower note", 60.5f, kAll, 60 },
        { "61.2 chromatic: nearest", 61.2f, kAll, 61 },
        { "61.4 in C major: C#4 is out, D4 is 0.6 away, C4 1.4", 61.4f, kCMajor, 62 },
        { "61.0 in C major: C4 and D4 tie, lower wins", 61.0f, kCMajor, 60 },
        { "66.0 in C major: F4 and G4 tie, F4", 66.0f, kCMajor, 65 },
        { "empty set: rounded, halves away from zero", 60.5f, 0, 61 },
        { "only A allowed, from C4: A3 (3 below) before A4 (9 above is out of reach)", 60.0f, maskOf ({ 9 }), 57 },
        { "range edge cuts the only allowed note off", 0.0f, maskOf ({ 7 }), 0 },
    };
    for (const auto& c : table)
        EXPECT_EQ (correctedLeadNote (c.sung, c.allowed), c.expected) << c.what;
}

TEST (HarmonyTargets, NotesAndFrequencies)
{
    EXPECT_FLOAT_EQ (noteOf (440.0f), 69.0f);
    EXPECT_NEAR (hzOf (60.0f), 261.6256f, 1e-3f);
    EXPECT_EQ (roundHalfAway (noteOf (hzOf (62.0f))), 62);
    EXPECT_EQ (roundHalfAway (2.5f), 3);
    EXPECT_EQ (roundHalfAway (-2.5f), -3);
}
