// What a listener hears from the harmony processor, end to end: harmonies on
// the intended notes (from a scale, a held MIDI chord, a sidechain chord or
// progression, and none once the sidechain falls silent or while the key is
// from MIDI) for each engine, a voice entering on its note, a freeze that
// holds from the start, the same voice level from every engine, the gain
// laws, the latency the host is told, and what happens to non-finite input.
// Pitches are measured with the test suite's own estimator, times
// compensated by the latency the processor reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "HarmonyRig.h"
#include "Measure.h"
#include "BlockRender.h"
#include "TestSignals.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

enum Engine
{
    Studio = 0,
    Signalsmith = 1,
    Live = 2
};

const char* nameOf (int engine)
{
    return engine == Studio ? "Studio" : engine == Signalsmith ? "Signalsmith" : "Live";
}

double hzOfNote (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

// One harmony voice alone, centred, the others off, the lead out of the mix.
void soloVoiceOne (rig::Rig& r, int engine, int interval)
{
    r.set ("engine", (float) engine);
    r.set ("voice1_interval", (float) interval);
    r.set ("voice2_interval", 4.0f);
    r.set ("voice1_level", 1.0f);
    r.set ("voice1_pan", 0.5f);
    r.set ("mix", 1.0f);
}

// Voice 1 alone, every note allowed, the chord taken from the sidechain: over
// a sung E4 it sings G4 (+3) without a chord and the first chord tone above
// otherwise.
void closeAboveOverTheSidechain (rig::Rig& r, int engine)
{
    soloVoiceOne (r, engine, 0);
    r.set ("mode", 3.0f);       // "Chromatic"
    r.set ("glide", 0.02f);
    r.set ("key_source", 1.0f); // "Audio"
}

// A chord of organ-like tones (each note with its octaves, so one pitch class
// per note), `length` samples long.
std::vector<float> organChord (std::initializer_list<double> notes, int length, float level)
{
    std::vector<float> chord ((size_t) length, 0.0f);
    for (double note : notes)
        for (int h : { 1, 2, 4 })
        {
            const auto s = testsig::sine (hzOfNote (note) * h, kRate, length, level / (float) h);
            for (size_t i = 0; i < chord.size(); ++i)
                chord[i] += s[i];
        }
    return chord;
}

// Cents from the note, measured in out[from, to) seconds after the input's
// time base (the reported latency added).
double centsOff (const std::vector<float>& out, int latency, double from, double to, double note)
{
    const int a = (int) (from * kRate) + latency, b = (int) (to * kRate) + latency;
    const double hz = measure::fundamentalHz (out, kRate, a, b, 80.0, 1200.0);
    return hz > 0.0 ? measure::cents (hz, hzOfNote (note)) : 1.0e9;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}
} // namespace

TEST (HarmonySound, ScaleWithCloseAboveLandsOnTheScaleNotesInEveryEngine)
{
    // C major scale up, voice 1 a third above inside C major.
    const std::vector<double> sung { 60, 62, 64, 65, 67, 69, 71, 72 };
    const std::vector<double> expected { 64, 65, 67, 69, 71, 72, 74, 76 };
    const double noteSeconds = 0.5;
    const auto in = rig::sungNotes (sung, noteSeconds, kRate);

    for (int engine : { Live, Studio, Signalsmith })
    {
        rig::Rig r (kRate, kBlock);
        soloVoiceOne (r, engine, 0);
        r.set ("mode", 1.0f); // "Scale Preset": C major
        r.set ("glide", 0.02f);
        r.prepare();
        const auto out = r.render (in);

        std::vector<double> errors;
        std::string detail;
        for (size_t k = 0; k < sung.size(); ++k)
        {
            const double start = (double) k * noteSeconds;
            const double c = centsOff (out.left, r.latency(), start + 0.25, start + 0.45, expected[k]);
            errors.push_back (std::abs (c));
            detail += " " + std::to_string ((int) expected[k]) + ":" + std::to_string (c).substr (0, 5);
        }
        const double worst = *std::max_element (errors.begin(), errors.end());
        std::printf ("[ scale    ] %-11s median %.2f cents, worst %.2f cents (%s )\n", nameOf (engine),
                     median (errors), worst, detail.c_str());
        EXPECT_LT (worst, 50.0) << nameOf (engine) << ": a note landed on a neighbour:" << detail;
        if (engine != Signalsmith)
        {
            EXPECT_LT (median (errors), 5.0) << nameOf (engine) << detail;
        }
    }
}

TEST (HarmonySound, AHeldMidiChordSteersTheHarmony)
{
    // Sung E4 throughout; all twelve notes allowed, so only the chord can
    // move voice 1 off its first candidate (+3, G4). Over A minor, E is a
    // chord tone and the first chord tone above is A4.
    const auto in = rig::sungNotes ({ 64, 64, 64, 64 }, 0.5, kRate);
    auto midi = rig::heldChord ({ 48, 52, 55 }, 0, (int) kRate);          // C major, first second
    for (auto& e : rig::heldChord ({ 57, 60, 64 }, (int) kRate, (int) (2 * kRate))) // A minor
        midi.push_back (e);

    for (int engine : { Live, Studio })
    {
        rig::Rig r (kRate, kBlock);
        soloVoiceOne (r, engine, 0);
        r.set ("voice1_interval", 1.0f); // wide above: +9 C#5, +8 C5, +7 B4
        r.set ("mode", 3.0f);            // chromatic
        r.set ("glide", 0.02f);
        r.prepare();
        const auto out = r.render (in, midi);
        // Over C major: +8 C5 is the first chord tone. Over A minor: +8 C5 as well
        // (A C E), so use a second voice to tell the chords apart.
        EXPECT_LT (std::abs (centsOff (out.left, r.latency(), 0.5, 0.9, 72)), 10.0) << nameOf (engine);

        rig::Rig r2 (kRate, kBlock);
        soloVoiceOne (r2, engine, 0); // close above: +3 G4 over C major, +5 A4 over A minor
        r2.set ("mode", 3.0f);
        r2.set ("glide", 0.02f);
        r2.prepare();
        const auto out2 = r2.render (in, midi);
        EXPECT_LT (std::abs (centsOff (out2.left, r2.latency(), 0.5, 0.9, 67)), 10.0) << nameOf (engine) << " over C";
        EXPECT_LT (std::abs (centsOff (out2.left, r2.latency(), 1.5, 1.9, 69)), 10.0) << nameOf (engine) << " over Am";
        // The chord is remembered after its release.
        EXPECT_EQ (r2.processor.chordMask.load(), (1 << 9) | (1 << 0) | (1 << 4));
    }
}

