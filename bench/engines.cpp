// What each pitch-shift engine costs on one core at 48 kHz: CPU seconds per
// second of audio for one voice and for five (the harmony plug-in's four
// harmonies and its corrected lead), and the longest single block against the
// time the block lasts. For the vocoder also five voices with their frames
// staggered (slots 0..4 of 5) against five that all run their frames together.
//
// Usage: bench_engines [seconds of audio per case, default 10]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "CpuTime.h"
#include "PitchShiftEngine.h"
#include "TestSignals.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr double kF0 = 196.0;      // a sung G3
constexpr float kRatio = 1.26f;    // a major third up
constexpr float kFormant = 0.0f;

struct Result
{
    double cpuPerAudioSecond;
    double worstWallMs;  // longest block as the clock on the wall saw it (includes being preempted)
    double worstCpuMs;   // longest block in CPU time of this thread: the engines' own work
    double p999WallMs;   // 99.9th percentile of the wall time per block
    double deadlineMs;   // how long the block lasts
};

// Runs `voices` engines of one kind side by side over the same input, block by
// block, as a processor would within one audio callback.
Result run (ShiftEngineType type, int block, int voices, bool staggered, double seconds)
{
    std::vector<std::unique_ptr<PitchShiftEngine>> engines;
    for (int v = 0; v < voices; ++v)
    {
        auto e = createPitchShiftEngine (type);
        e->setFrameSlot (staggered ? v : 0, staggered ? voices : 1);
        e->prepare (kRate, block);
        e->setLowestHz (80.0f);
        engines.push_back (std::move (e));
    }

    const int warmup = (int) kRate; // one second, not timed
    const int total = warmup + (int) (seconds * kRate);
    const auto in = testsig::vowel (kF0, kRate, total);
    std::vector<float> out ((size_t) block);
    const float period = (float) (kRate / kF0);

    double cpu = 0.0, worstCpu = 0.0;
    std::vector<double> walls;
    walls.reserve ((size_t) (total / block));
    for (int pos = 0; pos + block <= total; pos += block)
    {
        const bool timed = pos >= warmup;
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        for (auto& e : engines)
        {
            e->setPitchRatio (kRatio);
            e->setFormantOffset (kFormant);
            e->setSourcePeriod (period);
            e->process (in.data() + pos, out.data(), block);
        }
        const double used = threadCpuSeconds() - cpuStart;
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        if (timed)
        {
            cpu += used;
            worstCpu = std::max (worstCpu, used);
            walls.push_back (wall);
        }
    }
    std::sort (walls.begin(), walls.end());
    const double p999 = walls[std::min (walls.size() - 1, (size_t) ((double) walls.size() * 0.999))];
    return { cpu / seconds, walls.back() * 1000.0, worstCpu * 1000.0, p999 * 1000.0, 1000.0 * block / kRate };
}

void print (const char* name, int block, int voices, const char* slots, const Result& r)
{
    std::printf ("%-12s %5d %6d  %-10s %9.4f %9.3f %9.3f %9.3f %8.3f %8.1f%%\n", name, block, voices, slots,
                 r.cpuPerAudioSecond, r.worstCpuMs, r.p999WallMs, r.worstWallMs, r.deadlineMs,
                 100.0 * r.worstCpuMs / r.deadlineMs);
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 10.0;
    std::printf ("48 kHz, vowel at %.0f Hz shifted by %.2f, %.0f s of audio per case, one thread\n", kF0, (double) kRatio, seconds);
    std::printf ("%-12s %5s %6s  %-10s %9s %9s %9s %9s %8s %9s\n", "engine", "block", "voices", "slots",
                 "cpu s/s", "worst cpu", "p99.9 wall", "worst wall", "block", "cpu/block");
    std::printf ("%-12s %5s %6s  %-10s %9s %9s %9s %9s %8s %9s\n", "", "", "", "", "", "ms", "ms", "ms", "ms", "worst");

    struct Kind { ShiftEngineType type; const char* name; };
    for (const Kind k : { Kind { ShiftEngineType::Psola, "PSOLA" }, Kind { ShiftEngineType::Signalsmith, "Signalsmith" },
                          Kind { ShiftEngineType::Vocoder, "Vocoder" } })
    {
        for (int block : { 128, 512 })
        {
            print (k.name, block, 1, "-", run (k.type, block, 1, false, seconds));
            if (k.type == ShiftEngineType::Vocoder)
            {
                print (k.name, block, 5, "0..4 of 5", run (k.type, block, 5, true, seconds));
                print (k.name, block, 5, "all 0", run (k.type, block, 5, false, seconds));
            }
            else
            {
                print (k.name, block, 5, "-", run (k.type, block, 5, false, seconds));
            }
        }
    }
    return 0;
}
