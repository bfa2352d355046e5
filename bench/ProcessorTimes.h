#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "BenchArgs.h"
#include "CpuTime.h"

/** Times a processor's blocks over `in`: the blocks that start within the
    first `warmup` samples are run but not counted (benches leave one second;
    a host counts every block); the input goes to the first `channels`
    channels of a stereo buffer. Each of `passes` runs starts from a fresh
    processor that `prepare (processor)` sets up and prepares (see BlockTimes). */
template <typename Processor, typename Prepare>
BlockTimes timeProcessor (const std::vector<float>& in, int total, int warmup, int block, int channels, int passes,
                          Prepare&& prepare)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    BlockTimes times;
    for (int pass = 0; pass < passes; ++pass)
    {
        Processor processor;
        prepare (processor);
        times.nextPass();
        for (int pos = 0; pos + block <= total; pos += block)
        {
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, in.data() + pos, block);
            times.time (pos >= warmup, [&] { processor.processBlock (buffer, midi); });
        }
    }
    return times;
}

/** What a vocal with rests gives a processor: `count` phrases of `sung`'s
    first `phraseSeconds`, each at a peak of 0.25 (-12 dBFS, a usual recorded
    vocal) and dying away over its last 0.2 s, then `restSeconds` of silence.
    So the harmony processor's voices fall silent well within a rest of 1.5 s
    and each phrase starts them from silence, as a real vocal does. */
inline std::vector<float> phrasesWithRests (const std::vector<float>& sung, double rate, int count,
                                            double phraseSeconds = 5.0, double restSeconds = 1.5)
{
    const auto phrase = std::min (sung.size(), (size_t) (phraseSeconds * rate));
    const auto release = std::min (phrase, (size_t) (0.2 * rate));
    float largest = 0.0f;
    for (size_t i = 0; i < phrase; ++i)
        largest = std::max (largest, std::abs (sung[i]));
    const float gain = largest > 0.0f ? 0.25f / largest : 0.0f;
    std::vector<float> out;
    for (int k = 0; k < count; ++k)
    {
        for (size_t i = 0; i < phrase; ++i)
        {
            const size_t left = phrase - i;
            out.push_back (sung[i] * gain * (left < release ? (float) left / (float) release : 1.0f));
        }
        out.resize (out.size() + (size_t) (restSeconds * rate), 0.0f);
    }
    return out;
}

/** What --host times: `phrases` phrases of 5 s of the line `sing (rate,
    samples)` gives, with rests of 1.5 s, or as long a stretch of the line
    without rests. `seconds` (when given) asks for as many phrases as fit in
    it, at least one; five otherwise. */
template <typename Sing>
std::vector<float> hostInput (bool rests, bool secondsGiven, double seconds, double rate, Sing&& sing)
{
    const double phraseSeconds = 5.0, restSeconds = 1.5;
    const int phrases = secondsGiven ? std::max (1, (int) std::lround (seconds / (phraseSeconds + restSeconds))) : 5;
    if (rests)
        return phrasesWithRests (sing (rate, (int) (phraseSeconds * rate)), rate, phrases, phraseSeconds, restSeconds);
    return sing (rate, (int) (phrases * (phraseSeconds + restSeconds) * rate));
}

/** The column heads of timeAsHost's rows, after those of its label. */
inline void printHostHeader (const char* labelHead)
{
    const std::string blank (std::strlen (labelHead), ' ');
    std::printf ("%s %4s %9s %8s %8s %7s %8s %6s %6s\n", labelHead, "run", "cpu s/s", "median", "worst", "worst", "at",
                 "blocks", "blocks");
    std::printf ("%s %4s %9s %8s %8s %7s %8s %6s %6s\n", blank.c_str(), "", "", "block", "block", "block", "s", ">70%",
                 ">100%");
}

/** The machine's own share of a worst block: `blocks` blocks of a steady
    load that costs `secondsPerBlock` of CPU each (arithmetic only, no memory
    traffic), timed as the processor's blocks are (over `passes` passes,
    each block at its least time). A virtual or shared
    machine stalls a thread now and then and charges the stall to it as CPU
    time; what such a steady load's worst block shows is that stall, and a
    processor's single worst block within its reach tells nothing of the
    processor. */
inline BlockTimes timeSteadyLoad (size_t blocks, double secondsPerBlock, int passes)
{
    volatile double sink = 0.0;
    const auto work = [&sink] (long long steps) {
        double x = 1.0;
        for (long long i = 0; i < steps; ++i)
            x = x * 1.0000001 + 1.0e-9;
        sink = x;
    };
    // Steps per second, from a stretch long enough for the clock.
    long long calibration = 1 << 16;
    double took = 0.0;
    while (took < 0.02)
    {
        calibration *= 2;
        const double start = threadCpuSeconds();
        work (calibration);
        took = threadCpuSeconds() - start;
    }
    const auto steps = (long long) (secondsPerBlock * (double) calibration / took);
    BlockTimes times;
    for (int pass = 0; pass < passes; ++pass)
    {
        times.nextPass();
        for (size_t b = 0; b < blocks; ++b)
            times.time (true, [&] { work (steps); });
    }
    return times;
}