TEST (HarmonySound, ASidechainChordSteersTheHarmonyWhenNoMidiIsHeld)
{
    // A minor triad on the sidechain.
    const auto keys = organChord ({ 57.0, 60.0, 64.0 }, (int) (2.5 * kRate), 0.08f);
    const auto in = rig::sungNotes ({ 64, 64, 64, 64, 64 }, 0.5, kRate);

    for (int engine : { Live, Studio })
    {
        rig::Rig r (kRate, kBlock, 1, 1);
        closeAboveOverTheSidechain (r, engine);
        r.prepare();
        const auto out = r.render (in, {}, keys);
        EXPECT_EQ (r.processor.chordMask.load(), (1 << 9) | (1 << 0) | (1 << 4));
        EXPECT_TRUE (r.processor.sidechainActive.load());
        EXPECT_LT (std::abs (centsOff (out.left, r.latency(), 1.5, 2.4, 69)), 10.0) << nameOf (engine);

        // Without the sidechain, the same settings sing G4.
        rig::Rig plain (kRate, kBlock);
        closeAboveOverTheSidechain (plain, engine);
        plain.prepare();
        const auto dry = plain.render (in);
        EXPECT_LT (std::abs (centsOff (dry.left, plain.latency(), 1.5, 2.4, 67)), 10.0) << nameOf (engine);
    }
}

TEST (HarmonySound, ASidechainBelowTheLightGivesNeitherNotesNorKeyEvidence)
{
    const int length = (int) (1.5 * kRate);
    const auto in = rig::sungNotes ({ 64, 64, 64 }, 0.5, kRate);
    for (float amplitude : { 0.0003f, 0.05f })
    {
        // Hum and hiss on the sidechain: a 110 Hz hum under white noise.
        auto side = testsig::noise (length, amplitude, 7);
        const auto hum = testsig::sine (110.0, kRate, length, amplitude * 0.5f);
        for (size_t i = 0; i < side.size(); ++i)
            side[i] = 0.6f * side[i] + 0.4f * hum[i];

        rig::Rig r (kRate, kBlock, 1, 1);
        r.set ("key_source", 2.0f); // "MIDI + Audio"
        r.prepare();
        r.render (in, {}, side);
        const auto& tracker = r.processor.getKeyTracker();
        float evidence = 0.0f;
        for (float h : tracker.histogram)
            evidence += h;
        if (amplitude < 0.0005f)
        {
            EXPECT_FALSE (r.processor.sidechainActive.load());
            EXPECT_EQ (r.processor.chordMask.load(), 0) << "notes from a sidechain below the light";
            EXPECT_EQ (evidence, 0.0f) << "key evidence from a sidechain below the light";
        }
        else
        {
            // The same signal above the threshold is analysed.
            EXPECT_TRUE (r.processor.sidechainActive.load());
            EXPECT_NE (r.processor.chordMask.load(), 0);
            EXPECT_GT (evidence, 0.0f);
        }
    }
}

TEST (HarmonySound, WithTheKeyFromMidiTheSidechainGivesNoChord)
{
    // A minor on the sidechain throughout, sung E4, voice 1 "Close Above":
    // A4 over the sidechain's chord, G4 with no chord. KEY FROM goes from
    // "Audio" to "MIDI" at 1.5 s and back at 3 s: with the key from MIDI the
    // sidechain is not read, and its last chord must not stay in force while
    // it plays on (its light stays on).
    const double seconds = 4.5;
    const auto keys = organChord ({ 57.0, 60.0, 64.0 }, (int) (seconds * kRate), 0.08f);
    const auto in = rig::sungNotes (std::vector<double> (9, 64.0), 0.5, kRate);

    for (int engine : { Live, Studio })
    {
        rig::Rig r (kRate, kBlock, 1, 1);
        closeAboveOverTheSidechain (r, engine);
        r.prepare();
        int chordFromMidi = -1;
        bool lightFromMidi = false;
        const auto out = r.render (in, {}, keys, [&] (int block) {
            const double t = (block + 1) * kBlock / kRate;
            if (t >= 1.5 && t - kBlock / kRate < 1.5)
                r.set ("key_source", 0.0f); // "MIDI"
            if (t >= 3.0 && t - kBlock / kRate < 3.0)
            {
                chordFromMidi = r.processor.chordMask.load();
                lightFromMidi = r.processor.sidechainActive.load();
                r.set ("key_source", 1.0f); // "Audio"
            }
        });
        EXPECT_EQ (chordFromMidi, 0) << nameOf (engine);
        EXPECT_TRUE (lightFromMidi) << nameOf (engine);

        EXPECT_LT (std::abs (centsOff (out.left, r.latency(), 1.0, 1.4, 69)), 10.0) << nameOf (engine) << " from audio";
        EXPECT_LT (std::abs (centsOff (out.left, r.latency(), 2.0, 2.9, 67)), 10.0) << nameOf (engine) << " from MIDI";
        EXPECT_LT (std::abs (centsOff (out.left, r.latency(), 3.8, 4.4, 69)), 10.0) << nameOf (engine) << " from audio again";
    }
}

