// The render tool places a MIDI file's events at sample positions in time
// linear in their number. The blocks it hands the processor must hold
// exactly what JUCE's own (quadratic) way gave: its tick-to-seconds
// conversion through every tempo and time-signature event, the note-offs it
// adds before a repeated note-on, the order of tracks at equal positions.
// (How long 82,000 notes take is measured by hand, not here; see the README.)
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "MidiInput.h"

namespace
{
constexpr double kRate = 48000.0;

/** Tracks with tempo changes and time signatures in the first, notes on
    three channels with repeated notes, controllers and sysex in the others. */
juce::MidiFile busyFile (int notes, bool smpte)
{
    std::mt19937 random (7);
    const auto upTo = [&] (int n) { return (int) (random() % (unsigned) n); };
    juce::MidiMessageSequence tempo, a, b;
    for (int i = 0; i < 120; ++i)
    {
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent (300000 + upTo (600000)), i * 37.0);
        if (i % 7 == 0)
            tempo.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3, 4), i * 37.0 + 5.0);
    }
    for (int i = 0; i < notes; ++i)
    {
        const int note = 48 + upTo (24), channel = 1 + upTo (3);
        const double at = upTo (6000);
        a.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) (1 + upTo (126))), at);
        if (upTo (10) < 7) // some notes are struck again before they end
            a.addEvent (juce::MidiMessage::noteOff (channel, note), at + upTo (40));
        b.addEvent (juce::MidiMessage::controllerEvent (1, 1, upTo (128)), (double) upTo (6000));
        if (i % 50 == 0)
        {
            const juce::uint8 sysex[] = { 0x7d, 1, 2, 3 };
            b.addEvent (juce::MidiMessage::createSysExMessage (sysex, 4), (double) upTo (6000));
        }
    }
    juce::MidiFile file;
    if (smpte)
        file.setSmpteTimeFormat (25, 40); // 1000 ticks a second, whatever the tempo
    else
        file.setTicksPerQuarterNote (480);
    for (auto* track : { &tempo, &a, &b })
        file.addTrack (*track);
    return file;
}

/** The events as the tool placed them until now, one MidiBuffer addEvent at
    a time, after JUCE's own reading and conversion. */
juce::MidiBuffer placedByJuce (const juce::File& f, juce::int64 length)
{
    juce::FileInputStream stream (f);
    juce::MidiFile file;
    EXPECT_TRUE (file.readFrom (stream));
    file.convertTimestampTicksToSeconds();
    juce::MidiBuffer events;
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (auto* e : *file.getTrack (t))
            if (! e->message.isMetaEvent())
                if (const auto at = std::lround (e->message.getTimeStamp() * kRate); at < length)
                    events.addEvent (e->message, (int) at);
    return events;
}
} // namespace

TEST (RenderMidiInput, BlocksHoldWhatJuceWouldHavePlaced)
{
    juce::TemporaryFile temporary (".mid");
    const juce::int64 length = 10 * (juce::int64) kRate;
    for (bool smpte : { false, true })
    {
        {
            temporary.getFile().deleteFile();
            juce::FileOutputStream out (temporary.getFile());
            ASSERT_TRUE (busyFile (1500, smpte).writeTo (out));
        }
        const auto reference = placedByJuce (temporary.getFile(), length);
        for (int block : { 512, 37, 1 << 20 })
        {
            SCOPED_TRACE (testing::Message() << (smpte ? "SMPTE" : "ticks per quarter note") << ", blocks of " << block);
            MidiInput input;
            ASSERT_EQ (input.read (temporary.getFile(), kRate, length), juce::String());
            ASSERT_EQ (input.size(), (size_t) reference.getNumEvents());
            ASSERT_GT (input.size(), 2000u);

            juce::MidiBuffer mine, theirs;
            for (int start = 0; start < length; start += block)
            {
                const int n = (int) std::min<juce::int64> (block, length - start);
                input.fill (mine, start, n);
                theirs.clear();
                theirs.addEvents (reference, start, n, -start);
                ASSERT_EQ (mine.data, theirs.data) << "block at " << start;
            }
        }
    }
}

TEST (RenderMidiInput, FilesThatAreNotMidiSayWhy)
{
    juce::TemporaryFile temporary (".mid");
    MidiInput input;
    const auto path = temporary.getFile().getFullPathName();
    EXPECT_EQ (input.read (temporary.getFile(), kRate, 100), path + ": no such file");
    temporary.getFile().replaceWithText ("RIFF....WAVE");
    EXPECT_EQ (input.read (temporary.getFile(), kRate, 100), path + ": not a standard MIDI file");

    // A header whose time division is 0 (ticks of no length).
    const unsigned char zeroDivision[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0,
                                           'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xff, 0x2f, 0 };
    temporary.getFile().replaceWithData (zeroDivision, sizeof (zeroDivision));
    EXPECT_EQ (input.read (temporary.getFile(), kRate, 100), path + ": its time division is 0");
}
