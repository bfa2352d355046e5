// Scale table and pitch-class sets: the "scale_type" choices, the scale-preset
// modes and the key read-out all depend on these being exact.
#include <gtest/gtest.h>

#include <climits>

#include "PitchClass.h"
#include "ScaleSource.h"

namespace
{
// Pitch classes as a 12-bit mask, bit 0 = C.
int maskOf (const std::array<bool, 12>& set) { return pitchClassMask (set); }

// Builds a 12-bit mask with one bit per listed pitch class; a repeated class sets the same bit
// again, so {0, 0, 4} gives 0x011.
int maskOfNotes (std::initializer_list<int> pitchClasses)
{
    int mask = 0;
    for (int pc : pitchClasses)
        mask |= 1 << pc;
    return mask;
}

int transposed (int mask, int semitones)
{
    // Rotates the mask up by semitones within the octave: a bit pushed past bit 11 comes back at
    // the bottom, so B (bit 11) moved by 1 becomes C (bit 0); semitones must stay within 0..12 so
    // neither shift count is negative.
    return ((mask << semitones) | (mask >> (12 - semitones))) & 0xFFF;
}
} // namespace

TEST (ScaleSource, EveryTypeHasItsNameAndItsNotesOnEveryRoot)
{
    struct Case
    {
        const char* name;
        std::initializer_list<int> onC;
    };
    const Case table[] = {
        { "Major",          { 0, 2, 4, 5, 7, 9, 11 } },
        { "Natural Minor",  { 0, 2, 3, 5, 7, 8, 10 } },
        { "Harmonic Minor", { 0, 2, 3, 5, 7, 8, 11 } },
        { "Pentatonic Maj", { 0, 2, 4, 7, 9 } },
        { "Pentatonic Min", { 0, 3, 5, 7, 10 } },
        { "Blues",          { 0, 3, 5, 6, 7, 10 } },
        { "Dorian",         { 0, 2, 3, 5, 7, 9, 10 } },
        { "Mixolydian",     { 0, 2, 4, 5, 7, 9, 10 } },
        { "Lydian",         { 0, 2, 4, 6, 7, 9, 11 } },
        { "Phrygian",       { 0, 1, 3, 5, 7, 8, 10 } },
        { "Locrian",        { 0, 1, 3, 5, 6, 8, 10 } },
        { "Whole Tone",     { 0, 2, 4, 6, 8, 10 } },
        { "Diminished",     { 0, 2, 3, 5, 6, 8, 9, 11 } },
    };

    const auto names = ScaleSource::scaleTypeNames();
    // A scale type added without a row in the table fails here before any notes are compared.
    ASSERT_EQ (names.size(), (int) std::size (table));

    // The loop index doubles as the type number, so the table rows must follow the order of the
    // names.
    for (int type = 0; type < (int) std::size (table); ++type)
    {
        SCOPED_TRACE (table[type].name);
        EXPECT_EQ (names[type], juce::String (table[type].name));

        const int onC = maskOfNotes (table[type].onC);
        for (int root = 0; root < 12; ++root)
        {
            const int mask = maskOf (ScaleSource::buildPreset (root, type));
            // Every root must give the C pattern rotated by that root, e.g. Major on root 2 is {2,
            // 4, 6, 7, 9, 11, 1}.
            EXPECT_EQ (mask, transposed (onC, root)) << "root " << root;
            // Also checks that the root itself sounds, which the rotation alone would not catch if
            // the pattern lacked bit 0.
            EXPECT_TRUE ((mask >> root) & 1) << "root " << root;
        }
    }
}

TEST (ScaleSource, RootsWrapIntoTheOctaveAndUnknownTypesAreEmpty)
{
    const int cMajor = maskOfNotes ({ 0, 2, 4, 5, 7, 9, 11 });
    struct Case
    {
        int root, type, expected;
    };
    // Roots outside 0..11 wrap into the octave (-3 to 9, 14 to 2, 25 to 1), and any type outside
    // the table yields an empty mask.
    const Case table[] = {
        { 9, 1, cMajor },                                     // A natural minor
        { -3, 0, maskOfNotes ({ 9, 11, 1, 2, 4, 6, 8 }) },    // A major
        { 14, 4, maskOfNotes ({ 2, 5, 7, 9, 0 }) },           // D minor pentatonic
        { -12, 0, cMajor },
        { 24, 0, cMajor },
        { -1, 0, maskOfNotes ({ 11, 1, 3, 4, 6, 8, 10 }) },   // B major
        { 25, 0, maskOfNotes ({ 1, 3, 5, 6, 8, 10, 0 }) },    // C# major
        { INT_MIN, 0, transposed (cMajor, 4) },               // INT_MIN mod 12 = -8 -> E
        { 0, 13, 0 },
        { 0, -1, 0 },
        { 5, 100, 0 },
        { 0, INT_MIN, 0 },
        { 0, INT_MAX, 0 },
    };
    for (const auto& c : table)
        EXPECT_EQ (maskOf (ScaleSource::buildPreset (c.root, c.type)), c.expected)
            << "root " << c.root << ", type " << c.type;
}
