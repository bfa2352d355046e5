// Three small parts of the harmony chunk that a listener hears directly: the
// dry lead's delay, the level match of each harmony voice and the reverb on
// the harmony bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Decorrelator.h"
#include "DryDelay.h"
#include "HarmonyReverb.h"
#include "TestSignals.h"
#include "VoiceLevelMatch.h"

TEST (DryDelay, DelaysByExactlyTheAskedSamplesIncludingNone)
{
    for (int delay : { 0, 1, 37, 1501, 1533 })
    {
        DryDelay line;
        line.prepare (512 + 1500 + 2 + 32); // room as the processor sizes it
        line.setDelay (delay);
        const auto in = testsig::impulse (4000, 100);
        std::vector<float> out (in.size());
        for (size_t i = 0; i < in.size(); i += 300)
            line.process (in.data() + i, out.data() + i, (int) std::min<size_t> (300, in.size() - i));
        const int expected = std::min (delay, line.size - 1);
        for (size_t j = 0; j < out.size(); ++j)
            ASSERT_EQ (out[j], (int) j == 100 + expected ? 1.0f : 0.0f) << "delay " << delay << " at " << j;
    }
}

TEST (DryDelay, MovingTheDelayJumpsTheReadPosition)
{
    DryDelay line;
    line.prepare (64);
    std::vector<float> ramp (40), out (40);
    for (int j = 0; j < 40; ++j)
        ramp[(size_t) j] = (float) j;
    line.setDelay (10);
    line.process (ramp.data(), out.data(), 20);
    line.setDelay (3);
    line.process (ramp.data() + 20, out.data() + 20, 20);
    EXPECT_EQ (out[19], 9.0f);
    EXPECT_EQ (out[20], 17.0f); // from now on 3 samples late
    EXPECT_EQ (out[39], 36.0f);
}

namespace
{
constexpr double kRate = 48000.0;

// A harmony-like stereo bus: two vowels, one a side.
struct Bus
{
    std::vector<float> left = testsig::vowel (220.0, kRate, (int) kRate * 6, 0.3f);
    std::vector<float> right = testsig::vowel (277.2, kRate, (int) kRate * 6, 0.3f);
};

// Runs the bus through the reverb in chunks of `chunk`, with the amount
// switched from `onAt` to `offAt` seconds; returns left and right.
std::pair<std::vector<float>, std::vector<float>> run (int chunk, double onAt, double offAt, float amount = 0.8f)
{
    Bus bus;
    HarmonyReverb reverb;
    reverb.prepare (kRate, chunk);
    for (size_t i = 0; i < bus.left.size(); i += (size_t) chunk)
    {
        const int n = (int) std::min<size_t> ((size_t) chunk, bus.left.size() - i);
        const double t = (double) i / kRate;
        reverb.process (bus.left.data() + i, bus.right.data() + i, n, t >= onAt && t < offAt ? amount : 0.0f, 0.5f);
    }
    return { bus.left, bus.right };
}

double rmsDb (const std::vector<float>& x, double from, double to)
{
    return 20.0 * std::log10 (testsig::rms (x, (int) (from * kRate), (int) (to * kRate)));
}
} // namespace

TEST (HarmonyReverb, TheHarmoniesKeepTheirLevelWhenTheReverbStartsAndItsTailEnds)
{
    const auto dry = run (256, 99.0, 99.0);
    const auto wet = run (256, 0.5, 1.0);

    // Before the reverb's first reflection the bus is exactly what it was.
    for (size_t j = 0; j < (size_t) (0.515 * kRate); ++j)
        ASSERT_EQ (wet.first[j], dry.first[j]) << "sample " << j;
    // Where the reverb has let go (wet level 0, its tail still fed, and after
    // the tail is over) the bus is the dry bus, not 6 dB louder or softer.
    for (auto [from, to] : { std::pair { 1.1, 1.5 }, std::pair { 3.0, 4.9 }, std::pair { 5.1, 6.0 } })
    {
        EXPECT_NEAR (rmsDb (wet.first, from, to), rmsDb (dry.first, from, to), 0.01) << from << " s";
        EXPECT_NEAR (rmsDb (wet.second, from, to), rmsDb (dry.second, from, to), 0.01) << from << " s";
    }
    // And it does reverberate while on.
    EXPECT_GT (rmsDb (wet.first, 0.7, 1.0) - rmsDb (dry.first, 0.7, 1.0), 0.5);
}