TEST (HarmonySound, AVoiceEnteringFromSilenceStartsOnItsNote)
{
    // 0.3 s of silence, then A3; voice 1 a minor third above: C4. The voice
    // must not scoop up from the lead's A3 through its glide.
    std::vector<double> notes (8, 57.0);
    auto in = rig::sungNotes (notes, 0.1, kRate);
    in.insert (in.begin(), (size_t) (0.3 * kRate), 0.0f);

    for (int engine : { Live, Studio, Signalsmith })
    {
        rig::Rig r (kRate, kBlock);
        soloVoiceOne (r, engine, 0);
        r.set ("mode", 3.0f);
        r.set ("glide", 0.1f); // a long glide makes any scoop obvious
        r.prepare();
        const auto out = r.render (in);
        const float peak = testsig::peakAbs (out.left);
        int onset = 0;
        while (onset < (int) out.left.size() && std::abs (out.left[(size_t) onset]) < 0.05f * peak)
            ++onset;
        const int from = onset + (int) (0.030 * kRate), to = from + (int) (0.030 * kRate);
        const double hz = measure::fundamentalHz (out.left, kRate, from, to, 180.0, 400.0);
        const double c = hz > 0.0 ? measure::cents (hz, hzOfNote (60.0)) : 1.0e9;
        std::printf ("[ entry    ] %-11s heard at %.1f ms after the lead, 30 ms later %.1f cents from C4\n",
                     nameOf (engine), (onset - r.latency() - 0.3 * kRate) / kRate * 1000.0, c);
        EXPECT_LT (std::abs (c), 10.0) << nameOf (engine);
    }
}

