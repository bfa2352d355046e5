// What a singer hears from the pitch corrector, measured on its output with
// the tests' own estimators (not the product's detector): sung notes land on
// the scale, a vibrato survives or is flattened as asked, and a voice that
// needs no correction comes out as itself, delayed by the reported latency.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Measure.h"
#include "TestSignals.h"
#include "TunerHarness.h"

using namespace tunetest;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

struct Engine
{
    int choice;
    const char* name;
};
const Engine kEngines[] = { { 0, "Studio" }, { 1, "Signalsmith" }, { 2, "Live" } };

double median (std::vector<double> v)
{
    if (v.empty())
        return 1.0e9;
    std::sort (v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// Heard pitch of out[from, to) in cents against `note`, one figure per frame
// of 40 ms every 20 ms.
std::vector<double> frameCents (const std::vector<float>& out, int from, int to, double note)
{
    std::vector<double> cents;
    const int frame = (int) (0.04 * kRate), hop = frame / 2;
    const double hz = hzOf (note);
    for (int at = from; at + frame <= to; at += hop)
    {
        const double f = measure::fundamentalHz (out, kRate, at, at + frame, hz * 0.7, hz * 1.4);
        if (f > 0.0)
            cents.push_back (measure::cents (f, hz));
    }
    return cents;
}

// Pitch contour of x: one figure per `hop` samples from frames of `frame`
// samples, by the cumulative-mean-normalised difference function with a
// parabola through its dip (fast enough for a contour, with no smoothing
// across frames). Cents against `referenceHz`; frames without a clear period
// are left out.
std::vector<double> contourCents (const std::vector<float>& x, int from, int to, double referenceHz)
{
    const int frame = 1024, hop = 120;
    const int minLag = (int) (kRate / (referenceHz * 1.5)), maxLag = (int) (kRate / (referenceHz / 1.5));
    std::vector<double> d ((size_t) maxLag + 2), contour;
    for (int at = from; at + frame + maxLag + 1 <= to; at += hop)
    {
        double running = 0.0;
        for (int lag = 1; lag <= maxLag + 1; ++lag)
        {
            double sum = 0.0;
            for (int i = 0; i < frame; ++i)
            {
                const double e = (double) x[(size_t) (at + i)] - x[(size_t) (at + i + lag)];
                sum += e * e;
            }
            running += sum;
            d[(size_t) lag] = running > 0.0 ? sum * lag / running : 1.0;
        }
        int best = minLag;
        for (int lag = minLag; lag <= maxLag; ++lag)
            if (d[(size_t) lag] < d[(size_t) best])
                best = lag;
        if (d[(size_t) best] > 0.2)
            continue;
        const double a = d[(size_t) best - 1], b = d[(size_t) best], c = d[(size_t) best + 1];
        const double den = a - 2.0 * b + c;
        const double lag = best + (den > 0.0 ? 0.5 * (a - c) / den : 0.0);
        contour.push_back (measure::cents (kRate / lag, referenceHz));
    }
    return contour;
}

// Half the spread between the 5th and the 95th percentile: the depth of a
// vibrato in cents, robust to a few stray frames.
double depthOf (std::vector<double> contour)
{
    if (contour.size() < 20)
        return 0.0;
    std::sort (contour.begin(), contour.end());
    return 0.5 * (contour[contour.size() * 95 / 100] - contour[contour.size() * 5 / 100]);
}

std::unique_ptr<TunerProcessor> makeTuner (int engineChoice)
{
    auto p = std::make_unique<TunerProcessor>();
    set (*p, "engine", (float) engineChoice);
    return p;
}
} // namespace

// A phrase sung 20 to 45 cents off C major, corrected at retune speed 0: every
// note lands within 2 cents of its scale note (median over the frames once it
// has settled) through the vocoder and the PSOLA engine. The Signalsmith
// library places shifted harmonics a few cents sharp whichever way it shifts
// (2-5 cents here for shifts of 20-45 cents, about 6 for larger ones; exact at
// ratio 1, see its engine test): 6 cents there, which still fails any note
// left uncorrected or taken to the wrong one.
TEST (TunerSound, APhraseOffTheScaleLandsOnItInEveryEngine)
{
    const std::vector<double> sung { 60.3, 62.0 - 0.4, 64.25, 65.0 - 0.45, 67.2, 69.0 - 0.35, 71.4, 72.0 - 0.3, 69.45, 67.0 - 0.25 };
    const std::vector<double> target { 60, 62, 64, 65, 67, 69, 71, 72, 69, 67 };
    const double noteSeconds = 0.6;
    const auto in = testsig::vowelAlong (notesContour (sung, noteSeconds, kRate), kRate, 0.5f);

    for (const auto& e : kEngines)
    {
        auto tuner = makeTuner (e.choice);
        set (*tuner, "mode", 1); // Scale Preset, C major
        set (*tuner, "retune_speed", 0.0f);
        prepare (*tuner, kRate, kBlock);
        const int latency = tuner->getLatencySamples();
        const auto out = render (*tuner, in, kBlock).left;

        std::vector<double> all;
        double worst = 0.0;
        for (size_t k = 0; k < sung.size(); ++k)
        {
            // Settled: from 150 ms into the note until 30 ms before its end, as heard.
            const int start = (int) (k * noteSeconds * kRate) + latency;
            const auto cents = frameCents (out, start + (int) (0.15 * kRate), start + (int) ((noteSeconds - 0.03) * kRate), target[k]);
            const double m = median (cents);
            all.insert (all.end(), cents.begin(), cents.end());
            worst = std::max (worst, std::abs (m));
            EXPECT_LT (std::abs (m), e.choice == 1 ? 6.0 : 2.0) << e.name << ": note " << k << " sung at " << sung[k] << " (" << cents.size() << " frames)";
        }
        std::printf ("[ figures  ] %-11s phrase 20-45 cents off: median %+.2f cents, worst note median %.2f cents\n",
                     e.name, median (all), worst);
    }
}

// A 5.5 Hz vibrato of +-50 cents around D: "nat_vibrato" 1 keeps most of its
// depth (near its turning points the pitch moves slowly and is corrected), 0
// flattens it, at retune speed 0.
TEST (TunerSound, VibratoIsKeptOrFlattenedByNatVibrato)
{
    const int n = (int) (2.5 * kRate);
    std::vector<double> f0 ((size_t) n);
    for (int i = 0; i < n; ++i)
        f0[(size_t) i] = hzOf (62.0 + 0.5 * std::sin (2.0 * testsig::kPi * 5.5 * i / kRate));
    const auto in = testsig::vowelAlong (f0, kRate, 0.5f);
    const double sungDepth = depthOf (contourCents (in, (int) kRate, 2 * (int) kRate, hzOf (62)));
    ASSERT_NEAR (sungDepth, 50.0, 2.0);

    for (const auto& e : kEngines)
        for (float natVibrato : { 1.0f, 0.0f })
        {
            auto tuner = makeTuner (e.choice);
            set (*tuner, "mode", 1);
            set (*tuner, "retune_speed", 0.0f);
            set (*tuner, "nat_vibrato", natVibrato);
            prepare (*tuner, kRate, kBlock);
            const int latency = tuner->getLatencySamples();
            const auto out = render (*tuner, in, kBlock).left;
            const double depth = depthOf (contourCents (out, (int) kRate + latency, 2 * (int) kRate + latency, hzOf (62)));
            std::printf ("[ figures  ] %-11s vibrato 5.5 Hz +-%.1f cents, nat_vibrato %.0f: +-%.1f cents\n", e.name,
                         sungDepth, natVibrato, depth);
            // The correction trails the sung pitch by the detector's window
            // and smoothing, so even at 0 a little of the vibrato survives.
            if (natVibrato > 0.0f)
                EXPECT_GT (depth, 0.7 * sungDepth) << e.name;
            else
                EXPECT_LT (depth, 0.45 * sungDepth) << e.name;
        }
}

namespace
{
// Level of out[from + delay, to + delay) - in[from, to) against in, in dB.
double residualDb (const std::vector<float>& in, const std::vector<float>& out, int from, int to, int delay)
{
    double err = 0.0, ref = 0.0;
    for (int i = from; i < to && i + delay < (int) out.size(); ++i)
    {
        err += std::pow ((double) out[(size_t) (i + delay)] - in[(size_t) i], 2.0);
        ref += (double) in[(size_t) i] * in[(size_t) i];
    }
    return 10.0 * std::log10 (err / ref + 1e-30);
}

const std::vector<double> kInTune { 57, 60, 62, 64, 62 };
constexpr double kInTuneSeconds = 0.5;
} // namespace

// With nothing to correct (flex-tune 0 keeps the ratio at exactly 1) the voice
// is the input delayed by the reported latency. The PSOLA engine renders a
// voiced note as grains one input period apart, so there each note is the
// input at a delay within half a period of the latency.
TEST (TunerSound, AnUncorrectedVoiceIsTheInputDelayedByTheReportedLatency)
{
    const auto in = testsig::vowelAlong (notesContour (kInTune, kInTuneSeconds, kRate), kRate, 0.5f);
    for (const auto& e : kEngines)
    {
        auto tuner = makeTuner (e.choice);
        set (*tuner, "mode", 1);
        set (*tuner, "flex_tune", 0.0f);
        prepare (*tuner, kRate, kBlock);
        const int latency = tuner->getLatencySamples();
        const auto out = render (*tuner, in, kBlock).left;
        if (e.choice != 2)
        {
            EXPECT_EQ (measure::delaySamples (in, out, 2 * latency), latency) << e.name;
            const double db = residualDb (in, out, 0, (int) in.size(), latency);
            EXPECT_LT (db, -40.0) << e.name;
            std::printf ("[ figures  ] %-11s ratio 1: residual %.1f dB at the reported latency %d\n", e.name, db, latency);
            continue;
        }
        double worst = -200.0;
        for (size_t k = 0; k < kInTune.size(); ++k)
        {
            const int from = (int) ((k + 0.2) * kInTuneSeconds * kRate), to = (int) ((k + 0.95) * kInTuneSeconds * kRate);
            const int halfPeriod = (int) (kRate / hzOf (kInTune[k]) / 2.0);
            double best = 0.0;
            for (int delay = latency - halfPeriod; delay <= latency + halfPeriod; ++delay)
                best = std::min (best, residualDb (in, out, from, to, delay));
            worst = std::max (worst, best);
        }
        // The grains step by the detected period, which is a fraction of a
        // cent off the sung one, so the delay creeps by a few samples over a
        // note: -20 dB still tells a delayed copy from anything shifted.
        EXPECT_LT (worst, -20.0) << e.name;
        std::printf ("[ figures  ] %-11s ratio 1: each note within half a period of the latency %d, worst residual %.1f dB there\n",
                     e.name, latency, worst);
    }
}

// An in-tune voice keeps its pitch. (The detector reads it a fraction of a
// cent off, and the correction of that fraction is a real, if inaudible,
// shift: the waveform drifts from the input's, which the residual shows.)
TEST (TunerSound, AnInTuneVoiceKeepsItsPitch)
{
    const auto in = testsig::vowelAlong (notesContour (kInTune, kInTuneSeconds, kRate), kRate, 0.5f);
    for (const auto& e : kEngines)
    {
        auto tuner = makeTuner (e.choice);
        set (*tuner, "mode", 1);
        prepare (*tuner, kRate, kBlock);
        const int latency = tuner->getLatencySamples();
        const auto out = render (*tuner, in, kBlock).left;
        for (size_t k = 0; k < kInTune.size(); ++k)
        {
            const int start = (int) (k * kInTuneSeconds * kRate) + latency;
            const auto cents = frameCents (out, start + (int) (0.15 * kRate), start + (int) (0.47 * kRate), kInTune[k]);
            EXPECT_LT (std::abs (median (cents)), 1.0) << e.name << ": note " << k;
        }
        std::printf ("[ figures  ] %-11s in tune, full correction: residual %.1f dB at the reported latency %d\n", e.name,
                     residualDb (in, out, (int) (0.2 * kRate), (int) in.size(), latency), latency);
    }
}