TEST (HarmonyReverb, TailLastsFourSecondsOfAudioWhateverTheChunksAndSkipsEmptyChunks)
{
    for (int chunk : { 32, 512 })
    {
        std::vector<float> l ((size_t) chunk, 0.1f), r ((size_t) chunk, 0.1f);
        HarmonyReverb reverb;
        reverb.prepare (kRate, chunk);
        EXPECT_FALSE (reverb.process (l.data(), r.data(), chunk, 0.0f, 0.5f)) << "never turned on";
        EXPECT_TRUE (reverb.process (l.data(), r.data(), chunk, 0.5f, 0.5f));
        // A chunk of no samples neither runs the reverb nor moves the count.
        EXPECT_FALSE (reverb.process (l.data(), r.data(), 0, 0.5f, 0.5f));
        EXPECT_EQ (reverb.tailSamplesLeft(), (long long) (4 * kRate));

        long long ran = 0;
        while (reverb.process (l.data(), r.data(), chunk, 0.0f, 0.5f))
        {
            ran += chunk;
            reverb.process (l.data(), r.data(), 0, 0.0f, 0.5f);
        }
        EXPECT_GE (ran, (long long) (4 * kRate)) << "chunks of " << chunk;
        EXPECT_LT (ran, (long long) (4 * kRate) + chunk) << "chunks of " << chunk;
    }
}

namespace
{
// A sung line of 0.4 s notes with 0.15 s rests between them, each note
// starting at full level: the hardest onsets.
const std::vector<float>& sungWithRests()
{
    static const auto line = [] {
        std::vector<double> f0;
        for (double hz : { 196.0, 220.0, 247.0, 262.0, 294.0, 262.0, 247.0, 220.0 })
        {
            f0.insert (f0.end(), (size_t) (0.4 * kRate), hz);
            f0.insert (f0.end(), (size_t) (0.15 * kRate), 0.0);
        }
        return testsig::vowelAlong (f0, kRate, 0.5f);
    }();
    return line;
}

// `x` times `gain`, starting `late` samples later (earlier when negative),
// as long as `x`: an engine's output that is not quite aligned with the
// delay line.
std::vector<float> scaledAndMoved (const std::vector<float>& x, float gain, int late)
{
    std::vector<float> out (x.size(), 0.0f);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const long j = (long) i - late;
        if (j >= 0 && j < (long) x.size())
            out[i] = gain * x[(size_t) j];
    }
    return out;
}

// The gain at the end of every chunk of `chunk` samples, the voice singing
// throughout.
std::vector<float> followInChunks (VoiceLevelMatch& match, const std::vector<float>& lead, const std::vector<float>& voice,
                                   int latency, int chunk = 256)
{
    std::vector<float> gains;
    for (size_t i = 0; i + (size_t) chunk <= lead.size(); i += (size_t) chunk)
        gains.push_back (match.follow (lead.data() + i, voice.data() + i, chunk, kRate, latency, true, 1.0f));
    return gains;
}

double db (double x) { return 20.0 * std::log10 (x); }
} // namespace

TEST (VoiceLevelMatch, BringsAVoiceToItsLeadsLevelAndHoldsItThroughRestsAndOnsets)
{
    // The voice is the lead at another level, up to 20 ms off: any movement
    // of the gain once it has found the level is pumping.
    struct Case { float level; int late; };
    const Case cases[] = { { 0.4f, 0 }, { 2.0f, 480 }, { 0.5f, -480 }, { 1.0f, 960 } };
    const auto& lead = sungWithRests();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "voice at " << c.level << ", " << c.late << " samples late");
        VoiceLevelMatch match;
        match.reset();
        const auto gains = followInChunks (match, lead, scaledAndMoved (lead, c.level, c.late), 0);

        const double wanted = -db (c.level);
        double low = 1e9, high = -1e9, steepest = 0.0;
        for (size_t k = (size_t) (0.5 * kRate / 256); k < gains.size(); ++k)
        {
            low = std::min (low, db (gains[k]));
            high = std::max (high, db (gains[k]));
            steepest = std::max (steepest, std::abs (db (gains[k]) - db (gains[k - 1])));
        }
        // From the second note on, through every rest and onset. Measured:
        // within 0.4 dB, at most 0.012 dB per chunk (followers ten times
        // faster move it by 0.1 dB per chunk and 0.6 dB in all).
        EXPECT_GT (low, wanted - 0.5);
        EXPECT_LT (high, wanted + 0.5);
        EXPECT_LT (steepest, 0.05);
    }
}

