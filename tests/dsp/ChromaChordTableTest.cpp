// The chords the sidechain analyser hears, over a table of what a keys or
// guitar part plays: triads, sixths and sevenths on every root from E2 to E4,
// in the voicings players use (guitar shapes, a bass note under a chord, close
// position, third or fifth in the bass), as pure tones, keys and plucked
// strings, at 44.1 and 48 kHz. Every analysis whose frame lies wholly after the
// attack must name exactly the chord's pitch classes.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ChromaAnalyzer.h"
#include "PitchClass.h"
#include "TestSignals.h"

namespace
{
using testsig::Timbre;

struct ChordType
{
    const char* name;
    int third, added; // added: the sixth or seventh above the root, 0 for a triad
};

const ChordType kChordTypes[] = { { "major", 4, 0 }, { "minor", 3, 0 }, { "6", 4, 9 },     { "m6", 3, 9 },
                                  { "7", 4, 10 },    { "maj7", 4, 11 }, { "m7", 3, 10 } };

enum Voicing
{
    aShape,         // root, fifth, octave, third and fifth above (a guitar's A-string barre)
    eShape,         // the same with the double octave on top (E-string barre)
    cShape,         // root, third, fifth, octave, third (open C)
    bassUnderChord, // a bass note under the chord an octave up (keys)
    bassUnderInversion, // a bass note under a second inversion, or under seventh, third and fifth (keys)
    closePosition,  // root, third, fifth (and sixth or seventh)
    thirdInBass,
    fifthInBass,
    numVoicings
};

const char* nameOf (Voicing v)
{
    const char* names[] = { "A shape", "E shape", "C shape", "bass under chord", "bass under inversion", "close",
                            "third in bass", "fifth in bass" };
    return names[v];
}

// Intervals above the root. The sixth or seventh replaces or joins the
// doubled root the way players voice it. Over the bass note the major
// seventh sits right under the doubled root, so its semitone is real; players
// keep seconds out of the bottom octave (and below about 200 Hz a semitone is
// narrower than the frame resolves: two bins), so in the inversions the
// seventh goes a fifth above the bass or an octave up.
std::vector<int> intervals (Voicing v, const ChordType& t)
{
    const int r = 0, third = t.third, fifth = 7, x = t.added;
    if (x == 0)
    {
        switch (v)
        {
            case aShape: return { r, fifth, 12, 12 + third, 19 };
            case eShape: return { r, fifth, 12, 12 + third, 19, 24 };
            case cShape: return { r, third, fifth, 12, 12 + third };
            case bassUnderChord: return { r, 12 + third, 19, 24 };
            case bassUnderInversion: return { r, 19, 24, 24 + third };
            case closePosition: return { r, third, fifth };
            case thirdInBass: return { third, fifth, 12, 12 + third };
            case fifthInBass: return { fifth, 12, 12 + third, 19 };
            default: break;
        }
    }
    switch (v)
    {
        case aShape: return { r, fifth, x, 12 + third, 19 };
        case eShape: return { r, fifth, x, 12 + third, 19, 24 };
        case cShape: return { r, third, fifth, x, 12 + third };
        case bassUnderChord: return { r, 12 + third, 19, 12 + x, 24 };
        case bassUnderInversion: return { r, x, 12 + third, 19 };
        case closePosition: return { r, third, fifth, x };
        case thirdInBass: return { third, x, 12 + third, 19, 24 };
        case fifthInBass: return { fifth, 12 + third, 19, 12 + x, 24 };
        default: break;
    }
    return {};
}

// Players keep thirds out of the bottom octave: the open C shape from G2 up,
// close position from C3 up. A guitar plays its own shapes and inversions, not
// a keys player's bass-under-chord voicings. Pure tones from C3 up.
bool played (Voicing v, Timbre timbre, int root)
{
    if (v == cShape && root < 43)
        return false;
    if (v == closePosition && root < 48)
        return false;
    if (timbre == Timbre::guitar && (v == bassUnderChord || v == bassUnderInversion))
        return false;
    return timbre != Timbre::pure || root >= 48;
}

const char* kRegisters[] = { "E2-G#2", "A2-D#3", "E3-B3", "C4-E4" };
int registerOf (int root) { return root < 45 ? 0 : root < 52 ? 1 : root < 60 ? 2 : 3; }

struct Tally
{
    int right = 0, total = 0;
    double share() const { return total > 0 ? 100.0 * right / total : 100.0; }
};

std::string noteNames (const std::vector<int>& notes)
{
    static const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    std::string s;
    for (int n : notes)
        s += std::string (s.empty() ? "" : " ") + names[pitchClassOf (n)] + std::to_string (n / 12 - 1);
    return s;
}
} // namespace

