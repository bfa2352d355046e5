/*
 * Keeps a fixed table of scale interval patterns and turns a root and a table index into twelve
 * pitch-class flags. scaleTypeNames lists the names in table order, so an index chosen from that
 * list selects the same row that buildPreset reads.
 */
#include "ScaleSource.h"

#include "PitchClass.h"

namespace ScaleSource
{
namespace
{
struct Scale
{
    const char* name;
    int intervals[14]; // semitones above the root, ascending, ended by -1
};

constexpr Scale kScales[] = {
    { "Major",          { 0, 2, 4, 5, 7, 9, 11, -1 } },
    { "Natural Minor",  { 0, 2, 3, 5, 7, 8, 10, -1 } },
    { "Harmonic Minor", { 0, 2, 3, 5, 7, 8, 11, -1 } },
    { "Pentatonic Maj", { 0, 2, 4, 7, 9, -1 } },
    { "Pentatonic Min", { 0, 3, 5, 7, 10, -1 } },
    { "Blues",          { 0, 3, 5, 6, 7, 10, -1 } },
    { "Dorian",         { 0, 2, 3, 5, 7, 9, 10, -1 } },
    { "Mixolydian",     { 0, 2, 4, 5, 7, 9, 10, -1 } },
    { "Lydian",         { 0, 2, 4, 6, 7, 9, 11, -1 } },
    { "Phrygian",       { 0, 1, 3, 5, 7, 8, 10, -1 } },
    { "Locrian",        { 0, 1, 3, 5, 6, 8, 10, -1 } },
    { "Whole Tone",     { 0, 2, 4, 6, 8, 10, -1 } },
    { "Diminished",     { 0, 2, 3, 5, 6, 8, 9, 11, -1 } },
};

constexpr unsigned kNumScales = (unsigned) std::size (kScales);
} // namespace

juce::StringArray scaleTypeNames()
{
    juce::StringArray names;
    for (const auto& scale : kScales)
        names.add (scale.name);
    return names;
}

std::array<bool, 12> buildPreset (int root, int type)
{
    std::array<bool, 12> pitchClasses {};

    // Taken as unsigned, every negative type is out of range as well.
    if (static_cast<unsigned> (type) >= kNumScales)
        return pitchClasses;

    const int r = pitchClassOf (root);

    for (const int interval : kScales[type].intervals)
    {
        // The -1 ends each row, and the array cells after it are zero-filled, so without the break
        // the root would be marked again.
        if (interval < 0)
            break;
        // The header has r in 0..11, so with r = 9 (A) and interval 4, (9 + 4) % 12 = 1 marks C
        // sharp.
        pitchClasses[(size_t) ((r + interval) % 12)] = true;
    }
    return pitchClasses;
}
} // namespace ScaleSource
