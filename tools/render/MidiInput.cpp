#include "MidiInput.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <numeric>

#include "InputFile.h"

namespace
{
/** Appends a channel message at the end of `buffer`, in the layout
    MidiBuffer keeps its events in (sample position as int32, size as
    uint16, then the bytes). MidiBuffer::addEvent finds an event's place by
    walking the whole buffer, so k events in one block cost k * k / 2 steps;
    events handed out in order belong at the end. */
void appendRaw (juce::MidiBuffer& buffer, const juce::MidiMessage& m, int sample)
{
    const auto size = (juce::uint16) m.getRawDataSize();
    juce::uint8 header[sizeof (juce::int32) + sizeof (juce::uint16)];
    juce::writeUnaligned<juce::int32> (header, sample);
    juce::writeUnaligned<juce::uint16> (header + sizeof (juce::int32), size);
    buffer.data.addArray (static_cast<const juce::uint8*> (header), (int) sizeof (header));
    buffer.data.addArray (m.getRawData(), (int) size);
}

/** JUCE calls that layout internal: it is checked against addEvent once,
    and where it differs, every event goes through addEvent. */
bool rawLayoutMatches()
{
    static const bool matches = [] {
        const juce::MidiMessage a = juce::MidiMessage::noteOn (3, 64, (juce::uint8) 100);
        const juce::MidiMessage b = juce::MidiMessage::controllerEvent (16, 7, 99);
        juce::MidiBuffer added, appended;
        added.addEvent (a, 5);
        added.addEvent (b, 70000);
        appendRaw (appended, a, 5);
        appendRaw (appended, b, 70000);
        return added.data == appended.data;
    }();
    return matches;
}

bool isChannelMessage (const juce::MidiMessage& m)
{
    const int status = *m.getRawData();
    return status >= 0x80 && status < 0xf0 && m.getRawDataSize() == juce::MidiMessage::getMessageLengthFromFirstByte ((juce::uint8) status);
}

/** A note-on of a note already sounding on its channel first ends it, with
    a note-off at the same time, as JUCE's updateMatchedPairs does when it
    reads a file (in one pass here rather than a search per note). The
    note-offs are kept in `made`. */
void endRepeatedNotes (std::vector<const juce::MidiMessage*>& track, std::deque<juce::MidiMessage>& made)
{
    std::array<bool, 16 * 128> sounding {};
    std::vector<const juce::MidiMessage*> out;
    out.reserve (track.size());
    size_t repeats = 0;
    for (const auto* m : track)
        if (m->isNoteOn() && sounding[(size_t) (m->getChannel() - 1) * 128 + (size_t) m->getNoteNumber()])
            ++repeats;
        else if (m->isNoteOn())
            sounding[(size_t) (m->getChannel() - 1) * 128 + (size_t) m->getNoteNumber()] = true;
        else if (m->isNoteOff())
            sounding[(size_t) (m->getChannel() - 1) * 128 + (size_t) m->getNoteNumber()] = false;
    if (repeats == 0)
        return;

    sounding.fill (false);
    for (const auto* m : track)
    {
        if (m->isNoteOn() || m->isNoteOff())
        {
            auto& on = sounding[(size_t) (m->getChannel() - 1) * 128 + (size_t) m->getNoteNumber()];
            if (m->isNoteOn() && on)
            {
                made.push_back (juce::MidiMessage::noteOff (m->getChannel(), m->getNoteNumber()));
                made.back().setTimeStamp (m->getTimeStamp());
                out.push_back (&made.back());
            }
            on = m->isNoteOn();
        }
        out.push_back (m);
    }
    track.swap (out);
}
} // namespace

