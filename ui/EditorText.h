#pragma once

#include <juce_core/juce_core.h>

/** Texts both editors show in the same form: the header's version line, the
    status line naming the engine in use and its delay, note and key names.
    Pure functions; any thread. */
namespace EditorText
{
/** A text written in the source as UTF-8. Some hold "·" or "—", and a plain
    char pointer would make JUCE read every byte as a character of its own. */
inline juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

/** "v0.9.4", then " · " and the modification time of the code file that is
    running (the plug-in's own binary inside its bundle, or the application),
    as "%d %b %H:%M" in local time, when that time is known. */
juce::String versionText();

/** The same for a given modification time; a time at or before the epoch
    counts as unknown. */
juce::String versionText (juce::Time modified);

/** The status line's name of a ShiftEngineType slot: 1 "Signalsmith",
    2 "Live", 3 "Studio", anything else "?". */
juce::String engineDisplayName (int slot);

/** "running Live · 31 ms": the engine of the slot and the latency in whole
    milliseconds; "--" while the processor has no sample rate. */
juce::String statusText (double sampleRate, int latencySamples, int engineSlot);

/** The MIDI note nearest to a frequency (69 = 440 Hz; halves away from
    zero), clamped to 0..127. */
int noteNumberOf (float hz);

/** A pitch class's sharp name ("C", "C#", ... "B"); empty outside 0..11. */
juce::String pitchClassName (int pitchClass);

/** A MIDI note's sharp name with its octave: 60 is "C4", 0 "C-1". */
juce::String noteName (int note);

/** A key tracker's packed key (root pitch class in the low four bits, 0x100
    when major) as "C major" or "A minor". */
juce::String keyName (int packedKey);
} // namespace EditorText
