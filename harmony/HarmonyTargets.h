#pragma once

/** The note rules of the harmony plug-in: which note each harmony voice sings
    above or below the lead, and which note the corrected lead is moved to.
    Pure functions of their arguments, so that every rule can be checked over a
    table of cases.

    Pitch-class sets are 12-bit masks, bit 0 = C (MIDI note number mod 12).
    Notes are MIDI note numbers (69 = A4 = 440 Hz). */
namespace HarmonyTargets
{
/** Interval choices of "voice1_interval" .. "voice4_interval"; 4 is "Off". */
enum Interval : int
{
    CloseAbove = 0,
    WideAbove = 1,
    CloseBelow = 2,
    WideBelow = 3,
    Off = 4
};

/** Semitone offsets from the lead's note, tried in this order, one row per
    interval choice (Off has no row): a third, else the other third, else a
    fourth; or a sixth, else the other sixth, else a fifth. */
constexpr int kHarmonyCandidates[4][3] = {
    { +3, +4, +5 },
    { +9, +8, +7 },
    { -3, -4, -5 },
    { -9, -8, -7 },
};

constexpr bool contains (int mask, int pitchClass) noexcept { return ((mask >> pitchClass) & 1) != 0; }

/** The note a harmony voice sings over the lead's note `reference`: when the
    lead is on a tone of `chord`, the first candidate that is a chord tone,
    else the first that is in `allowed`; otherwise the first candidate in
    `allowed`. Candidates outside 0..127 never qualify. -1 when nothing
    qualifies, for "Off" (or any choice outside 0..3) and for a negative
    reference. */
int harmonyNote (int reference, int interval, int chord, int allowed) noexcept;

/** The pitch classes a "mode" allows from its parameters alone: every note
    for "Chromatic" (3), the custom notes for "Custom" (2), the root and scale
    for "Scale Preset" (1) and for "MIDI Scale" (0) while no key is known. */
int modeNotes (int mode, int rootNote, int scaleType, int customNotes) noexcept;

/** The note the corrected lead is moved to for the sung (fractional) note
    `sung`: the allowed note nearest to it within six semitones of its rounded
    value, the lower one on a tie; the rounded value itself when `allowed` is
    empty or the MIDI range cuts every allowed note off. Rounding is to the
    nearest integer, halves away from zero. */
int correctedLeadNote (float sung, int allowed) noexcept;

/** Nearest integer, halves away from zero; what the note rules round with. */
int roundHalfAway (float x) noexcept;

/** Fractional MIDI note of a frequency (12 log2 (hz / 440) + 69), and back. */
float noteOf (float hz) noexcept;
float hzOf (float note) noexcept;
} // namespace HarmonyTargets