TEST (VoiceLevelMatch, SilenceNoiseAndAnEngineFillingUpTeachItNothing)
{
    const auto& lead = sungWithRests();
    const auto voice = scaledAndMoved (lead, 0.5f, 0);
    const int latency = 2047, chunk = 256;
    VoiceLevelMatch match;
    match.reset();
    followInChunks (match, lead, voice, latency);
    const float learned = match.gain();
    ASSERT_NEAR (db (learned), 6.0, 0.1);

    // The lead silent or at -70 dBFS while the engine gives noise at -40 dBFS,
    // the voice not singing while the lead sings, and an engine that starts
    // from silence again and gives nothing for twice its latency: the gain
    // stays exactly where it was.
    const std::vector<float> silence (lead.size(), 0.0f);
    const auto hiss = testsig::noise ((int) lead.size(), 0.0003f, 3);
    const auto engineNoise = testsig::noise ((int) lead.size(), 0.01f, 5);
    for (const auto* quiet : { &silence, &hiss })
        for (size_t i = 0; i + chunk <= lead.size(); i += chunk)
            ASSERT_EQ (match.follow (quiet->data() + i, engineNoise.data() + i, chunk, kRate, latency, true, 1.0f), learned);
    for (size_t i = 0; i + chunk <= lead.size(); i += chunk)
        ASSERT_EQ (match.follow (lead.data() + i, silence.data() + i, chunk, kRate, latency, false, 1.0f), learned);
    match.restart();
    for (int i = 0; i < 2 * latency; i += chunk) // every chunk that starts within twice the latency
        ASSERT_EQ (match.follow (lead.data() + i, silence.data() + i, chunk, kRate, latency, true, 1.0f), learned);

    // Then it learns again: the voice 12 dB louder.
    const auto louder = scaledAndMoved (lead, 2.0f, 0);
    followInChunks (match, lead, louder, latency);
    EXPECT_NEAR (db (match.gain()), -6.0, 0.1);

    // A new latency is waited out the same way.
    const float before = match.gain();
    for (int i = 0; i < 2 * 1440; i += chunk)
        ASSERT_EQ (match.follow (lead.data() + i, silence.data() + i, chunk, kRate, 1440, true, 1.0f), before);
    EXPECT_NE (match.follow (lead.data(), voice.data(), chunk, kRate, 1440, true, 1.0f), before);
}

TEST (VoiceLevelMatch, TheGainReachesTwentyDecibelsForAClearlySungLeadAndNineAndAHalfForAFaintOne)
{
    // The reach is how far the lead's notes stand above -60 dBFS, from 9.5 dB
    // up to 20 dB: the line as sung (notes at -15 dBFS), 40 dB under it, and
    // 29 dB under it, where the reach lies in between.
    const auto& sung = sungWithRests();
    for (float leadGain : { 1.0f, 0.01f, 0.035f })
    {
        const auto lead = scaledAndMoved (sung, leadGain, 0);
        double notes = 0.0;
        int count = 0;
        for (float x : lead)
            if (x != 0.0f)
            {
                notes += (double) x * x;
                ++count;
            }
        const double reachDb = std::clamp (db (std::sqrt (notes / count) / 0.001), db (3.0), 20.0);
        for (float voiceGain : { 0.0001f, 10000.0f })
        {
            SCOPED_TRACE (testing::Message() << "lead at " << db (leadGain) << " dB, voice at " << db (voiceGain) << " dB of it");
            VoiceLevelMatch match;
            match.reset();
            followInChunks (match, lead, scaledAndMoved (lead, voiceGain, 0), 0);
            EXPECT_NEAR (db (match.gain()), voiceGain < 1.0f ? reachDb : -reachDb, 0.5);
        }
    }
}

