// The sidechain chroma analyser: hop and bin tables, ring and hop timing, the
// active-note walk, overtone suppression, and the notes it hears in chords of
// pure tones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <fftw3.h>

#include "ChromaAnalyzer.h"
#include "TestSignals.h"

namespace
{
constexpr int kC = 0, kCs = 1, kD = 2, kDs = 3, kE = 4, kF = 5, kG = 7, kA = 9, kAs = 10, kB = 11;

std::vector<int> flagged (const std::array<bool, 12>& flags)
{
    std::vector<int> out;
    for (int pc = 0; pc < 12; ++pc)
        if (flags[(size_t) pc])
            out.push_back (pc);
    return out;
}

double noteHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

std::vector<float> chord (const std::vector<int>& notes, double rate, int length)
{
    std::vector<float> out ((size_t) length, 0.0f);
    for (int note : notes)
    {
        const auto tone = testsig::sine (noteHz (note), rate, length, 0.2f, 0.7 * note);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] += tone[i];
    }
    return out;
}

/** Feeds the signal in pieces and returns how many analyses ran. */
int feed (ChromaAnalyzer& c, const std::vector<float>& x, int piece, bool analyse = true)
{
    int analyses = 0;
    for (size_t pos = 0; pos < x.size(); pos += (size_t) piece)
        analyses += c.process (x.data() + pos, (int) std::min<size_t> ((size_t) piece, x.size() - pos), analyse) ? 1 : 0;
    return analyses;
}

std::vector<int> strongest (const float* profile, int count)
{
    std::vector<int> order (12);
    for (int i = 0; i < 12; ++i)
        order[(size_t) i] = i;
    std::stable_sort (order.begin(), order.end(), [&] (int a, int b) { return profile[a] > profile[b]; });
    order.resize ((size_t) count);
    std::sort (order.begin(), order.end());
    return order;
}
} // namespace

TEST (ChromaAnalyzer, HopSizeFollowsTheRate)
{
    const std::pair<double, int> cases[] = { { 44100.0, 2028 }, { 48000.0, 2208 }, { 96000.0, 4416 },
                                             { 8000.0, 368 }, { 5000.0, 256 }, { 1000.0, 256 } };
    for (const auto& [rate, hop] : cases)
    {
        ChromaAnalyzer c;
        EXPECT_EQ (c.hopSize, 2048);
        c.prepare (rate);
        EXPECT_EQ (c.hopSize, hop) << rate;
    }
}

TEST (ChromaAnalyzer, BinTablesCoverOneHundredToTwoThousandHertz)
{
    struct Case
    {
        double rate;
        int firstBin, lastBin;
    };
    for (const Case& c : { Case { 44100.0, 19, 371 }, Case { 48000.0, 18, 341 }, Case { 96000.0, 9, 170 } })
    {
        SCOPED_TRACE (c.rate);
        ChromaAnalyzer a;
        a.prepare (c.rate);
        ASSERT_EQ (a.binPitchClass.size(), 4096u);
        ASSERT_EQ (a.binWeight.size(), 4096u);

        const double binHz = c.rate / 8192.0;
        for (int k = 0; k < 4096; ++k)
        {
            const bool inBand = k >= c.firstBin && k <= c.lastBin;
            ASSERT_EQ (a.binPitchClass[(size_t) k] >= 0, inBand) << k;
            if (! inBand)
            {
                ASSERT_EQ (a.binWeight[(size_t) k], 0.0f) << k;
                continue;
            }
            // The nearest equal-tempered note (skipping bins within a hair of a half).
            const double note = 12.0 * std::log2 (k * binHz / 440.0) + 69.0;
            if (std::abs (note - std::floor (note) - 0.5) > 1e-3)
            {
                EXPECT_EQ (a.binPitchClass[(size_t) k], (int) std::lround (note) % 12) << k;
            }
            // The reciprocal of the number of bins one semitone spans here.
            const double semitoneBins = k * (std::pow (2.0, 1.0 / 12.0) - 1.0);
            EXPECT_NEAR (a.binWeight[(size_t) k], 1.0 / std::max (1.0, semitoneBins), 1e-5) << k;
            EXPECT_GT (a.binWeight[(size_t) k], 0.0f);
            EXPECT_LE (a.binWeight[(size_t) k], 1.0f);
        }
    }

    ChromaAnalyzer a;
    a.prepare (44100.0);
    EXPECT_EQ (a.binPitchClass[19], 8); // 102.28 Hz: G#2
    EXPECT_EQ (a.binPitchClass[18], -1); // 96.9 Hz
    EXPECT_EQ (a.binPitchClass[371], kB); // 1997.2 Hz
    EXPECT_EQ (a.binPitchClass[0], -1);

    // Window: symmetric Hann, zero at both ends, one in the middle.
    EXPECT_EQ (a.window.front(), 0.0f);
    EXPECT_NEAR (a.window.back(), 0.0f, 1e-6f);
    EXPECT_NEAR (a.window[4095], 1.0f, 1e-6f);
    EXPECT_NEAR (a.window[100], a.window[8191 - 100], 1e-6f);
}

