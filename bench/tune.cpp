// What the pitch corrector costs on one core at 48 kHz, per engine and block
// size: CPU seconds per second of audio and the longest block against the
// time the block lasts, for a sung phrase 20-45 cents off C major being
// corrected. Also the same with subnormal input (a fading tail, a muted
// interface), which must cost no more than ordinary input.
//
// Usage: bench_tune [seconds of audio per case, default 10]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "CpuTime.h"
#include "TestSignals.h"
#include "TunerProcessor.h"

namespace
{
constexpr double kRate = 48000.0;

// A phrase of 0.5 s notes, 20 to 45 cents off C major, repeated.
std::vector<float> phrase (int numSamples)
{
    const double notes[] = { 60.3, 61.6, 64.25, 64.55, 67.2, 68.65, 71.4, 71.7 };
    std::vector<double> f0 ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        f0[(size_t) i] = 440.0 * std::pow (2.0, (notes[(i / 24000) % 8] - 69.0) / 12.0);
    return testsig::vowelAlong (f0, kRate, 0.5f);
}

BlockTimes::Figures run (int engineChoice, int block, const std::vector<float>& in, double seconds)
{
    TunerProcessor tuner;
    for (auto [id, value] : { std::pair { "engine", (float) engineChoice }, std::pair { "mode", 1.0f } })
    {
        auto* p = tuner.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
    auto layout = tuner.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    tuner.setBusesLayout (layout);
    tuner.setRateAndBufferSizeDetails (kRate, block);
    tuner.prepareToPlay (kRate, block);

    const int warmup = (int) kRate;
    const int total = std::min ((int) in.size(), warmup + (int) (seconds * kRate));
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    BlockTimes times;
    for (int pos = 0; pos + block <= total; pos += block)
    {
        buffer.copyFrom (0, 0, in.data() + pos, block);
        times.time (pos >= warmup, [&] { tuner.processBlock (buffer, midi); });
    }
    return times.figures (block, kRate);
}

void print (const char* engine, int block, const char* input, const BlockTimes::Figures& r)
{
    std::printf ("%-12s %5d  %-10s %9.4f %9.3f %10.3f %10.3f %8.3f %8.1f%%\n", engine, block, input, r.cpuPerAudioSecond,
                 r.worstCpuMs, r.p999WallMs, r.worstWallMs, r.deadlineMs, 100.0 * r.worstCpuMs / r.deadlineMs);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const double seconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 10.0;
    const int length = (int) ((seconds + 1.0) * kRate);
    const auto sung = phrase (length);
    // Subnormal throughout: the sung phrase scaled down below 1.2e-38.
    std::vector<float> subnormal (sung);
    for (auto& v : subnormal)
        v *= 1.0e-38f;

    std::printf ("Tune processor at 48 kHz, phrase off C major corrected (Scale Preset), %.0f s of audio per case, one thread\n", seconds);
    std::printf ("%-12s %5s  %-10s %9s %9s %10s %10s %8s %9s\n", "engine", "block", "input", "cpu s/s", "worst cpu",
                 "p99.9 wall", "worst wall", "block", "cpu/block");
    std::printf ("%-12s %5s  %-10s %9s %9s %10s %10s %8s %9s\n", "", "", "", "", "ms", "ms", "ms", "ms", "worst");

    struct Engine
    {
        int choice;
        const char* name;
    };
    for (const Engine e : { Engine { 2, "Live" }, Engine { 0, "Studio" }, Engine { 1, "Signalsmith" } })
    {
        for (int block : { 128, 512 })
            print (e.name, block, "sung", run (e.choice, block, sung, seconds));
        print (e.name, 512, "subnormal", run (e.choice, 512, subnormal, seconds));
    }
    return 0;
}
