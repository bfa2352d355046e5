#pragma once

/** A MIDI note number's pitch class, 0 (C) to 11, for any int: negative
    numbers wrap too, so the result is always a safe index into 12 entries. */
inline int pitchClassOf (int note) noexcept
{
    return ((note % 12) + 12) % 12;
}
