// CPU cost of the pitch detector per second of audio, for every voice range at
// 44.1, 48, 96 and 192 kHz (or one rate), fed a sung vowel in chunks of 128
// samples.
//
// Usage: bench_pitch_detector [seconds per case, default 10] [--rate HZ]
//
// The difference function is also timed on its own on the frames the detector
// analyses, in two forms: the sum written out (the plain loop, whose cost grows
// with the square of the rate) and the transforms the detector uses. The
// detector with the plain loop is the whole detector's cost less the
// difference function's plus the plain loop's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchArgs.h"
#include "CpuTime.h"
#include "PitchDetector.h"
#include "PlainDifference.h"
#include "TestSignals.h"

namespace
{
constexpr int kChunk = 128;
constexpr int kRepeats = 3; // the least of several runs: the machine may be busy

// CPU seconds spent in `fn` for one second of audio: one call per detection,
// on frames taken from the signal at the detection spacing.
template <typename DifferenceFn>
double differenceCost (DifferenceFn&& fn, const std::vector<float>& x, int windowSize, int maxLag, int spacing, double rate, double seconds)
{
    std::vector<float> out ((size_t) maxLag + 1);
    const int calls = (int) (seconds * rate) / spacing;
    double best = 1.0e30;
    for (int r = 0; r < kRepeats; ++r)
    {
        const double t0 = threadCpuSeconds();
        for (int c = 0; c < calls; ++c)
        {
            const size_t start = ((size_t) c * (size_t) spacing) % (x.size() - (size_t) windowSize);
            fn (x.data() + start, windowSize / 2, maxLag, out.data());
        }
        best = std::min (best, threadCpuSeconds() - t0);
    }
    return best / seconds;
}

struct DetectorCost
{
    double perSecond;  // CPU seconds per second of audio
    double worstChunk; // seconds of wall time, the slowest single process() call
};

DetectorCost detectorCost (const std::vector<float>& x, double rate, int range, double seconds)
{
    const size_t total = (size_t) (seconds * rate);
    DetectorCost best { 1.0e30, 1.0e30 };
    for (int r = 0; r < kRepeats; ++r)
    {
        PitchDetector d;
        d.voiceRange = range;
        d.prepare (rate);
        const double t0 = threadCpuSeconds();
        for (size_t pos = 0; pos + kChunk <= total; pos += kChunk)
            d.process (x.data() + pos % (x.size() - kChunk), kChunk);
        best.perSecond = std::min (best.perSecond, (threadCpuSeconds() - t0) / seconds);

        // Again, timing every call (with the cheaper wall clock, so the
        // figure includes any preemption on a busy machine).
        d.prepare (rate);
        double worst = 0.0;
        for (size_t pos = 0; pos + kChunk <= total; pos += kChunk)
        {
            const auto c0 = std::chrono::steady_clock::now();
            d.process (x.data() + pos % (x.size() - kChunk), kChunk);
            worst = std::max (worst, std::chrono::duration<double> (std::chrono::steady_clock::now() - c0).count());
        }
        best.worstChunk = std::min (best.worstChunk, worst);
    }
    return best;
}
} // namespace

int main (int argc, char** argv)
{
    const auto args = BenchArgs::parse (argc, argv);
    const auto rates = args.rate > 0.0 ? std::vector<double> { args.rate } : std::vector<double> { 44100.0, 48000.0, 96000.0, 192000.0 };
    const char* names[] = { "Low", "Mid", "High" };
    const double notes[] = { 110.0, 220.0, 440.0 };

    std::printf ("Pitch detector, CPU seconds per second of audio (chunks of %d samples, sung vowel)\n", kChunk);
    std::printf ("%-7s %-5s %6s | %-10s %-10s %7s | %-10s %-10s | %s\n", "rate", "range", "det/s",
                 "diff plain", "diff used", "speedup", "detector", "w/ plain", "worst chunk / deadline");
    for (double rate : rates)
    {
        for (int range = 0; range < 3; ++range)
        {
            const auto x = testsig::vowel (notes[range], rate, (int) rate);
            PitchDetector sizes;
            sizes.voiceRange = range;
            sizes.prepare (rate);
            const int spacing = (sizes.getHop() + kChunk - 1) / kChunk * kChunk;

            DifferenceFunction transforms;
            transforms.prepare ({ sizes.getWindowSize() / 2 + sizes.getMaxLag() });
            const auto viaTransforms = [&] (const float* frame, int halfWindow, int maxLag, float* out) {
                transforms.compute (frame, halfWindow, maxLag, out);
            };
            const double plain = differenceCost (plainDifference, x, sizes.getWindowSize(), sizes.getMaxLag(), spacing, rate, args.seconds);
            const double used = differenceCost (viaTransforms, x, sizes.getWindowSize(), sizes.getMaxLag(), spacing, rate, args.seconds);
            const auto det = detectorCost (x, rate, range, args.seconds);

            std::printf ("%-7.0f %-5s %6.1f | %-10.5f %-10.5f %6.1fx | %-10.5f %-10.5f | %6.1f us / %6.1f us\n",
                         rate, names[range], rate / spacing, plain, used, plain / used, det.perSecond,
                         det.perSecond - used + plain, 1.0e6 * det.worstChunk, 1.0e6 * kChunk / rate);
        }
    }
    return 0;
}
