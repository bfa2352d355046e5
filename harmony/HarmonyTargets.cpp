/*
 * Implements the header's note rules as pure functions over 12-bit pitch-class masks and MIDI note
 * numbers.
 */
#include "HarmonyTargets.h"

#include <cmath>

#include "PitchClass.h"
#include "ScaleSource.h"

namespace HarmonyTargets
{
int modeNotes (int mode, int rootNote, int scaleType, int customNotes) noexcept
{
    switch (mode)
    {
        case 3: return 0xFFF;
        case 2: return customNotes & 0xFFF;
        // Modes 0 and 1, and any other value, use the preset root and scale.
        default: return pitchClassMask (ScaleSource::buildPreset (rootNote, scaleType));
    }
}

int roundHalfAway (float x) noexcept
{
    return (int) std::lround (x);
}

float noteOf (float hz) noexcept
{
    return 12.0f * std::log2 (hz / 440.0f) + 69.0f;
}

float hzOf (float note) noexcept
{
    return 440.0f * std::exp2 ((note - 69.0f) / 12.0f);
}

int harmonyNote (int reference, int interval, int chord, int allowed) noexcept
{
    if (reference < 0 || interval < 0 || interval > 3)
        return -1;

    // Tries the interval's three offsets in row order and returns the first in-range note whose
    // pitch class is in mask; e.g. reference 60, CloseAbove, C major: 63 fails, 64 (E) qualifies.
    const auto firstIn = [&] (int mask) {
        for (int offset : kHarmonyCandidates[interval])
        {
            const int note = reference + offset;
            if (note >= 0 && note <= 127 && contains (mask, pitchClassOf (note)))
                return note;
        }
        return -1;
    };

    // On a chord tone the voice stays inside the chord where it can.
    if (chord != 0 && contains (chord, pitchClassOf (reference)))
        if (const int note = firstIn (chord); note >= 0)
            return note;
    return firstIn (allowed);
}

int correctedLeadNote (float sung, int allowed) noexcept
{
    const int rounded = roundHalfAway (sung);
    if ((allowed & 0xFFF) == 0)
        return rounded;

    int best = rounded;
    float bestDistance = -1.0f;
    // Scans rounded - 6 up to rounded + 6 with a strict <, so the lower of two equally near notes
    // wins; sung 60.6 in C major: rounded 61 is out, and 60 (0.6 away) beats 62 (1.4 away).
    for (int note = rounded - 6; note <= rounded + 6; ++note)
    {
        if (note < 0 || note > 127 || ! contains (allowed, pitchClassOf (note)))
            continue;
        const float distance = std::abs ((float) note - sung);
        if (bestDistance < 0.0f || distance < bestDistance)
        {
            best = note;
            bestDistance = distance;
        }
    }
    return best;
}
} // namespace HarmonyTargets