juce::String MidiInput::read (const juce::File& file, double rate, juce::int64 length)
{
    events.clear();
    next = 0;
    const auto fail = [&] (const juce::String& why) { return file.getFullPathName() + ": " + why; };
    InputFile input;
    if (auto why = input.open (file); why.isNotEmpty())
        return fail (why);
    // At most what JUCE's reader takes from a stream.
    constexpr juce::int64 kMaxBytes = 200 * 1024 * 1024;
    juce::MemoryBlock bytes ((size_t) std::min (input.size(), kMaxBytes));
    const auto got = input.readAt (0, bytes.getData(), (juce::int64) bytes.getSize());
    if (got < 0)
        return fail ("cannot read it (" + juce::String (std::strerror (errno)) + ")");
    juce::MemoryInputStream stream (bytes.getData(), (size_t) got, false);
    juce::MidiFile midi;
    if (! midi.readFrom (stream, false))
        return fail ("not a standard MIDI file");
    const int timeFormat = midi.getTimeFormat();
    if (timeFormat == 0 || (timeFormat < 0 && (timeFormat & 0xff) == 0))
        return fail ("its time division is 0");

    // Every track's events in file order (meta events aside), and the events
    // JUCE's own conversion walks: tempo changes, then time signatures, in
    // time order. Time signatures change no tempo, but they split the sum the
    // same way JUCE does, so the sample positions come out as they always did.
    std::vector<const juce::MidiMessage*> all, tempoMap, signatures;
    std::deque<juce::MidiMessage> made; // note-offs made for repeated notes; a deque keeps them in place
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        std::vector<const juce::MidiMessage*> track;
        for (const auto* e : *midi.getTrack (t))
        {
            const auto& m = e->message;
            if (m.isTempoMetaEvent())
                tempoMap.push_back (&m);
            else if (m.isTimeSignatureMetaEvent())
                signatures.push_back (&m);
            if (! m.isMetaEvent())
                track.push_back (&m);
        }
        endRepeatedNotes (track, made);
        all.insert (all.end(), track.begin(), track.end());
    }
    tempoMap.insert (tempoMap.end(), signatures.begin(), signatures.end());
    const auto earlier = [] (const juce::MidiMessage* a, const juce::MidiMessage* b) { return a->getTimeStamp() < b->getTimeStamp(); };
    std::stable_sort (tempoMap.begin(), tempoMap.end(), earlier);

    // Ticks to seconds in one walk through the events in time order, the tempo
    // map's position carried along.
    std::vector<size_t> inTime (all.size());
    std::iota (inTime.begin(), inTime.end(), (size_t) 0);
    std::stable_sort (inTime.begin(), inTime.end(), [&] (size_t a, size_t b) { return earlier (all[a], all[b]); });
    std::vector<double> seconds (all.size());
    const double tickLength = timeFormat > 0 ? 1.0 / (timeFormat & 0x7fff) : 0.0;
    double secondsPerTick = 0.5 * tickLength, secondsSoFar = 0.0, lastTick = 0.0;
    size_t tempo = 0;
    for (size_t i : inTime)
    {
        const double tick = all[i]->getTimeStamp();
        if (timeFormat < 0)
        {
            seconds[i] = tick / (-(timeFormat >> 8) * (timeFormat & 0xff));
            continue;
        }
        for (; tempo < tempoMap.size() && tempoMap[tempo]->getTimeStamp() < tick; ++tempo)
        {
            secondsSoFar += (tempoMap[tempo]->getTimeStamp() - lastTick) * secondsPerTick;
            lastTick = tempoMap[tempo]->getTimeStamp();
            if (tempoMap[tempo]->isTempoMetaEvent())
                secondsPerTick = tickLength * tempoMap[tempo]->getTempoSecondsPerQuarterNote();
        }
        seconds[i] = secondsSoFar + (tick - lastTick) * secondsPerTick;
    }

    events.reserve (all.size());
    for (size_t i = 0; i < all.size(); ++i)
    {
        const double at = std::round (seconds[i] * rate); // halves away from zero, as lround
        if (at >= 0.0 && at < (double) length)
            events.push_back ({ (juce::int64) at, *all[i] });
    }
    std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.sample < b.sample; });
    return {};
}

void MidiInput::fill (juce::MidiBuffer& block, int start, int n)
{
    block.clear();
    while (next < events.size() && events[next].sample < start)
        ++next;
    const bool raw = rawLayoutMatches();
    for (; next < events.size() && events[next].sample < (juce::int64) start + n; ++next)
    {
        const auto& e = events[next];
        if (raw && isChannelMessage (e.message))
            appendRaw (block, e.message, (int) (e.sample - start));
        else
            block.addEvent (e.message, (int) (e.sample - start));
    }
}