namespace
{
// Sung notes of 0.4 s with a breath of 0.3 s between them (noise 20 dB
// under the notes), and where each lies: 1 on a note, 0 on a breath.
struct NotesAndBreaths
{
    std::vector<float> lead;
    std::vector<float> sung;
};

const NotesAndBreaths& notesAndBreaths()
{
    static const auto line = [] {
        NotesAndBreaths l;
        std::vector<double> f0;
        for (double hz : { 196.0, 220.0, 247.0, 262.0, 294.0, 262.0, 247.0, 220.0, 196.0, 220.0 })
        {
            f0.insert (f0.end(), (size_t) (0.4 * kRate), hz);
            f0.insert (f0.end(), (size_t) (0.3 * kRate), 0.0);
        }
        l.lead = testsig::vowelAlong (f0, kRate, 0.5f);
        const float notes = testsig::rms (l.lead, 0, (int) (0.4 * kRate));
        const auto breath = testsig::bandNoise ((int) f0.size(), kRate, 400.0, 5000.0, 0.1f * notes, 9);
        for (size_t i = 0; i < f0.size(); ++i)
        {
            l.sung.push_back (f0[i] > 0.0 ? 1.0f : 0.0f);
            if (f0[i] <= 0.0)
                l.lead[i] = breath[i];
        }
        return l;
    }();
    return line;
}
} // namespace

TEST (VoiceLevelMatch, SungNotesAndWhatIsNotSungEachKeepTheLeadsLevel)
{
    // The engine loses 10 dB on the notes and 3 dB on the breaths, and in
    // one case rings on at the note's level for 20 ms into each breath, as
    // an engine smears a note's end. Once learned, the gain brings each to
    // the lead's level: a breath must not take the notes' 10 dB.
    const auto& line = notesAndBreaths();
    for (int ringMs : { 0, 20 })
    {
        SCOPED_TRACE (testing::Message() << "the note ringing " << ringMs << " ms into the breath");
        std::vector<float> voice (line.lead.size());
        for (size_t i = 0; i < voice.size(); ++i)
            voice[i] = line.lead[i] * (line.sung[i] > 0.0f ? 0.316f : 0.708f);
        const int ring = (int) (ringMs * kRate / 1000.0);
        for (size_t i = 1; i < voice.size(); ++i)
            if (line.sung[i] == 0.0f && line.sung[i - 1] > 0.0f)
                for (int j = 0; j < ring; ++j)
                    voice[i + (size_t) j] = 0.316f * line.lead[i - (size_t) (ring - j)];

        VoiceLevelMatch match;
        match.reset();
        const int chunk = 256;
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i + chunk <= voice.size(); i += chunk)
            {
                const float gain = match.follow (line.lead.data() + i, voice.data() + i, chunk, kRate, 0, true,
                                                 line.sung[i + chunk - 1]);
                if (pass == 1 && line.sung[i] == line.sung[i + chunk - 1])
                {
                    ASSERT_NEAR (db (gain), line.sung[i] > 0.0f ? 10.0 : 3.0, 0.5) << "at " << (double) i / kRate << " s";
                }
            }
    }
}

TEST (Decorrelator, ItsShareKeepsItsLevelAndLosesTheWaveform)
{
    // Noise as a breath or a consonant, through each filter whole: the same
    // level, and little of the waveform left in common with the input or
    // with any other filter's output, so that copies add up in power.
    const auto in = testsig::bandNoise ((int) kRate, kRate, 400.0, 5000.0, 0.1f, 4);
    std::vector<std::vector<float>> outs;
    for (int filter = 0; filter < Decorrelator::kFilters; ++filter)
    {
        Decorrelator d;
        d.prepare (kRate, filter);
        auto out = in;
        for (size_t i = 0; i < out.size(); i += 240)
            d.process (out.data() + i, 240, 1.0f, 1.0f);
        EXPECT_NEAR (db (testsig::rms (out, 4800) / testsig::rms (in, 4800)), 0.0, 0.2) << "filter " << filter;
        outs.push_back (std::move (out));
    }
    const auto correlation = [] (const std::vector<float>& a, const std::vector<float>& b) {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (size_t i = 4800; i < a.size(); ++i)
        {
            ab += (double) a[i] * b[i];
            aa += (double) a[i] * a[i];
            bb += (double) b[i] * b[i];
        }
        return ab / std::sqrt (aa * bb);
    };
    for (size_t f = 0; f < outs.size(); ++f)
    {
        EXPECT_LT (std::abs (correlation (in, outs[f])), 0.15) << "filter " << f << " against its input";
        for (size_t g = f + 1; g < outs.size(); ++g)
            EXPECT_LT (std::abs (correlation (outs[f], outs[g])), 0.15) << "filters " << f << " and " << g;
    }
}