TEST (ChromaAnalyzer, RingFillsAfter8192SamplesThenCountsHops)
{
    ChromaAnalyzer c;
    c.prepare (44100.0);
    const auto x = testsig::sine (440.0, 44100.0, 20000);

    EXPECT_FALSE (c.process (x.data(), 8191, true));
    EXPECT_FALSE (c.ringFull);
    EXPECT_EQ (c.writePos, 8191);
    EXPECT_EQ (c.hopCounter, 0);

    EXPECT_FALSE (c.process (x.data() + 8191, 1, true));
    EXPECT_TRUE (c.ringFull);
    EXPECT_EQ (c.writePos, 0);
    EXPECT_EQ (c.hopCounter, 1); // the filling call counts whole

    // One long call analyses once and drops the samples beyond the hop.
    EXPECT_TRUE (c.process (x.data() + 8192, 5000, true));
    EXPECT_EQ (c.hopCounter, 0);
    EXPECT_EQ (c.writePos, 5000);
    EXPECT_GT (c.rawChroma[kA], 0.5f);

    EXPECT_FALSE (c.process (x.data() + 13192, 2027, true));
    EXPECT_EQ (c.hopCounter, 2027);
    EXPECT_TRUE (c.process (x.data() + 15219, 1, true));
    EXPECT_EQ (c.hopCounter, 0);
}

TEST (ChromaAnalyzer, FirstAndLaterAnalysesFallOnTheExpectedPieces)
{
    struct Case
    {
        double rate;
        int piece, first, second;
    };
    const Case cases[] = {
        { 44100.0, 512, 19, 23 },  // ring full in piece 16, then 4 x 512 >= 2028
        { 48000.0, 512, 20, 25 },  // 5 x 512 >= 2208
        { 44100.0, 128, 79, 95 },  // ring full in piece 64, then 16 x 128 >= 2028
        { 44100.0, 3000, 3, 4 },   // piece 3 fills the ring and reaches the hop at once
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, pieces of " << c.piece);
        ChromaAnalyzer a;
        a.prepare (c.rate);
        const auto x = testsig::sine (330.0, c.rate, c.piece * c.second);
        std::vector<int> analysed;
        for (int i = 0; i < c.second; ++i)
            if (a.process (x.data() + (size_t) i * (size_t) c.piece, c.piece, true))
                analysed.push_back (i + 1);
        EXPECT_EQ (analysed, (std::vector<int> { c.first, c.second }));
    }
}

TEST (ChromaAnalyzer, WithoutAnalysisTheRingAndHopAdvanceButNothingChanges)
{
    ChromaAnalyzer on, off;
    on.prepare (48000.0);
    off.prepare (48000.0);
    const auto x = chord ({ 60, 64, 67 }, 48000.0, 48000);

    for (size_t pos = 0; pos + 300 <= x.size(); pos += 300)
    {
        const bool analysedOn = on.process (x.data() + pos, 300, true);
        const bool analysedOff = off.process (x.data() + pos, 300, false);
        ASSERT_FALSE (analysedOff);
        ASSERT_EQ (on.writePos, off.writePos);
        ASSERT_EQ (on.ringFull, off.ringFull);
        ASSERT_EQ (on.hopCounter, off.hopCounter);
        if (analysedOn)
        {
            ASSERT_EQ (on.hopCounter, 0);
        }
    }
    EXPECT_EQ (on.ring, off.ring);
    EXPECT_GT (on.rawChroma[kC], 0.0f);
    for (int p = 0; p < 12; ++p)
    {
        EXPECT_EQ (off.rawChroma[p], 0.0f);
        EXPECT_EQ (off.chroma[p], 0.0f);
    }
    EXPECT_TRUE (flagged (off.getActiveNotes (0.25f, 4)).empty());
}

