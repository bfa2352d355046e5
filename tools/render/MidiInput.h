#pragma once

#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

/** A MIDI file's events at sample positions, handed out block by block, in
    time linear in the number of events: JUCE's own conversion of ticks to
    seconds walks every tempo event for every event, and MidiBuffer::addEvent
    walks the whole buffer for every event it adds, so a file of 82,000 notes
    took most of a minute through them. */
class MidiInput
{
public:
    /** Reads a standard MIDI file (a regular file only, as InputFile takes
        it) and places its events (all tracks, meta events left out) at
        round (seconds x rate) samples, dropping those at or after `length`.
        Events at the same sample keep the order of their tracks and, within
        a track, of the file. Returns an empty string, or a one-line reason
        the file cannot be used. */
    juce::String read (const juce::File& file, double rate, juce::int64 length);

    /** Replaces `block` with the events in [start, start + n), moved to the
        block's start. Blocks must be asked for in order. */
    void fill (juce::MidiBuffer& block, int start, int n);

    size_t size() const noexcept { return events.size(); }

private:
    struct Event
    {
        juce::int64 sample;
        juce::MidiMessage message;
    };

    std::vector<Event> events;
    size_t next = 0;
};
