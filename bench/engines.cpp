// What each pitch-shift engine costs on one core (at 48 kHz unless told
// otherwise): CPU seconds per second of audio for one voice and for five (the
// harmony plug-in's four harmonies and its corrected lead), and the longest
// single block against the time the block lasts. For the vocoder also five
// voices with their frames staggered (slots 0..4 of 5) against five that all
// run their frames together.
//
// Usage: bench_engines [seconds per case, default 10] [--rate HZ] [--block N[,N...]]
//                      [--engine PSOLA|Signalsmith|Vocoder] [--passes N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchArgs.h"
#include "CpuTime.h"
#include "PitchShiftEngine.h"
#include "TestSignals.h"

namespace
{
constexpr double kF0 = 196.0;      // a sung G3
constexpr float kRatio = 1.26f;    // a major third up
constexpr float kFormant = 0.0f;

// Runs `voices` engines of one kind side by side over the same input, block by
// block, as a processor would within one audio callback.
BlockTimes::Figures run (ShiftEngineType type, double rate, int block, int voices, bool staggered, double seconds, int passes)
{
    const int warmup = (int) rate; // one second, not timed
    const int total = warmup + (int) (seconds * rate);
    const auto in = testsig::vowel (kF0, rate, total);
    std::vector<float> out ((size_t) block);
    const float period = (float) (rate / kF0);

    BlockTimes times;
    for (int pass = 0; pass < passes; ++pass)
    {
        std::vector<std::unique_ptr<PitchShiftEngine>> engines;
        for (int v = 0; v < voices; ++v)
        {
            auto e = createPitchShiftEngine (type);
            e->setFrameSlot (staggered ? v : 0, staggered ? voices : 1);
            e->prepare (rate, block);
            e->setLowestHz (80.0f);
            engines.push_back (std::move (e));
        }
        times.nextPass();
        for (int pos = 0; pos + block <= total; pos += block)
        {
            times.time (pos >= warmup, [&] {
                for (auto& e : engines)
                {
                    e->setPitchRatio (kRatio);
                    e->setFormantOffset (kFormant);
                    e->setSourcePeriod (period);
                    e->process (in.data() + pos, out.data(), block);
                }
            });
        }
    }
    return times.figures (block, rate);
}

void print (const char* name, int block, int voices, const char* slots, const BlockTimes::Figures& r)
{
    std::printf ("%-12s %5d %6d  %-10s %9.4f %9.3f %9.3f %9.3f %8.3f %8.1f%%\n", name, block, voices, slots,
                 r.cpuPerAudioSecond, r.worstCpuMs, r.p999WallMs, r.worstWallMs, r.deadlineMs,
                 100.0 * r.worstCpuMs / r.deadlineMs);
}
} // namespace

int main (int argc, char** argv)
{
    const auto args = BenchArgs::parse (argc, argv);
    const double rate = args.rate > 0.0 ? args.rate : 48000.0;
    const double seconds = args.seconds;
    std::printf ("%.0f Hz, vowel at %.0f Hz shifted by %.2f, %.0f s of audio per case, least of %d passes per block, one thread\n",
                 rate, kF0, (double) kRatio, seconds, args.passes);
    std::printf ("%-12s %5s %6s  %-10s %9s %9s %9s %9s %8s %9s\n", "engine", "block", "voices", "slots",
                 "cpu s/s", "worst cpu", "p99.9 wall", "worst wall", "block", "cpu/block");
    std::printf ("%-12s %5s %6s  %-10s %9s %9s %9s %9s %8s %9s\n", "", "", "", "", "", "ms", "ms", "ms", "ms", "worst");

    struct Kind { ShiftEngineType type; const char* name; };
    for (const Kind k : { Kind { ShiftEngineType::Psola, "PSOLA" }, Kind { ShiftEngineType::Signalsmith, "Signalsmith" },
                          Kind { ShiftEngineType::Vocoder, "Vocoder" } })
    {
        if (! args.wantsEngine (k.name))
            continue;
        for (int block : args.blocksOr ({ 128, 512 }))
        {
            print (k.name, block, 1, "-", run (k.type, rate, block, 1, false, seconds, args.passes));
            if (k.type == ShiftEngineType::Vocoder)
            {
                print (k.name, block, 5, "0..4 of 5", run (k.type, rate, block, 5, true, seconds, args.passes));
                print (k.name, block, 5, "all 0", run (k.type, rate, block, 5, false, seconds, args.passes));
            }
            else
            {
                print (k.name, block, 5, "-", run (k.type, rate, block, 5, false, seconds, args.passes));
            }
        }
    }
    return 0;
}