TEST (ChromaAnalyzer, ProfilesFromFoldedSumsAndNoteLevels)
{
    ChromaAnalyzer c;
    c.prepare (44100.0);

    // Equal energy everywhere: the suppression removes it all; equal notes
    // share the chord profile alike.
    const float equal[12] = { 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3 };
    c.buildProfiles (equal, equal);
    for (int p = 0; p < 12; ++p)
    {
        EXPECT_FLOAT_EQ (c.rawChroma[p], 1.0f / 12.0f);
        EXPECT_EQ (c.chroma[p], 0.0f);
    }
    EXPECT_EQ (flagged (c.getActiveNotes (0.25f, 4)), (std::vector<int> { kC, kCs, kD, kDs }));

    // A C with its overtone classes G (3rd harmonic), E (5th) and A# (7th) in
    // the folded sums: each loses a share of C, so C dominates the clean
    // profile. The chord profile follows the note levels alone.
    float overtones[12] = {};
    overtones[kC] = 1.0f;
    overtones[kG] = 0.5f;
    overtones[kE] = 0.3f;
    overtones[kAs] = 0.25f;
    float justC[12] = {};
    justC[kC] = 2.0f;
    c.buildProfiles (overtones, justC);
    EXPECT_EQ (c.rawChroma[kC], 1.0f);
    EXPECT_EQ (flagged (c.getActiveNotes (0.25f, 4)), std::vector<int> { kC });
    float sum = 0.0f;
    for (float v : c.chroma)
        sum += v;
    EXPECT_NEAR (sum, 1.0f, 1e-6f);
    EXPECT_GT (c.chroma[kC], 0.8f);
    const float folded = 1.0f + 0.5f + 0.3f + 0.25f;
    for (int p : { kG, kE, kAs })
        EXPECT_LT (c.chroma[p] / c.chroma[kC], overtones[p] / folded / (overtones[kC] / folded)) << p;

    // Hand-worked: two passes on C = 1, D = 1 (D + 2 = E, D + 5 = G, D + 8 = A#, all 0;
    // C loses 0.4 x D per pass): C: 1 -> 0.6 -> 0.2; D stays 1; floor 0.
    float pair[12] = {};
    pair[kC] = 1.0f;
    pair[kD] = 1.0f;
    c.buildProfiles (pair, pair);
    EXPECT_NEAR (c.chroma[kC], 0.2f / 1.2f, 1e-6f);
    EXPECT_NEAR (c.chroma[kD], 1.0f / 1.2f, 1e-6f);
    EXPECT_FLOAT_EQ (c.rawChroma[kC], 0.5f);

    // Nothing, or non-finite sums, give silent profiles, whatever the notes say.
    const float nothing[12] = {};
    c.buildProfiles (nothing, equal);
    float bad[12] = {};
    bad[kE] = std::numeric_limits<float>::infinity();
    c.buildProfiles (bad, equal);
    for (int p = 0; p < 12; ++p)
    {
        EXPECT_EQ (c.rawChroma[p], 0.0f);
        EXPECT_EQ (c.chroma[p], 0.0f);
    }
    EXPECT_TRUE (flagged (c.getActiveNotes (0.25f, 4)).empty());
}

TEST (ChromaAnalyzer, ActiveNotesWalkStrongestFirst)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, float>> shares;
        int maxNotes;
        std::vector<int> notes;
    };
    const Case cases[] = {
        { "triad with a weak seventh", { { kC, 0.5f }, { kE, 0.3f }, { kG, 0.15f }, { kB, 0.05f } }, 4, { kC, kE, kG } },
        { "exactly a quarter of the strongest counts", { { kD, 0.4f }, { kA, 0.1f } }, 4, { kD, kA } },
        { "order by share, not pitch class", { { kB, 0.4f }, { kF, 0.35f }, { kC, 0.2f }, { kE, 0.05f } }, 2, { kF, kB } },
        { "at most maxNotes", { { 1, 0.2f }, { 3, 0.2f }, { 5, 0.2f }, { 7, 0.2f }, { 9, 0.1f }, { 11, 0.1f } }, 4, { 1, 3, 5, 7 } },
        { "a weak one stops the walk", { { kC, 0.6f }, { kE, 0.1f }, { kG, 0.1f } }, 4, { kC } },
        { "tiny shares are no notes", { { kC, 1e-6f } }, 4, {} },
        { "maxNotes 0", { { kC, 1.0f } }, 0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ChromaAnalyzer a;
        a.prepare (44100.0);
        for (const auto& [pc, share] : c.shares)
            a.rawChroma[pc] = share;
        EXPECT_EQ (flagged (a.getActiveNotes (0.25f, c.maxNotes)), c.notes);
    }
}

