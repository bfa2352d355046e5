#pragma once

#include <array>

/** A MIDI note number's pitch class, 0 (C) to 11, for any int: negative
    numbers wrap too, so the result is always a safe index into 12 entries. */
inline int pitchClassOf (int note) noexcept
{
    return ((note % 12) + 12) % 12;
}

/** A set of pitch classes (one flag per class, index 0 = C) as a 12-bit
    mask, bit 0 = C: the form the processors publish and compare. */
inline int pitchClassMask (const bool* set) noexcept
{
    int mask = 0;
    for (int pc = 0; pc < 12; ++pc)
        if (set[pc])
            mask |= 1 << pc;
    return mask;
}

inline int pitchClassMask (const std::array<bool, 12>& set) noexcept { return pitchClassMask (set.data()); }
