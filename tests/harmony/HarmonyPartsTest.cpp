// Two small parts of the harmony chunk that a listener hears directly: the
// dry lead's delay and the reverb on the harmony bus.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DryDelay.h"
#include "HarmonyReverb.h"
#include "TestSignals.h"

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