TEST (ChromaAnalyzer, HearsTheNotesOfPureToneChords)
{
    // Chords of equal sines voiced from E4 up, where a semitone spans at least
    // three bins. The clean profile peaks on the root; as it reads a fifth or
    // third above a louder note as that note's overtone, it may drop such
    // chord tones (the fifth of a pure minor triad goes entirely), but it
    // never promotes a note outside the chord.
    struct Case
    {
        const char* what;
        std::vector<int> notes;
        std::vector<int> classes;
        int root;
    };
    const Case cases[] = {
        { "C major", { 72, 76, 79 }, { kC, kE, kG }, kC },
        { "A minor", { 69, 72, 76 }, { kC, kE, kA }, kA },
        { "F major", { 65, 69, 72 }, { kC, kF, kA }, kF },
        { "D major", { 62, 66, 69 }, { kD, 6, kA }, kD },
        { "B flat major", { 70, 74, 77 }, { kD, kF, kAs }, kAs },
        { "G7", { 67, 71, 74, 77 }, { kD, kF, kG, kB }, kG },
        { "E minor", { 76, 79, 83 }, { kE, kG, kB }, kE },
    };
    for (double rate : { 44100.0, 48000.0 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.what << " at " << rate);
            ChromaAnalyzer a;
            a.prepare (rate);
            ASSERT_GT (feed (a, chord (c.notes, rate, (int) rate), 512), 0);
            EXPECT_EQ (flagged (a.getActiveNotes (0.25f, 4)), c.classes);

            EXPECT_EQ (strongest (a.chroma, 1), std::vector<int> { c.root });
            for (int p = 0; p < 12; ++p)
            {
                if (std::find (c.classes.begin(), c.classes.end(), p) == c.classes.end())
                {
                    EXPECT_LT (a.chroma[p], 0.1f) << p;
                }
            }
        }
    }
}

TEST (ChromaAnalyzer, SilenceAndNonFiniteInputGiveNoNotes)
{
    ChromaAnalyzer c;
    c.prepare (44100.0);
    ASSERT_GT (feed (c, std::vector<float> (20000, 0.0f), 512), 0);
    for (int p = 0; p < 12; ++p)
        EXPECT_EQ (c.rawChroma[p], 0.0f);
    EXPECT_TRUE (flagged (c.getActiveNotes (0.25f, 4)).empty());

    // A NaN in the frame silences the profiles rather than poisoning them, and
    // once it has left the ring the analyser hears again.
    auto tone = chord ({ 72, 76, 79 }, 44100.0, 44100);
    tone[10000] = std::numeric_limits<float>::quiet_NaN();
    feed (c, std::vector<float> (tone.begin(), tone.begin() + 12000), 512);
    for (int p = 0; p < 12; ++p)
    {
        EXPECT_FALSE (std::isnan (c.rawChroma[p]));
        EXPECT_FALSE (std::isnan (c.chroma[p]));
    }
    feed (c, std::vector<float> (tone.begin() + 12000, tone.end()), 512);
    EXPECT_EQ (flagged (c.getActiveNotes (0.25f, 4)), (std::vector<int> { kC, kE, kG }));
}

TEST (ChromaAnalyzer, TransformIsFftw)
{
    // JUCE's FFTW engine plans its complex transform out of place with
    // FFTW_ESTIMATE | FFTW_UNALIGNED; the same plan run directly must give the
    // very same bits. JUCE's own fallback transform would not.
    constexpr int n = ChromaAnalyzer::kFrameSize;
    const auto x = testsig::noise (n, 0.5f, 3);
    std::vector<juce::dsp::Complex<float>> in ((size_t) n), viaJuce ((size_t) n), direct ((size_t) n);
    for (int i = 0; i < n; ++i)
        in[(size_t) i] = { x[(size_t) i], 0.0f };

    ChromaAnalyzer c;
    c.fft.perform (in.data(), viaJuce.data(), false);

    auto* plan = fftwf_plan_dft_1d (n, reinterpret_cast<fftwf_complex*> (in.data()),
                                    reinterpret_cast<fftwf_complex*> (direct.data()), FFTW_FORWARD,
                                    FFTW_ESTIMATE | FFTW_UNALIGNED);
    ASSERT_NE (plan, nullptr);
    fftwf_execute (plan);
    fftwf_destroy_plan (plan);

    EXPECT_EQ (std::memcmp (viaJuce.data(), direct.data(), sizeof (float) * 2 * (size_t) n), 0);
}
