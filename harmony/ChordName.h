#pragma once

#include <juce_core/juce_core.h>

#include "EditorText.h"

/** Names the chord of a 12-bit pitch-class mask (bit 0 = C) for the harmony
    editor's chord read-out: the root and template that best explain the
    notes, scoring 3 per template note present, -2 per note outside the
    template and -4 per template note missing. Earlier roots, then earlier
    templates, win ties. */
namespace ChordName
{
struct Template
{
    const char* suffix;
    int intervals[6]; // semitones above the root, ending at the first -1
};

inline constexpr Template kTemplates[] {
    { "", { 0, 4, 7, -1 } },
    { "m", { 0, 3, 7, -1 } },
    { "7", { 0, 4, 7, 10, -1 } },
    { "maj7", { 0, 4, 7, 11, -1 } },
    { "m7", { 0, 3, 7, 10, -1 } },
    { "6", { 0, 4, 7, 9, -1 } },
    { "m6", { 0, 3, 7, 9, -1 } },
    { "sus4", { 0, 5, 7, -1 } },
    { "sus2", { 0, 2, 7, -1 } },
    { "dim", { 0, 3, 6, -1 } },
    { "aug", { 0, 4, 8, -1 } },
    { "m7b5", { 0, 3, 6, 10, -1 } },
    { "dim7", { 0, 3, 6, 9, -1 } },
    { "5", { 0, 7, -1 } },
};

/** "C", "Am", "F#m7b5", ...; empty when fewer than two notes are set or no
    template scores at least 4. Bits above 11 are ignored. */
inline juce::String fromMask (int mask)
{
    const auto has = [mask] (int pitchClass) { return (mask >> (pitchClass % 12) & 1) != 0; };

    int count = 0;
    for (int pc = 0; pc < 12; ++pc)
        count += has (pc) ? 1 : 0;
    if (count < 2)
        return {};

    int best = -1000, bestRoot = -1;
    const Template* bestTemplate = nullptr;
    for (int root = 0; root < 12; ++root)
    {
        if (! has (root))
            continue;
        for (const auto& t : kTemplates)
        {
            int size = 0, matched = 0;
            for (; size < 6 && t.intervals[size] >= 0; ++size)
                matched += has (root + t.intervals[size]) ? 1 : 0;
            const int score = 3 * matched + 2 * (matched - count) + 4 * (matched - size);
            if (score > best)
            {
                best = score;
                bestRoot = root;
                bestTemplate = &t;
            }
        }
    }
    if (bestRoot < 0 || bestTemplate == nullptr || best < 4)
        return {};
    return EditorText::pitchClassName (bestRoot) + bestTemplate->suffix;
}
} // namespace ChordName
