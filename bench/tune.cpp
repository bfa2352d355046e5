// What the pitch corrector costs on one core (at 48 kHz unless told
// otherwise), per engine and block size: CPU seconds per second of audio and
// the longest block against the time the block lasts, for a sung phrase 20-45
// cents off C major being corrected. Also the same with subnormal input (a
// fading tail, a muted interface), which must cost no more than ordinary input.
//
// With --host it times as a host runs the processor: one fresh processor, one
// pass, every block from the first, over five phrases (5 s sung, 1.5 s rest;
// --input sung: the phrase without rests), 256-sample blocks unless told
// otherwise (see bench_harmony).
//
// Usage: bench_tune [seconds per case, default 10] [--rate HZ] [--block N[,N...]]
//                   [--engine Live|Studio|Signalsmith] [--input sung|subnormal] [--passes N]
//        bench_tune --host [seconds, default 32.5: five phrases] [--rate HZ] [--block N[,N...]]
//                   [--engine NAME] [--input phrases|sung] [--runs N] [--passes N] [--show PERCENT]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchArgs.h"
#include "ProcessorTimes.h"
#include "TestSignals.h"
#include "TunerProcessor.h"

namespace
{
// A phrase of 0.5 s notes, 20 to 45 cents off C major, repeated.
std::vector<float> phrase (double rate, int numSamples)
{
    const double notes[] = { 60.3, 61.6, 64.25, 64.55, 67.2, 68.65, 71.4, 71.7 };
    std::vector<double> f0 ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        f0[(size_t) i] = 440.0 * std::pow (2.0, (notes[(int) (i / (0.5 * rate)) % 8] - 69.0) / 12.0);
    return testsig::vowelAlong (f0, rate, 0.5f);
}

void setUp (TunerProcessor& tuner, int engineChoice, double rate, int block)
{
    for (auto [id, value] : { std::pair { "engine", (float) engineChoice }, std::pair { "mode", 1.0f } })
    {
        auto* p = tuner.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
    auto layout = tuner.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    tuner.setBusesLayout (layout);
    tuner.setRateAndBufferSizeDetails (rate, block);
    tuner.prepareToPlay (rate, block);
}

BlockTimes::Figures run (int engineChoice, double rate, int block, const std::vector<float>& in, double seconds, int passes)
{
    const int total = std::min ((int) in.size(), (int) rate + (int) (seconds * rate)); // a second of warm-up first
    return timeProcessor<TunerProcessor> (in, total, (int) rate, block, 1, passes,
                                          [&] (TunerProcessor& tuner) { setUp (tuner, engineChoice, rate, block); })
        .figures (block, rate);
}

void print (const char* engine, int block, const char* input, const BlockTimes::Figures& r)
{
    std::printf ("%-12s %5d  %-10s %9.4f %9.3f %10.3f %10.3f %8.3f %8.1f%%\n", engine, block, input, r.cpuPerAudioSecond,
                 r.worstCpuMs, r.p999WallMs, r.worstWallMs, r.deadlineMs, 100.0 * r.worstCpuMs / r.deadlineMs);
}

const std::vector<BenchEngine> kEngines = { { 2, "Live" }, { 0, "Studio" }, { 1, "Signalsmith" } };
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto args = BenchArgs::parse (argc, argv, true);
    const double rate = args.rate > 0.0 ? args.rate : 48000.0;
    if (args.host)
        return runAsHost<TunerProcessor> (args, rate, "Tune processor (phrase off C major corrected, Scale Preset)", "sung", 1,
                                          kEngines, phrase, setUp);
    const double seconds = args.seconds;
    const int length = (int) ((seconds + 1.0) * rate);
    const auto sung = phrase (rate, length);
    // Subnormal throughout: the sung phrase scaled down below 1.2e-38.
    std::vector<float> subnormal (sung);
    for (auto& v : subnormal)
        v *= 1.0e-38f;

    std::printf ("Tune processor at %.0f Hz, phrase off C major corrected (Scale Preset), %.0f s of audio per case, "
                 "least of %d passes per block, one thread\n", rate, seconds, args.passes);
    std::printf ("%-12s %5s  %-10s %9s %9s %10s %10s %8s %9s\n", "engine", "block", "input", "cpu s/s", "worst cpu",
                 "p99.9 wall", "worst wall", "block", "cpu/block");
    std::printf ("%-12s %5s  %-10s %9s %9s %10s %10s %8s %9s\n", "", "", "", "", "ms", "ms", "ms", "ms", "worst");

    const auto blocks = args.blocksOr ({ 128, 512 });
    for (const auto& e : kEngines)
    {
        if (! args.wantsEngine (e.name))
            continue;
        for (int block : blocks)
            if (args.wantsInput ("sung"))
                print (e.name, block, "sung", run (e.choice, rate, block, sung, seconds, args.passes));
        if (args.wantsInput ("subnormal"))
            print (e.name, blocks.back(), "subnormal", run (e.choice, rate, blocks.back(), subnormal, seconds, args.passes));
    }
    return 0;
}