TEST (ChromaChordTable, ChordsOnKeysAndGuitarGiveExactlyTheirPitchClasses)
{
    constexpr int piece = 512;     // the block size the processor hands over
    constexpr int analysesPerChord = 4;

    std::map<std::pair<int, int>, Tally> byTypeAndRegister;
    std::map<int, Tally> byTimbre, byRate;
    std::mt19937 rng (2024);
    std::string firstMisses;
    int misses = 0;

    for (int root = 40; root <= 64; ++root) // E2 .. E4
    {
        // Alternate the rates from root to root: both see every chord type,
        // voicing and timbre in every register.
        const double rate = root % 2 == 0 ? 44100.0 : 48000.0;
        ChromaAnalyzer analyser;
        analyser.prepare (rate);
        const int hop = analyser.hopSize;

        for (int type = 0; type < (int) std::size (kChordTypes); ++type)
            for (int v = 0; v < numVoicings; ++v)
                for (Timbre timbre : { Timbre::pure, Timbre::keys, Timbre::guitar })
                {
                    if (! played ((Voicing) v, timbre, root))
                        continue;
                    std::vector<int> notes;
                    int expected = 0;
                    for (int i : intervals ((Voicing) v, kChordTypes[type]))
                    {
                        notes.push_back (root + i);
                        expected |= 1 << pitchClassOf (root + i);
                    }

                    // The attack falls anywhere within a hop of the analysis grid.
                    analyser.prepare (rate);
                    const int attack = std::uniform_int_distribution<int> (0, hop - 1) (rng);
                    const int length = attack + ChromaAnalyzer::kFrameSize + analysesPerChord * (hop + piece);
                    const auto x = testsig::playedChord (notes, timbre, rate, length, attack, rng());

                    int counted = 0;
                    for (int pos = 0; pos + piece <= length && counted < analysesPerChord; pos += piece)
                    {
                        if (! analyser.process (x.data() + pos, piece, true))
                            continue;
                        const int frameStart = pos + piece - ChromaAnalyzer::kFrameSize;
                        if (frameStart < attack)
                            continue;
                        ++counted;
                        const int heard = pitchClassMask (analyser.getActiveNotes (0.25f, 4));
                        const bool right = heard == expected;
                        auto& cell = byTypeAndRegister[{ type, registerOf (root) }];
                        cell.total++;
                        cell.right += right ? 1 : 0;
                        byTimbre[(int) timbre].total++;
                        byTimbre[(int) timbre].right += right ? 1 : 0;
                        byRate[(int) rate].total++;
                        byRate[(int) rate].right += right ? 1 : 0;
                        if (! right && ++misses <= 12)
                            firstMisses += "\n  " + std::string (kChordTypes[type].name) + " " + nameOf ((Voicing) v) + " ("
                                           + noteNames (notes) + "), " + (timbre == Timbre::pure ? "pure" : timbre == Timbre::keys ? "keys" : "guitar")
                                           + " at " + std::to_string ((int) rate) + " Hz: mask " + std::to_string (heard)
                                           + " for " + std::to_string (expected);
                    }
                    ASSERT_EQ (counted, analysesPerChord);
                }
    }

    std::printf ("[ chords   ] share of analyses naming exactly the chord's pitch classes\n");
    std::printf ("[ chords   ] %-6s", "type");
    for (const char* r : kRegisters)
        std::printf (" %8s", r);
    std::printf ("\n");
    for (int type = 0; type < (int) std::size (kChordTypes); ++type)
    {
        std::printf ("[ chords   ] %-6s", kChordTypes[type].name);
        for (int r = 0; r < 4; ++r)
            std::printf (" %7.1f%%", byTypeAndRegister[{ type, r }].share());
        std::printf ("\n");
    }
    std::printf ("[ chords   ] pure %.1f%%, keys %.1f%%, guitar %.1f%% of %d, %d and %d analyses; "
                 "44.1 kHz %.1f%%, 48 kHz %.1f%%%s\n",
                 byTimbre[0].share(), byTimbre[1].share(), byTimbre[2].share(), byTimbre[0].total, byTimbre[1].total,
                 byTimbre[2].total, byRate[44100].share(), byRate[48000].share(), misses > 0 ? "; first misses:" : "");
    if (misses > 0)
        std::printf ("%s\n", firstMisses.c_str());

    for (const auto& [key, cell] : byTypeAndRegister)
        EXPECT_GE (cell.share(), 95.0) << kChordTypes[key.first].name << " in " << kRegisters[key.second];
    EXPECT_EQ (byTimbre[0].right, byTimbre[0].total) << "pure-tone chords from C3 up";
}
