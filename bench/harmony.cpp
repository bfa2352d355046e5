// What the whole harmony processor costs on one core with four harmonies and
// the corrected lead running, "Low" voice range, for each engine and for host
// blocks of 128 and 512 samples (at 48 kHz unless told otherwise): CPU seconds
// per second of audio and the longest block against the time the block lasts.
// The last rows follow one second of singing with subnormal input (a tail far
// below hearing), which must cost what silence costs: the processor flushes
// denormals, so no engine state crawls through the slow subnormal range.
//
// With --host it times as a host runs the processor: one fresh processor, one
// pass, every block from the first, over five phrases of that line (5 s sung,
// 1.5 s rest; --input singing: the line without rests), 256-sample blocks
// unless told otherwise; it prints where the worst block fell and how many
// blocks passed 70 % and 100 % of the deadline, per run and over --runs
// (--passes 3: each block at its least time over three passes).
//
// Usage: bench_harmony [seconds per case, default 10] [--rate HZ] [--block N[,N...]]
//                      [--engine Studio|Signalsmith|Live] [--input singing|silence|subnormal] [--passes N]
//        bench_harmony --host [seconds, default 32.5: five phrases] [--rate HZ] [--block N[,N...]]
//                      [--engine NAME] [--input phrases|singing] [--runs N] [--passes N] [--show PERCENT]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchArgs.h"
#include "ProcessorTimes.h"
#include "PluginProcessor.h"
#include "TestSignals.h"

namespace
{
void set (HarmonyEngineProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// A sung line: a vowel that moves between four notes every half second.
std::vector<float> singing (double rate, int total)
{
    std::vector<float> out;
    const double notes[] = { 196.0, 220.0, 246.9, 261.6 };
    for (int k = 0; (int) out.size() < total; ++k)
    {
        const auto v = testsig::vowel (notes[k % 4], rate, (int) (0.5 * rate), 0.5f);
        out.insert (out.end(), v.begin(), v.end());
    }
    out.resize ((size_t) total);
    return out;
}

std::vector<float> subnormal (int total)
{
    std::vector<float> out ((size_t) total);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = ((i / 97) % 2 ? 1.0f : -1.0f) * 3.0e-39f; // below FLT_MIN (1.18e-38)
    return out;
}

enum class Input
{
    Singing,
    Silence,
    Subnormal
};

const char* nameOf (Input i) { return i == Input::Singing ? "singing" : i == Input::Silence ? "silence" : "subnormal"; }

void setUp (HarmonyEngineProcessor& p, int engine, double rate, int block)
{
    set (p, "engine", (float) engine);
    set (p, "voice_range", 0.0f); // "Low": the engines' largest latency and periods
    set (p, "mode", 3.0f);
    for (const char* id : { "voice1_interval", "voice2_interval", "voice3_interval", "voice4_interval" })
        set (p, id, (float) (id[5] - '1'));
    set (p, "autotune_on", 1.0f);
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

// `in` holds one second of warm-up (not timed) and then the timed audio.
BlockTimes::Figures run (int engine, double rate, int block, const std::vector<float>& in, int passes)
{
    return timeProcessor<HarmonyEngineProcessor> (in, (int) in.size(), (int) rate, block, 2, passes,
                                                   [&] (HarmonyEngineProcessor& p) { setUp (p, engine, rate, block); })
        .figures (block, rate);
}

// The sung line, its first `warmup` samples kept and the rest replaced by the given input.
std::vector<float> inputFor (Input input, std::vector<float> in, int warmup)
{
    const int tail = (int) in.size() - warmup;
    if (input != Input::Singing)
    {
        const auto replaced = input == Input::Subnormal ? subnormal (tail) : std::vector<float> ((size_t) tail);
        std::copy (replaced.begin(), replaced.end(), in.begin() + warmup);
    }
    return in;
}

const std::vector<BenchEngine> kEngines = { { 0, "Studio" }, { 1, "Signalsmith" }, { 2, "Live" } };
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto args = BenchArgs::parse (argc, argv, true);
    const double rate = args.rate > 0.0 ? args.rate : 48000.0;
    if (args.host)
        return runAsHost<HarmonyEngineProcessor> (args, rate, "harmony processor (four harmonies + corrected lead, voice range Low)",
                                                  "singing", 2, kEngines, singing, setUp);
    const double seconds = args.seconds;
    std::printf ("harmony processor, %.0f Hz, four harmonies + corrected lead, voice range Low, %.0f s per case, "
                 "least of %d passes per block, one thread\n", rate, seconds, args.passes);
    std::printf ("%-12s %-10s %5s %9s %9s %10s %10s %8s %9s\n", "engine", "input", "block", "cpu s/s", "worst cpu",
                 "p99.9 wall", "worst wall", "block", "cpu/block");
    std::printf ("%-12s %-10s %5s %9s %9s %10s %10s %8s %9s\n", "", "", "", "", "ms", "ms", "ms", "ms", "worst");
    const auto blocks = args.blocksOr ({ 128, 512 });
    const auto sung = singing (rate, (int) rate + (int) (seconds * rate)); // a second of warm-up first
    for (Input input : { Input::Singing, Input::Silence, Input::Subnormal })
    {
        if (! args.wantsInput (nameOf (input)))
            continue;
        const auto in = inputFor (input, sung, (int) rate);
        for (const auto& e : kEngines)
            for (int block : blocks)
            {
                // Silence and subnormal input at the first block size only.
                if (! args.wantsEngine (e.name) || (input != Input::Singing && block != blocks.front()))
                    continue;
                const auto r = run (e.choice, rate, block, in, args.passes);
                std::printf ("%-12s %-10s %5d %9.4f %9.3f %10.3f %10.3f %8.3f %8.1f%%\n", e.name, nameOf (input), block, r.cpuPerAudioSecond, r.worstCpuMs, r.p999WallMs,
                             r.worstWallMs, r.deadlineMs, 100.0 * r.worstCpuMs / r.deadlineMs);
            }
    }
    return 0;
}