/** Times a processor as a host runs it: `runs` times a fresh processor set
    up by `prepare`, one pass over all of `in`, every block counted from the
    first. With `passes` above 1 each run is that many such passes, each
    block counting with its least time (see BlockTimes): what a block costs
    every time stays, a block the machine stalled once goes. Prints one row
    per run after `label` (CPU seconds per second of
    audio, the median and the worst block as shares of the deadline, where
    the worst fell, and how many blocks passed 70 % and 100 % of it; with
    `showPercent` > 0 also every block above that share), then the median of
    the runs' worst blocks and each run's count of blocks over the deadline,
    and the same for a steady load of the processor's mean cost per block
    (timeSteadyLoad): the stalls the machine itself adds. */
template <typename Processor, typename Prepare>
void timeAsHost (const char* label, const std::vector<float>& in, double rate, int block, int channels, int runs,
                 int passes, double showPercent, Prepare&& prepare)
{
    const double deadline = block / rate;
    std::vector<double> worst, steadyWorst;
    std::string overCounts, steadyOverCounts;
    for (int run = 1; run <= runs; ++run)
    {
        const auto times = timeProcessor<Processor> (in, (int) in.size(), 0, block, channels, passes, prepare);
        const auto f = times.figures (block, rate);
        const auto& cpus = times.cpuSeconds();

        const auto steady = timeSteadyLoad (cpus.size(), f.cpuPerAudioSecond * deadline, passes).figures (block, rate);
        steadyWorst.push_back (100.0 * steady.worstCpuMs / steady.deadlineMs);
        steadyOverCounts += (run > 1 ? " " : "") + std::to_string (steady.overDeadline);

        const int over70 = (int) std::count_if (cpus.begin(), cpus.end(), [&] (double c) { return c > 0.7 * deadline; });
        std::printf ("%s %4d %9.4f %7.1f%% %7.1f%% %7zu %8.3f %6d %6d\n", label, run, f.cpuPerAudioSecond,
                     100.0 * f.medianCpuMs / f.deadlineMs, 100.0 * f.worstCpuMs / f.deadlineMs, f.worstBlock,
                     (double) f.worstBlock * deadline, over70, f.overDeadline);
        if (showPercent > 0.0)
            for (size_t b = 0; b < cpus.size(); ++b)
                if (cpus[b] > 0.01 * showPercent * deadline)
                    std::printf ("    block %7zu at %8.3f s: %7.1f%%\n", b, (double) b * deadline, 100.0 * cpus[b] / deadline);
        worst.push_back (100.0 * f.worstCpuMs / f.deadlineMs);
        overCounts += (run > 1 ? " " : "") + std::to_string (f.overDeadline);
    }
    if (runs > 1)
    {
        std::sort (worst.begin(), worst.end());
        std::printf ("%s median of %d runs: worst block %.1f%% of the deadline; blocks over it per run: %s\n", label, runs,
                     worst[worst.size() / 2], overCounts.c_str());
    }
    std::sort (steadyWorst.begin(), steadyWorst.end());
    std::printf ("%s the machine, a steady load of the same mean: worst block %.1f%%; blocks over the deadline per run: %s\n",
                 label, steadyWorst[steadyWorst.size() / 2], steadyOverCounts.c_str());
}

/** An engine as a bench names it: the "engine" choice and its name. */
struct BenchEngine
{
    int choice;
    const char* name;
};

/** What --host does in a processor's bench: builds the input (sung phrases
    with rests, or `unbroken` for the line without them), prints what is
    timed (`what`: the processor and its settings) and times every engine and
    block size asked for with timeAsHost. `sing (rate, samples)` gives the
    sung line, `setUp (processor, choice, rate, block)` prepares a processor
    for one engine. Returns the bench's exit code. */
template <typename Processor, typename Sing, typename SetUp>
int runAsHost (const BenchArgs& args, double rate, const char* what, const char* unbroken, int channels,
               const std::vector<BenchEngine>& engines, Sing&& sing, SetUp&& setUp)
{
    const bool rests = args.input.empty() || args.input == "phrases";
    if (! rests && args.input != unbroken)
    {
        std::fprintf (stderr, "--host takes --input phrases or %s\n", unbroken);
        return 2;
    }
    const auto in = hostInput (rests, args.secondsGiven, args.seconds, rate, sing);

    std::printf ("%s as a host runs it, %.0f Hz, %s, %.1f s, from the first block, %s, one thread\n", what, rate,
                 rests ? "sung phrases of 5 s with rests of 1.5 s" : "singing without rests", (double) in.size() / rate,
                 args.passes > 1 ? ("least of " + std::to_string (args.passes) + " passes per block").c_str() : "one pass");
    printHostHeader ("engine       block");
    for (const auto& e : engines)
        for (int block : args.blocksOr ({ 256 }))
        {
            if (! args.wantsEngine (e.name))
                continue;
            char label[64];
            std::snprintf (label, sizeof label, "%-12s %5d", e.name, block);
            timeAsHost<Processor> (label, in, rate, block, channels, args.runs, args.passes, args.show,
                                   [&] (Processor& p) { setUp (p, e.choice, rate, block); });
        }
    return 0;
}