TEST (HarmonySound, GainLawsInSteadyState)
{
    // Voice 1 hard left at full level with the lead out gives the voice's own
    // signal v; the lead's delayed copy is known. Every other setting must
    // give exactly the equal-power mix of the two.
    const auto in = rig::sungNotes ({ 57, 57, 57, 57 }, 0.25, kRate);
    const auto run = [&] (float mix, float leadDb, float level, float pan, float width) {
        rig::Rig r (kRate, kBlock);
        soloVoiceOne (r, Live, 0);
        r.set ("mode", 3.0f);
        r.set ("mix", mix);
        r.set ("lead_gain", leadDb);
        r.set ("voice1_level", level);
        r.set ("voice1_pan", pan);
        r.set ("harmony_width", width);
        r.prepare();
        auto out = r.render (in);
        return std::make_pair (out, r.latency());
    };
    const auto [reference, latency] = run (1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    const auto& v = reference.left;

    struct Case
    {
        float mix, leadDb, level, pan, width;
    };
    const Case table[] = {
        { 0.0f, 0.0f, 1.0f, 0.5f, 1.0f },  { 0.5f, 0.0f, 0.8f, 0.35f, 1.0f }, { 0.25f, -6.0f, 0.5f, 1.0f, 1.0f },
        { 0.7f, 6.0f, 1.0f, 0.2f, 1.0f },  { 0.5f, -24.0f, 1.0f, 0.5f, 1.0f }, { 0.5f, 0.0f, 1.0f, 0.0f, 0.0f },
        { 0.5f, 0.0f, 1.0f, 0.0f, 2.0f },  { 0.5f, 0.0f, 1.0f, 0.3f, 1.5f },
    };
    const float halfPi = (float) (rig::kPi / 2.0);
    for (const auto& c : table)
    {
        const auto [out, lat] = run (c.mix, c.leadDb, c.level, c.pan, c.width);
        ASSERT_EQ (lat, latency);
        const double lead = std::cos (halfPi * c.mix) * (c.leadDb <= -24.0f ? 0.0 : std::pow (10.0, c.leadDb / 20.0));
        const double wet = std::sin (halfPi * c.mix) * c.level;
        double l = wet * std::cos (halfPi * c.pan), r = wet * std::sin (halfPi * c.pan);
        const double mid = 0.5 * (l + r), side = 0.5 * (l - r) * c.width;
        l = mid + side;
        r = mid - side;
        double worst = 0.0;
        for (size_t j = (size_t) (0.2 * kRate); j < in.size(); ++j)
        {
            const double dry = (int) j >= latency ? in[j - (size_t) latency] : 0.0;
            worst = std::max ({ worst, std::abs (out.left[j] - (lead * dry + l * v[j])),
                                std::abs (out.right[j] - (lead * dry + r * v[j])) });
        }
        EXPECT_LT (worst, 2.0e-6) << "mix " << c.mix << " lead " << c.leadDb << " dB, level " << c.level
                                  << " pan " << c.pan << " width " << c.width;
    }
}

TEST (HarmonySound, WithEveryVoiceOffAClickComesOutExactlyTheReportedLatencyLate)
{
    const auto click = testsig::impulse ((int) (0.5 * kRate), 3000, 0.5f);
    for (int engine : { Studio, Signalsmith, Live })
        for (int range : { 0, 1, 2 })
            for (bool changedWhileRunning : { false, true })
            {
                rig::Rig r (kRate, kBlock);
                r.set ("engine", (float) engine);
                for (const char* id : { "voice1_interval", "voice2_interval", "voice3_interval", "voice4_interval" })
                    r.set (id, 4.0f);
                r.set ("mix", 0.0f);
                if (! changedWhileRunning)
                    r.set ("voice_range", (float) range);
                r.prepare();
                if (changedWhileRunning)
                    r.set ("voice_range", (float) range); // the listener reports the new latency at once
                const auto out = r.render (click);
                int at = 0;
                for (size_t j = 0; j < out.left.size(); ++j)
                    if (std::abs (out.left[j]) > std::abs (out.left[(size_t) at]))
                        at = (int) j;
                EXPECT_EQ (at - 3000, r.latency()) << nameOf (engine) << " range " << range;
                EXPECT_EQ (out.left[(size_t) at], 0.5f);
                EXPECT_EQ (out.right[(size_t) at], 0.5f);
                EXPECT_GT (r.latency(), 0);
            }
}

TEST (HarmonySound, NonFiniteInputIsSilenceToEveryAnalyserAndEngine)
{
    // NaN and infinities in the main input and the sidechain: the output is
    // bit for bit what the same input with zeros there gives.
    const int length = (int) (1.5 * kRate);
    auto sung = rig::sungNotes ({ 60, 64, 67 }, 0.5, kRate);
    auto keys = testsig::sine (220.0, kRate, length, 0.1f);
    auto badMain = sung, badSide = keys;
    const float bad[] = { std::nanf (""), INFINITY, -INFINITY };
    for (int k = 0; k < 40; ++k)
    {
        const size_t at = (size_t) (0.2 * kRate) + (size_t) k * 977;
        badMain[at] = bad[k % 3];
        badSide[at + 11] = bad[(k + 1) % 3];
        sung[at] = 0.0f;
        keys[at + 11] = 0.0f;
    }
    for (int engine : { Live, Studio, Signalsmith })
    {
        const auto run = [&] (const std::vector<float>& main, const std::vector<float>& side) {
            rig::Rig r (kRate, kBlock, 1, 1);
            r.set ("engine", (float) engine);
            r.set ("key_source", 2.0f);
            r.set ("voice3_interval", 1.0f);
            r.set ("harmony_reverb", 0.3f);
            r.set ("autotune_on", 1.0f);
            r.prepare();
            return r.render (main, {}, side);
        };
        const auto clean = run (sung, keys);
        const auto dirty = run (badMain, badSide);
        EXPECT_TRUE (testsig::bitIdentical (clean.left, dirty.left)) << nameOf (engine);
        EXPECT_TRUE (testsig::bitIdentical (clean.right, dirty.right)) << nameOf (engine);
        EXPECT_TRUE (std::all_of (dirty.left.begin(), dirty.left.end(), [] (float x) { return std::isfinite (x); }));
        EXPECT_GT (testsig::rms (dirty.left), 0.01f);
    }
}

TEST (HarmonySound, ReverbLeavesTheHarmoniesLevelAlone)
{
    // Whole processor: harmonies alone, reverb on for a moment and then off;
    // after its tail the output is the reverb-free output again, and before
    // its first reflection it is that output exactly.
    const auto in = rig::sungNotes ({ 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60 }, 0.5, kRate);
    const auto run = [&] (bool reverbMoment) {
        rig::Rig r (kRate, kBlock);
        soloVoiceOne (r, Live, 0);
        r.set ("mode", 3.0f);
        r.prepare();
        return r.render (in, {}, {}, [&] (int block) {
            const double t = (double) (block + 1) * kBlock / kRate;
            if (reverbMoment && std::abs (t - 1.0) < 0.5 * kBlock / kRate)
                r.set ("harmony_reverb", 0.8f);
            if (reverbMoment && std::abs (t - 1.3) < 0.5 * kBlock / kRate)
                r.set ("harmony_reverb", 0.0f);
        });
    };
    const auto plain = run (false), wet = run (true);
    const auto db = [&] (const std::vector<float>& x, double a, double b) {
        return 20.0 * std::log10 (testsig::rms (x, (int) (a * kRate), (int) (b * kRate)));
    };
    for (size_t j = 0; j < (size_t) (1.02 * kRate); ++j)
        ASSERT_EQ (wet.left[j], plain.left[j]) << j;
    EXPECT_GT (db (wet.left, 1.1, 1.3) - db (plain.left, 1.1, 1.3), 0.3) << "the reverb is audible while on";
    EXPECT_NEAR (db (wet.left, 1.5, 3.0), db (plain.left, 1.5, 3.0), 0.05) << "during the tail";
    EXPECT_NEAR (db (wet.left, 5.4, 6.0), db (plain.left, 5.4, 6.0), 0.05) << "after the tail";
}

namespace
{
// A keys part: each chord struck at its start and let go (10 ms release) at
// the next one.
std::vector<float> keysPart (const std::vector<std::vector<int>>& chords, double secondsPerChord, unsigned seed)
{
    const int perChord = (int) (secondsPerChord * kRate), release = (int) (0.01 * kRate);
    std::vector<float> part ((size_t) perChord * chords.size(), 0.0f);
    for (size_t c = 0; c < chords.size(); ++c)
    {
        const int start = (int) c * perChord;
        const auto chord = testsig::playedChord (chords[c], testsig::Timbre::keys, kRate, start + perChord, start, seed + (unsigned) c);
        for (int i = start; i < start + perChord; ++i)
            part[(size_t) i] += chord[(size_t) i] * std::min (1.0f, (float) (start + perChord - i) / (float) release);
    }
    return part;
}
} // namespace

TEST (HarmonySound, ASungLineOverASidechainProgressionGetsTheHarmonyOfTheSameChordsOnMidi)
{
    // A minor, F, C and G in C major, voiced on keys as a player does, under a
    // line with chord tones and passing notes. Each harmony note is measured
    // late in its note, once the sidechain has heard the new chord (its frame
    // is 170 ms long).
    const std::vector<std::vector<int>> chords { { 45, 52, 57, 60, 64 }, { 41, 48, 53, 57, 60 }, { 48, 52, 55, 60, 64 },
                                                 { 43, 47, 50, 55, 59 } };
    const std::vector<double> sung { 64, 60, 57, 59, 65, 69, 72, 67, 64, 67, 72, 74, 74, 71, 67, 69 };
    const double noteSeconds = 0.5, chordSeconds = 4 * noteSeconds;
    const auto in = rig::sungNotes (sung, noteSeconds, kRate);
    const auto keys = keysPart (chords, chordSeconds, 11);
    std::vector<rig::MidiEvent> midi;
    for (size_t c = 0; c < chords.size(); ++c)
    {
        const int from = (int) (c * chordSeconds * kRate), to = (int) ((c + 1) * chordSeconds * kRate) - 1;
        for (int note : chords[c])
            midi.push_back ({ from, juce::MidiMessage::noteOn (1, note, (juce::uint8) 90) });
        for (int note : chords[c])
            midi.push_back ({ to, juce::MidiMessage::noteOff (1, note) });
    }

    const auto render = [&] (int interval, bool fromSidechain) {
        rig::Rig r (kRate, kBlock, 1, fromSidechain ? 1 : 0);
        soloVoiceOne (r, Live, interval);
        r.set ("mode", 1.0f);       // "Scale Preset": C major
        r.set ("key_source", 1.0f); // "Audio"
        r.set ("glide", 0.02f);
        r.prepare();
        const auto out = fromSidechain ? r.render (in, {}, keys) : r.render (in, midi);
        std::vector<double> notes;
        for (size_t k = 0; k < sung.size(); ++k)
        {
            const int a = (int) ((k * noteSeconds + 0.3) * kRate) + r.latency(), b = a + (int) (0.17 * kRate);
            const double hz = measure::fundamentalHz (out.left, kRate, a, b, 80.0, 1200.0);
            notes.push_back (hz > 0.0 ? 12.0 * std::log2 (hz / 440.0) + 69.0 : -100.0);
        }
        return notes;
    };

    for (int interval : { 0, 3 }) // "Close Above", "Wide Below"
    {
        const auto overMidi = render (interval, false), overSidechain = render (interval, true);
        std::string detail;
        int same = 0;
        for (size_t k = 0; k < sung.size(); ++k)
        {
            const bool agree = std::abs (overSidechain[k] - overMidi[k]) < 0.3;
            same += agree ? 1 : 0;
            detail += " " + std::to_string ((int) std::lround (overMidi[k])) + (agree ? "" : "/" + std::to_string ((int) std::lround (overSidechain[k])));
            EXPECT_LT (std::abs (overMidi[k] - std::round (overMidi[k])), 0.2) << "note " << k << " over MIDI is no clean note";
        }
        std::printf ("[ sidechain] interval %d: %d of %zu harmony notes as over MIDI (MIDI/sidechain where they differ):%s\n",
                     interval, same, sung.size(), detail.c_str());
        EXPECT_EQ (same, (int) sung.size()) << detail;
    }
}

TEST (HarmonySound, ASidechainChordThatFadesOutLetsGoAndTheNextIsReadAfresh)
{
    // A minor on the sidechain, faded out from 1.5 s to nothing at 3 s; only
    // the input's hiss, below the activity light, until 5 s; then E major.
    // Sung E4 throughout, all twelve notes allowed, voice 1 "Close Above": A4
    // over A minor, G4 with no chord, G#4 over E major.
    const double seconds = 7.0;
    const int length = (int) (seconds * kRate);
    auto side = testsig::noise (length, 0.0002f, 5);
    // Each chord from `from` to `to` seconds, faded out linearly over its last
    // `fade` seconds.
    const auto addChord = [&] (std::initializer_list<double> notes, double from, double to, double fade) {
        const auto chord = organChord (notes, length, 0.05f);
        for (int i = (int) (from * kRate); i < (int) (to * kRate); ++i)
        {
            const double left = to - i / kRate;
            side[(size_t) i] += (float) (fade > 0.0 ? std::min (1.0, left / fade) : 1.0) * chord[(size_t) i];
        }
    };
    addChord ({ 57.0, 60.0, 64.0 }, 0.0, 3.0, 1.5);
    addChord ({ 52.0, 56.0, 59.0 }, 5.0, seconds, 0.0);
    const auto in = rig::sungNotes (std::vector<double> (14, 64.0), 0.5, kRate);

    const int eMajor = (1 << 4) | (1 << 8) | (1 << 11);
    for (int engine : { Live, Studio })
    {
        rig::Rig r (kRate, kBlock, 1, 1);
        closeAboveOverTheSidechain (r, engine);
        r.prepare();
        int chordWhenSilent = -1, chordOnReturn = -1;
        bool wasActive = true;
        const auto out = r.render (in, {}, side, [&] (int block) {
            const double t = (block + 1) * kBlock / kRate;
            const bool active = r.processor.sidechainActive.load();
            if (t > 4.9 && t < 5.0)
                chordWhenSilent = r.processor.chordMask.load();
            if (active && ! wasActive && t > 4.0)
                chordOnReturn = r.processor.chordMask.load();
            wasActive = active;
        });
        EXPECT_EQ (chordWhenSilent, 0) << nameOf (engine) << ": the notes of the faded part outlived it";
        EXPECT_EQ (chordOnReturn, 0) << nameOf (engine) << ": notes from before the silence came back with the part";
        EXPECT_EQ (r.processor.chordMask.load(), eMajor) << nameOf (engine);

        EXPECT_LT (std::abs (centsOff (out.left, r.latency(), 1.0, 1.4, 69)), 10.0) << nameOf (engine) << " over A minor";
        EXPECT_LT (std::abs (centsOff (out.left, r.latency(), 4.2, 4.8, 67)), 10.0) << nameOf (engine) << " after the fade";
        EXPECT_LT (std::abs (centsOff (out.left, r.latency(), 6.2, 6.8, 68)), 10.0) << nameOf (engine) << " over E major";
    }
}

TEST (HarmonySound, FreezeOnFromTheStartPinsTheFirstSungHarmony)
{
    // A session saved with Freeze on, or a render started with it: the first
    // voiced chunk's targets are pinned and held while the lead moves on.
    // C major, voice 1 "Close Above": the first sung C4 gives E4.
    const std::vector<double> sung { 60, 62, 64, 65, 67, 65 };
    const auto in = rig::sungNotes (sung, 0.5, kRate);
    for (int engine : { Live, Studio })
    {
        rig::Rig r (kRate, kBlock);
        soloVoiceOne (r, engine, 0);
        r.set ("mode", 1.0f);
        r.set ("glide", 0.02f);
        r.set ("freeze_pitch", 1.0f);
        r.prepare();
        const auto out = r.render (in);
        for (size_t k = 0; k < sung.size(); ++k)
        {
            const double start = 0.5 * (double) k;
            const int a = (int) ((start + 0.15) * kRate) + r.latency(), b = (int) ((start + 0.45) * kRate) + r.latency();
            EXPECT_GT (testsig::rms (out.left, a, b), 0.02f) << nameOf (engine) << ": silent under sung note " << sung[k];
            EXPECT_LT (std::abs (centsOff (out.left, r.latency(), start + 0.15, start + 0.45, 64)), 10.0)
                << nameOf (engine) << ": under sung note " << sung[k];
        }
    }
}

namespace
{
// A soprano's line from G4 up to A5 on "ee" and back down on "eh", 0.4 s a
// note: the narrow first formant (300 or 530 Hz) lies on or near the
// fundamental of many of its notes, which then carries nearly all of the
// voice.
std::vector<float> sopranoPhrase()
{
    auto along = [] (std::initializer_list<double> notes) {
        std::vector<double> f0;
        for (double note : notes)
            f0.insert (f0.end(), (size_t) (0.4 * kRate), hzOfNote (note));
        return f0;
    };
    auto line = testsig::sungVowel (testsig::Vowel::ee, along ({ 67, 69, 71, 72, 74, 76, 77, 79, 81 }), kRate);
    const auto down = testsig::sungVowel (testsig::Vowel::eh, along ({ 79, 77, 76, 74, 72, 71, 69, 67 }), kRate);
    line.insert (line.end(), down.begin(), down.end());
    for (int i = 0; i < (int) (0.02 * kRate); ++i)
        line[(size_t) i] *= (float) i / (float) (0.02 * kRate);
    return line;
}

const char* const kIntervalNames[] = { "Close Above", "Wide Above", "Close Below", "Wide Below" };
const char* const kRangeNames[] = { "Low", "Mid", "High" };

// The level of voice 1 alone, hard left at full level with the lead out of
// the mix, against the input's over in[from, to), in dB, for each engine.
std::array<double, 3> voiceLevels (const std::vector<float>& in, int interval, int range, int mode, int from, int to)
{
    std::array<double, 3> levels {};
    for (int engine : { Studio, Signalsmith, Live })
    {
        rig::Rig r (kRate, kBlock);
        soloVoiceOne (r, engine, interval);
        r.set ("voice1_pan", 0.0f);
        r.set ("mode", (float) mode);
        r.set ("voice_range", (float) range);
        r.prepare();
        const auto out = r.render (in);
        const int latency = r.latency(), end = std::min (to, (int) in.size() - latency);
        levels[(size_t) engine] = 20.0 * std::log10 (testsig::rms (out.left, from + latency, end + latency)
                                                     / testsig::rms (in, from, end));
    }
    return levels;
}

double spreadOf (const std::array<double, 3>& levels)
{
    return *std::max_element (levels.begin(), levels.end()) - *std::min_element (levels.begin(), levels.end());
}
} // namespace

TEST (HarmonySound, EveryEngineGivesAHarmonyVoiceTheSameLevel)
{
    // Over a sung C-major phrase the voice's level against the input's must
    // not depend on the engine, so that switching engines, or "Auto" bouncing
    // through Studio what it monitored through Live, keeps the balance the
    // user set. A tenor's phrase in every voice range, and a soprano's in the
    // two ranges that reach her top notes.
    struct Singer
    {
        const char* name;
        std::vector<float> phrase;
        std::vector<int> ranges;
    };
    const Singer singers[] = {
        { "tenor", rig::sungNotes ({ 60, 62, 64, 65, 67, 69, 67, 65, 64, 62, 60 }, 0.3, kRate), { 0, 1, 2 } },
        { "soprano", sopranoPhrase(), { 1, 2 } },
    };
    for (const auto& singer : singers)
        for (int range : singer.ranges)
            for (int interval = 0; interval < 4; ++interval)
            {
                const auto levels = voiceLevels (singer.phrase, interval, range, 1 /* "Scale Preset": C major */,
                                                 (int) (0.3 * kRate), (int) singer.phrase.size());
                const double spread = spreadOf (levels);
                std::printf ("[ level    ] %-7s %-4s %-11s Studio %6.1f dB  Signalsmith %6.1f dB  Live %6.1f dB  (spread %.1f dB)\n",
                             singer.name, kRangeNames[range], kIntervalNames[interval], levels[Studio], levels[Signalsmith],
                             levels[Live], spread);
                // Measured: within 0.5 dB for the tenor, 1.0 dB for the
                // soprano. Without the level match Live lay up to 4 dB under
                // Studio, and before the vocoder's envelope was mended Studio
                // lay up to 6 dB under the others; the soprano a sixth above
                // lay 3.2 dB apart, Studio under the others, before the
                // vocoder's envelope crossed wide gaps between harmonics by
                // energy.
                EXPECT_LT (spread, 1.5) << singer.name << ", " << kRangeNames[range] << " range, " << kIntervalNames[interval];
            }
}

TEST (HarmonySound, EveryEngineGivesAHeldHighNoteTheSameLevel)
{
    // Each note held for 1.25 s from silence, every note allowed, "High"
    // range: from 0.5 s into the note the voice's level must not depend on
    // the engine at any interval. High notes on vowels whose narrow first
    // formant lies on or near the fundamental, and two that do not.
    struct Note
    {
        const char* name;
        double note;
        testsig::Vowel vowel;
    };
    const Note notes[] = { { "C4 ah", 60, testsig::Vowel::ah }, { "F4 eh", 65, testsig::Vowel::eh },
                           { "G4 ee", 67, testsig::Vowel::ee }, { "A4 eh", 69, testsig::Vowel::eh },
                           { "B4 oh", 71, testsig::Vowel::oh }, { "C5 eh", 72, testsig::Vowel::eh },
                           { "E5 eh", 76, testsig::Vowel::eh }, { "A5 ee", 81, testsig::Vowel::ee } };
    for (const auto& note : notes)
    {
        auto in = testsig::sungVowel (note.vowel, std::vector<double> ((size_t) (1.25 * kRate), hzOfNote (note.note)), kRate);
        for (int i = 0; i < (int) (0.02 * kRate); ++i)
            in[(size_t) i] *= (float) i / (float) (0.02 * kRate);
        for (int interval = 0; interval < 4; ++interval)
        {
            const auto levels = voiceLevels (in, interval, 2, 3 /* "Chromatic" */, (int) (0.5 * kRate), (int) in.size());
            const double spread = spreadOf (levels);
            std::printf ("[ held     ] %s %-11s Studio %6.1f dB  Signalsmith %6.1f dB  Live %6.1f dB  (spread %.1f dB)\n",
                         note.name, kIntervalNames[interval], levels[Studio], levels[Signalsmith], levels[Live], spread);
            // Measured: within 0.8 dB. A sixth above, Studio lay up to 9 dB
            // and Live up to 3.5 dB under Signalsmith before the vocoder's
            // envelope crossed wide gaps between harmonics by energy and the
            // level match reached beyond 9.5 dB for a clearly sung lead.
            EXPECT_LT (spread, 1.5) << note.name << ", " << kIntervalNames[interval];
        }
    }
}

namespace
{
// A sung line as a microphone takes it: each phrase starts a moment after a
// breath (noise from 400 Hz to 5 kHz, 20 dB under the phrase), every note
// starts on a consonant (30 to 80 ms of hiss in place of the vowel, 12 dB
// under it), and room tone 45 dB under the phrase
// lies beneath everything; the whole peaks at -6 dBFS. Where each part lies,
// in samples, so that its level can be measured going in and coming out.
struct BreathyLine
{
    std::vector<float> audio;
    std::vector<std::pair<int, int>> phrases, rests, consonants;
};

BreathyLine breathyLine (testsig::Vowel vowel, const std::vector<std::vector<double>>& phrases)
{
    const int note = (int) (0.35 * kRate), rest = (int) (1.2 * kRate), breath = (int) (0.45 * kRate),
              breathGap = (int) (0.1 * kRate);
    const int consonantMs[] = { 30, 55, 80, 45, 70 };
    BreathyLine line;
    std::vector<double> f0 ((size_t) rest, 0.0);
    for (const auto& notes : phrases)
    {
        const int start = (int) f0.size();
        for (size_t k = 0; k < notes.size(); ++k)
        {
            const int at = (int) f0.size();
            f0.insert (f0.end(), (size_t) note, hzOfNote (notes[k]));
            const int length = (int) (consonantMs[line.consonants.size() % 5] * kRate / 1000.0);
            std::fill (f0.begin() + at, f0.begin() + at + length, 0.0);
            line.consonants.push_back ({ at, at + length });
        }
        line.phrases.push_back ({ start, (int) f0.size() });
        f0.insert (f0.end(), (size_t) rest, 0.0);
    }
    line.audio = testsig::sungVowel (vowel, f0, kRate, 1.0f);

    // Levels against the vowels' RMS.
    double sum = 0.0;
    int count = 0;
    for (size_t i = 0; i < f0.size(); ++i)
        if (f0[i] > 0.0)
        {
            sum += (double) line.audio[i] * line.audio[i];
            ++count;
        }
    const float sung = (float) std::sqrt (sum / count);
    const auto faded = [] (std::vector<float> x, int fade) {
        for (int i = 0; i < fade && i < (int) x.size(); ++i)
        {
            const float g = 0.5f - 0.5f * (float) std::cos (testsig::kPi * i / fade);
            x[(size_t) i] *= g;
            x[x.size() - 1 - (size_t) i] *= g;
        }
        return x;
    };
    const auto mixIn = [&] (const std::vector<float>& x, int at) {
        for (size_t i = 0; i < x.size(); ++i)
            line.audio[(size_t) at + i] += x[i];
    };
    unsigned seed = 11;
    for (const auto& [start, end] : line.phrases)
        mixIn (faded (testsig::bandNoise (breath, kRate, 400.0, 5000.0, 0.1f * sung, ++seed), (int) (0.08 * kRate)),
               start - breathGap - breath);
    for (const auto& [start, end] : line.consonants)
        mixIn (faded (testsig::bandNoise (end - start, kRate, 1500.0, 7000.0, 0.25f * sung, ++seed), (int) (0.004 * kRate)),
               start);
    mixIn (testsig::bandNoise ((int) line.audio.size(), kRate, 60.0, 6000.0, 0.0056f * sung, ++seed), 0);

    const float scale = 0.5f / testsig::peakAbs (line.audio);
    for (auto& x : line.audio)
        x *= scale;

    // The rests as a listener hears them after a phrase: from 0.2 s after it
    // (the harmonies' release) to the next phrase, with its breath. Before
    // the first phrase there is no harmony yet.
    for (size_t k = 0; k < line.phrases.size(); ++k)
        line.rests.push_back ({ line.phrases[k].second + (int) (0.2 * kRate),
                                k + 1 < line.phrases.size() ? line.phrases[k + 1].first : (int) line.audio.size() - rest / 2 });
    return line;
}

using Spans = std::vector<std::pair<int, int>>;

// RMS over the spans, `late` samples later, of one or two channels.
double levelOver (const Spans& spans, int late, const std::vector<float>& a, const std::vector<float>* b = nullptr)
{
    double sum = 0.0;
    long count = 0;
    for (const auto& [start, end] : spans)
        for (int i = start + late; i < end + late && i < (int) a.size(); ++i)
        {
            sum += (double) a[(size_t) i] * a[(size_t) i] + (b != nullptr ? (double) (*b)[(size_t) i] * (*b)[(size_t) i] : 0.0);
            ++count;
        }
    return std::sqrt (sum / (double) std::max (count, 1L));
}

double dbOf (double ratio) { return 20.0 * std::log10 (ratio); }

// The sung parts of each phrase from `skip` seconds in, without its consonants.
Spans vowelsOf (const BreathyLine& line, double skip)
{
    Spans vowels;
    for (const auto& [start, end] : line.phrases)
    {
        int from = start + (int) (skip * kRate);
        for (const auto& [c0, c1] : line.consonants)
            if (c0 >= from && c1 <= end)
            {
                vowels.push_back ({ from, c0 });
                from = c1;
            }
        vowels.push_back ({ from, end });
    }
    return vowels;
}

// Rests against phrases in the default mix with all four voices on, in dB.
double restsInTheMix (const BreathyLine& line, int engine, int range)
{
    rig::Rig r (kRate, kBlock);
    r.set ("engine", (float) engine);
    r.set ("voice_range", (float) range);
    for (int v = 0; v < 4; ++v)
        r.set (("voice" + std::to_string (v + 1) + "_interval").c_str(), (float) v);
    r.prepare();
    const auto out = r.render (line.audio);
    return dbOf (levelOver (line.rests, r.latency(), out.left, &out.right)
                 / levelOver (line.phrases, r.latency(), out.left, &out.right));
}

// One voice alone against the lead, in dB.
struct VoiceFigures
{
    double rests = 0.0;      // its rests against the lead's
    double phrases = 0.0;    // its phrases against the lead's
    double onset = 0.0;      // the most a phrase's first 100 ms stand out against the rest of it
    double consonants = 0.0; // consonants against vowels, voice against lead
};

VoiceFigures voiceFigures (const BreathyLine& line, int engine, int range, int interval)
{
    rig::Rig r (kRate, kBlock);
    soloVoiceOne (r, engine, interval);
    r.set ("voice1_pan", 0.0f);
    r.set ("voice_range", (float) range);
    r.prepare();
    const auto out = r.render (line.audio);
    const int late = r.latency();
    const auto against = [&] (const Spans& spans) {
        return dbOf (levelOver (spans, late, out.left) / levelOver (spans, 0, line.audio));
    };
    VoiceFigures f;
    f.rests = against (line.rests);
    f.phrases = against (line.phrases);
    f.onset = -1e9;
    for (const auto& [start, end] : line.phrases)
        f.onset = std::max (f.onset, against ({ { start, start + (int) (0.1 * kRate) } })
                                         - against ({ { start + (int) (0.1 * kRate), end } }));
    f.consonants = against (line.consonants) - against (vowelsOf (line, 0.1));
    return f;
}
} // namespace

TEST (HarmonySound, BreathsRoomToneAndConsonantsKeepTheirLevelOnEveryEngine)
{
    // What the engines pass unshifted or shift without a pitch (breaths,
    // room tone, consonants, a phrase's first moments) must come out at the
    // lead's own level whichever engine runs, alone and in the mix: the
    // level match makes up what an engine loses on a shifted note, and the
    // live engine's unshifted breaths add up like the others' shifted ones.
    struct Singer
    {
        const char* name;
        testsig::Vowel vowel;
        std::vector<std::vector<double>> phrases;
        int range;
    };
    const Singer singers[] = {
        { "tenor", testsig::Vowel::ah, { { 60, 62, 64, 65, 67, 65 }, { 64, 62, 60, 62, 64, 60 }, { 67, 69, 67, 65, 64, 62 } }, 1 },
        { "soprano", testsig::Vowel::ee, { { 67, 69, 71, 72, 74, 76 }, { 77, 79, 81, 79, 77, 76 }, { 74, 72, 71, 69, 67, 69 } }, 2 },
    };
    for (const auto& singer : singers)
    {
        const auto line = breathyLine (singer.vowel, singer.phrases);
        const double inputRests = dbOf (levelOver (line.rests, 0, line.audio) / levelOver (line.phrases, 0, line.audio));
        std::array<double, 3> mix {};
        for (int engine : { Studio, Signalsmith, Live })
            mix[(size_t) engine] = restsInTheMix (line, engine, singer.range);
        std::printf ("[ breaths  ] %-7s rests against phrases, four voices in the mix: Studio %6.1f  Signalsmith %6.1f  "
                     "Live %6.1f dB (input %6.1f)\n",
                     singer.name, mix[Studio], mix[Signalsmith], mix[Live], inputRests);
        // Measured: within 1.1 dB. The voices' own rests stood 7 to 8 dB
        // louder from Live before the level match left what the engine
        // passes unshifted alone and each voice made that its own.
        EXPECT_LT (spreadOf (mix), 1.5) << singer.name;

        for (int interval = 0; interval < 4; ++interval)
        {
            std::array<VoiceFigures, 3> f;
            for (int engine : { Studio, Signalsmith, Live })
            {
                f[(size_t) engine] = voiceFigures (line, engine, singer.range, interval);
                const auto& e = f[(size_t) engine];
                std::printf ("[ breaths  ] %-7s %-11s %-11s against the lead: rests %+5.1f  phrases %+5.1f  onset %+5.1f  "
                             "consonants %+5.1f dB\n",
                             singer.name, kIntervalNames[interval], nameOf (engine), e.rests, e.phrases, e.onset, e.consonants);
                // Measured: at most +1.6 dB. Live's first 100 ms stood up to
                // 3.8 dB out when the level match lifted what it passed dry.
                EXPECT_LT (e.onset, 2.0) << singer.name << ", " << kIntervalNames[interval] << ", " << nameOf (engine);
            }
            const auto spread = [&] (double VoiceFigures::*field) {
                return spreadOf ({ f[0].*field, f[1].*field, f[2].*field });
            };
            // Measured: rests within 0.2 dB, phrases 0.5 dB, consonants
            // 2.0 dB: the vocoder gives a sibilant shifted down a sixth 2 to
            // 3 dB more than the other engines do, with or without the level
            // match. Before, a soprano's rests a sixth above lay 7.9 dB and
            // her consonants 8.3 dB apart, Live above the others.
            const auto where = testing::Message() << singer.name << ", " << kIntervalNames[interval];
            EXPECT_LT (spread (&VoiceFigures::rests), 1.5) << where;
            EXPECT_LT (spread (&VoiceFigures::phrases), 1.5) << where;
            EXPECT_LT (spread (&VoiceFigures::consonants), 2.5) << where;
        }
    }
}
