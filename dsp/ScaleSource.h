#pragma once

#include <array>

#include <juce_core/juce_core.h>

/** The scale types both products offer, and the pitch classes of a root and a
    scale type. Pitch classes count from C = 0 (MIDI note number mod 12). The
    index of a scale in the table is the value of the "scale_type" parameter. */
namespace ScaleSource
{
/** The 13 scale names in table order, as the "scale_type" choices show them. */
juce::StringArray scaleTypeNames();

/** One flag per pitch class, true for the notes of `type` built on `root`.
    The root is taken modulo 12 (negative roots wrap upwards); a type outside
    the table gives an empty set. */
std::array<bool, 12> buildPreset (int root, int type);
} // namespace ScaleSource