TEST (Decorrelator, OnlyTheShareSentRingsAndTheRestPassesUntouched)
{
    // A note kept out of the filter (share 0) passes bit for bit and leaves
    // nothing behind in it; a breath sent through (share 1) rings out for a
    // few milliseconds once it stops, then nothing; the crossfade between
    // them keeps a noise's level.
    const int chunk = 128;
    const auto note = testsig::vowel (220.0, kRate, (int) (0.5 * kRate), 0.5f);
    const auto breath = testsig::bandNoise ((int) (0.5 * kRate), kRate, 400.0, 5000.0, 0.1f, 5);
    Decorrelator d;
    d.prepare (kRate, 2);

    auto x = note;
    x.resize ((size_t) kRate, 0.0f);
    for (size_t i = 0; i < x.size(); i += chunk)
        d.process (x.data() + i, chunk, i < note.size() ? 0.0f : 1.0f, i < note.size() ? 0.0f : 1.0f);
    EXPECT_TRUE (std::equal (note.begin(), note.end(), x.begin()));
    EXPECT_EQ (testsig::peakAbs (x, (int) note.size()), 0.0f);

    x = breath;
    x.resize ((size_t) kRate, 0.0f);
    for (size_t i = 0; i < x.size(); i += chunk)
        d.process (x.data() + i, chunk, i < breath.size() ? 1.0f : 0.0f, i < breath.size() ? 1.0f : 0.0f);
    const int stop = (int) breath.size();
    EXPECT_GT (testsig::rms (x, stop, stop + (int) (0.005 * kRate)), 0.01f); // rings on, no cut
    EXPECT_LT (db (testsig::rms (x, stop + (int) (0.05 * kRate), stop + (int) (0.1 * kRate)) / 0.1), -90.0);
    EXPECT_EQ (testsig::peakAbs (x, stop + (int) (0.2 * kRate)), 0.0f);

    // The share moves from none to all and back over 20 ms at a time, a
    // hundred times: at each point of that cycle, the level over all of them.
    const auto noise = testsig::bandNoise ((int) (4 * kRate), kRate, 400.0, 5000.0, 0.1f, 6);
    x = noise;
    d.clear();
    const int steps = (int) (0.02 * kRate) / chunk;
    const auto shareAt = [&] (size_t k) { return (float) std::abs ((int) (k % (2 * (size_t) steps)) - steps) / (float) steps; };
    for (size_t i = 0, k = 0; i + chunk <= x.size(); i += chunk, ++k)
        d.process (x.data() + i, chunk, shareAt (k), shareAt (k + 1));
    std::vector<double> out (2 * (size_t) steps), in (2 * (size_t) steps);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const size_t at = (i / chunk) % out.size();
        out[at] += (double) x[i] * x[i];
        in[at] += (double) noise[i] * noise[i];
    }
    // The filter takes a few milliseconds to fill and to empty, so the level
    // dips a little as the share grows and rises as it shrinks (measured:
    // within 2 dB); a plain crossfade would lose 3 dB at half the share.
    double all = 0.0, allIn = 0.0;
    for (size_t at = 0; at < out.size(); ++at)
    {
        EXPECT_NEAR (10.0 * std::log10 (out[at] / in[at]), 0.0, 2.5) << "with the share at " << shareAt (at);
        all += out[at];
        allIn += in[at];
    }
    EXPECT_NEAR (10.0 * std::log10 (all / allIn), 0.0, 0.3);
}
