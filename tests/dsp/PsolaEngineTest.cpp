// The live engine as a listener meets it: the pitch and level it produces, the
// delay it reports against the delay it has, how it fades between shifted and
// dry, and what a new voice range does. (The range changed on another thread
// while it runs: tests/threads.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "Measure.h"
#include "PsolaEngine.h"
#include "TestSignals.h"

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct BlockSettings
{
    float ratio = 1.0f;
    float period = 0.0f;
    float formant = 0.0f;
};

/** Drives the engine the way the shifted voice does: ratio, formant offset and
    period before every process call. `settingsAt` gives them for the block
    that starts at the given sample. */
std::vector<float> render (PsolaEngine& engine, const std::vector<float>& in, int block,
                           const std::function<BlockSettings (size_t)>& settingsAt)
{
    std::vector<float> out (in.size());
    for (size_t i = 0; i < in.size(); i += (size_t) block)
    {
        const auto s = settingsAt (i);
        engine.setPitchRatio (s.ratio);
        engine.setFormantOffset (s.formant);
        engine.setSourcePeriod (s.period);
        engine.process (in.data() + i, out.data() + i, (int) std::min<size_t> ((size_t) block, in.size() - i));
    }
    return out;
}

std::vector<float> render (PsolaEngine& engine, const std::vector<float>& in, int block, BlockSettings s)
{
    return render (engine, in, block, [s] (size_t) { return s; });
}

/** Index of the first sample where out differs from `in` delayed by `delay`
    (silence before it), or -1 when it matches everywhere. Bit-exact. */
long firstMismatchWithDelayed (const std::vector<float>& in, const std::vector<float>& out, int delay, size_t from = 0)
{
    for (size_t i = from; i < out.size(); ++i)
    {
        const float expected = (long) i >= delay ? in[i - (size_t) delay] : 0.0f;
        if (out[i] != expected)
            return (long) i;
    }
    return -1;
}

double dB (double ratio) { return 20.0 * std::log10 (ratio); }

/** The latency at each rate and voice range: two and a half of the longest
    period the range allows. */
struct LatencyCase
{
    double rate;
    float lowestHz;
    int latency;
};
constexpr LatencyCase kLatencies[] = {
    { 44100.0, 55.0f, 2005 }, { 44100.0, 80.0f, 1380 }, { 44100.0, 150.0f, 735 },
    { 48000.0, 55.0f, 2182 }, { 48000.0, 80.0f, 1500 }, { 48000.0, 150.0f, 800 },
    { 96000.0, 55.0f, 4365 }, { 96000.0, 80.0f, 3000 }, { 96000.0, 150.0f, 1600 },
};
} // namespace

TEST (PsolaEngine, IsSilentWithNoLatencyUntilPrepared)
{
    PsolaEngine e;
    EXPECT_STREQ (e.getName(), "PSOLA");
    EXPECT_EQ (e.getLatencySamples(), 0);

    // A lowest frequency given before prepare is kept, but reports nothing yet.
    e.setLowestHz (150.0f);
    EXPECT_EQ (e.getLatencySamples(), 0);

    const auto in = testsig::vowel (220.0, 44100.0, 1024);
    std::vector<float> out (in.size(), 1.0f);
    e.setSourcePeriod (200.0f);
    e.process (in.data(), out.data(), (int) in.size());
    EXPECT_EQ (testsig::peakAbs (out), 0.0f);

    e.prepare (44100.0, 512);
    EXPECT_EQ (e.getLatencySamples(), 735);
}

// Without a period the engine is a pure delay of exactly the latency it reports.
TEST (PsolaEngine, UnvoicedOutputIsTheInputDelayedByTheReportedLatency)
{
    // Uneven call lengths, none above the prepared block.
    const int calls[] = { 512, 1, 300, 77, 512, 129 };
    for (const auto& c : kLatencies)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, lowest " << c.lowestHz);
        PsolaEngine e;
        e.prepare (c.rate, 512);
        e.setLowestHz (c.lowestHz);
        ASSERT_EQ (e.getLatencySamples(), c.latency);

        const auto in = testsig::noise ((int) (c.rate * 0.3), 0.5f, 3);
        std::vector<float> out (in.size());
        size_t pos = 0;
        for (int k = 0; pos < in.size(); ++k)
        {
            const int len = (int) std::min<size_t> ((size_t) calls[k % 6], in.size() - pos);
            e.setSourcePeriod (0.0f);
            e.process (in.data() + pos, out.data() + pos, len);
            pos += (size_t) len;
        }
        EXPECT_EQ (firstMismatchWithDelayed (in, out, c.latency), -1);
    }
}


// The shifted pitch is what was asked for, at about the input's level.
TEST (PsolaEngine, ShiftsVowelsToTheRequestedPitch)
{
    const double rate = 44100.0;
    const int n = (int) (rate * 0.6);
    for (double f0 : { 110.0, 220.0, 330.0 })
        for (int semitones : { -12, -11, -9, -7, -3, 0, 4, 7, 12 })
        {
            const double r = std::pow (2.0, semitones / 12.0);
            SCOPED_TRACE (testing::Message() << f0 << " Hz shifted by " << semitones << " semitones");
            PsolaEngine e;
            e.prepare (rate, 512);
            const auto in = testsig::vowel (f0, rate, n);
            const auto out = render (e, in, 512, { (float) r, (float) (rate / f0) });

            // Measured after the latency and the crossfade have long passed,
            // over a range wide enough to see an octave error either way.
            const int from = n / 2;
            const double hz = measure::fundamentalHz (out, rate, from, n, f0 * r / 2.5, f0 * r * 2.5);
            EXPECT_NEAR (measure::cents (hz, f0 * r), 0.0, 3.0) << hz << " Hz";

            // Dividing by the window weights keeps the level from growing with
            // the number of overlapping grains. The grains mix copies of the
            // input at different offsets, so harmonics between the new ones
            // partly cancel (an octave up keeps only the even ones): on this
            // vowel that costs up to about 5.5 dB, never a gain. Lowering keeps
            // each period's energy while periods grow longer: up to about 4.5 dB
            // an octave down.
            const double level = dB (testsig::rms (out, from) / testsig::rms (in, from));
            EXPECT_LT (level, 0.5);
            EXPECT_GT (level, semitones > 0 ? -6.0 : -5.0);

            // The new fundamental is really there, not only the period: a
            // lowered voice whose first harmonic is lost sounds an octave up.
            if (semitones < 0)
            {
                const double h1 = measure::magnitudeAt (out, rate, from, n, f0 * r);
                const double h1In = measure::magnitudeAt (in, rate, from, n, f0);
                EXPECT_GT (dB (h1 / h1In), -15.0);
            }
        }
}

// At ratio 1 the grains rebuild the input: it comes back as a plain delay, off
// the reported latency by at most half a period. Noise, unlike a vowel, makes
// that delay unambiguous; the engine trusts the period it is given.
TEST (PsolaEngine, VoicedAtRatioOneIsADelayWithinHalfAPeriodOfTheLatency)
{
    const double rate = 44100.0;
    const int n = (int) (rate / 2);
    for (float period : { 100.0f, 257.0f, 802.0f })
    {
        SCOPED_TRACE (testing::Message() << "period " << period);
        PsolaEngine e;
        e.prepare (rate, 512);
        const int L = e.getLatencySamples();
        const auto in = testsig::noise (n, 0.5f, 11);
        const auto out = render (e, in, 512, { 1.0f, period });

        const int delay = measure::delaySamples (in, out, L + (int) period);
        EXPECT_LE (std::abs (delay - L), period / 2);

        double err = 0.0;
        const int from = n / 2;
        for (int i = from; i < n; ++i)
            err += std::pow ((double) out[(size_t) i] - in[(size_t) (i - delay)], 2.0);
        EXPECT_LT (dB (std::sqrt (err / (n - from)) / testsig::rms (in, from)), -100.0);
    }
}

// Voicing fades in and out over 10 ms: at ratio 1 with a known period the
// shifted path is the input at another delay, so the fade is visible sample by
// sample between the two delays.
TEST (PsolaEngine, VoicingFadesInAndOutOverTenMilliseconds)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const int fade = (int) std::lround (rate * 0.01);
        const int n = (int) rate;
        const int on = 64 * 256, off = 128 * 256;
        PsolaEngine e;
        e.prepare (rate, 256);
        const int L = e.getLatencySamples();
        const auto in = testsig::noise (n, 0.5f, 5);
        const auto out = render (e, in, 256, [&] (size_t i) {
            return BlockSettings { 1.0f, ((int) i >= on && (int) i < off) ? 100.0f : 0.0f };
        });
        const int wetDelay = measure::delaySamples (in, std::vector<float> (out.begin(), out.begin() + off), L + 100);
        ASSERT_NE (wetDelay, L) << "the two paths must be told apart";

        // Dry (bit-exact) until voicing starts, then mixed, then all shifted.
        EXPECT_EQ (firstMismatchWithDelayed (in, std::vector<float> (out.begin(), out.begin() + on), L), -1);
        auto matches = [&] (int i, int delay) { return std::abs (out[(size_t) i] - in[(size_t) (i - delay)]) < 1e-5f; };
        int allWetFrom = off;
        while (allWetFrom > on && matches (allWetFrom - 1, wetDelay))
            --allWetFrom;
        EXPECT_NEAR (allWetFrom - on, fade, 1);
        EXPECT_FALSE (matches (on + fade / 2, wetDelay) || matches (on + fade / 2, L));

        // After voicing stops, dry again (bit-exact) once the fade is over.
        long dryFrom = off;
        for (long i = n - 1; i >= off; --i)
            if (out[(size_t) i] != in[(size_t) (i - L)])
            {
                dryFrom = i + 1;
                break;
            }
        EXPECT_NEAR (dryFrom - off, fade, 1);
    }
}

// When the period goes away (or leaves the usable range) the shifted signal
// fades out through grains of the last period it had, not through a cut to dry.
TEST (PsolaEngine, LosingThePeriodFadesOutThroughTheLastPeriodsGrains)
{
    struct Case { const char* what; float period; bool grainsContinue; };
    const Case cases[] = {
        { "no period", 0.0f, true },      { "negative", -3.0f, true },
        { "above the largest", 900.0f, true }, // the largest is 802 at 44.1 kHz, 873 at 48 kHz
        { "NaN", kNaN, true },             { "infinite", kInf, true },
        { "too short to be a voice", 5.0f, false },
    };
    for (double rate : { 44100.0, 48000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << c.what);
            const int fade = (int) std::lround (rate * 0.01);
            const int n = (int) (rate * 0.75);
            const int change = 90 * 256;
            // A whole-sample period, so that a fresh peak search lands on the
            // same point of the waveform as the followed mark.
            const auto in = testsig::vowel (rate / 200.0, rate, n);
            PsolaEngine still, losing;
            still.prepare (rate, 256);
            losing.prepare (rate, 256);
            const int L = losing.getLatencySamples();
            const auto held = render (still, in, 256, BlockSettings { 1.5f, 200.0f });
            const auto out = render (losing, in, 256, [&] (size_t i) {
                return BlockSettings { 1.5f, (int) i < change ? 200.0f : c.period };
            });

            ASSERT_TRUE (std::equal (out.begin(), out.begin() + change, held.begin()));
            if (c.grainsContinue)
            {
                // The held engine's shifted output crossfaded into the dry delay.
                float g = 1.0f, worst = 0.0f;
                const float step = 1.0f / (float) (rate * 0.01);
                for (int i = change; i < change + fade; ++i)
                {
                    g = std::max (g - step, 0.0f);
                    const float expected = g * held[(size_t) i] + (1.0f - g) * in[(size_t) (i - L)];
                    worst = std::max (worst, std::abs (out[(size_t) i] - expected));
                }
                EXPECT_LT (worst, 1e-4f);
            }
            EXPECT_GT (std::abs (out[(size_t) change + 50] - in[(size_t) change + 50 - (size_t) L]), 1e-3f);
            EXPECT_EQ (firstMismatchWithDelayed (in, out, L, (size_t) (change + fade + 1)), -1);
        }
}

// A new lowest frequency changes the latency at once; the next process call
// starts from silence (dropping the period it was given) and the input comes
// back after the new latency. Below 55 Hz, or not a number, means 55 Hz.
TEST (PsolaEngine, NewLowestFrequencyTakesEffectAtTheNextCall)
{
    struct Case { float from, to; int latency; bool restarts; };
    const Case cases[] = {
        { 55.0f, 150.0f, 735, true },  { 150.0f, 80.0f, 1380, true }, { 150.0f, 40.0f, 2005, true },
        { 80.0f, kNaN, 2005, true },   { 150.0f, kInf, 2005, true },  { 55.0f, 40.0f, 2005, false },
        { 150.0f, 150.0f, 735, false },
    };
    const double rate = 44100.0;
    const int block = 512, call = 4096;
    const auto in = testsig::vowel (220.5, rate, 40 * block + call);
    const std::vector<float> lastCall (in.end() - call, in.end());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.from << " Hz to " << c.to << " Hz");
        PsolaEngine changed, untouched;
        for (auto* e : { &changed, &untouched })
        {
            e->prepare (rate, block);
            e->setLowestHz (c.from);
            render (*e, std::vector<float> (in.begin(), in.end() - call), block, BlockSettings { 1.5f, 200.0f });
        }
        changed.setLowestHz (c.to);
        EXPECT_EQ (changed.getLatencySamples(), c.latency);

        std::vector<float> out (call), reference (call);
        for (auto* e : { &changed, &untouched })
        {
            e->setPitchRatio (1.5f);
            e->setSourcePeriod (200.0f);
        }
        changed.process (lastCall.data(), out.data(), call);
        untouched.process (lastCall.data(), reference.data(), call);
        if (c.restarts)
            EXPECT_EQ (firstMismatchWithDelayed (lastCall, out, c.latency), -1);
        else
            EXPECT_EQ (out, reference);
    }
}

// Out-of-range and non-finite settings sound exactly like the value they map to.
TEST (PsolaEngine, SettingsOutsideTheRangeSoundLikeTheirNeutralOrLimit)
{
    struct Case { const char* what; BlockSettings given, heardAs; };
    const Case cases[] = {
        { "ratio 3", { 3.0f }, { 2.0f } },
        { "ratio 0.25", { 0.25f }, { 0.5f } },
        { "ratio NaN", { kNaN }, { 1.0f } },
        { "ratio +inf", { kInf }, { 1.0f } },
        { "ratio -inf", { -kInf }, { 1.0f } },
        { "formant +7", { 1.3f, 0.0f, 7.0f }, { 1.3f } },
        { "formant NaN", { 1.3f, 0.0f, kNaN }, { 1.3f } },
    };
    const double rate = 44100.0;
    const auto in = testsig::vowel (220.0, rate, (int) (rate / 2));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PsolaEngine a, b;
        a.prepare (rate, 512);
        b.prepare (rate, 512);
        auto given = c.given, heardAs = c.heardAs;
        given.period = heardAs.period = (float) (rate / 220.0);
        const auto outA = render (a, in, 512, given);
        const auto outB = render (b, in, 512, heardAs);
        EXPECT_EQ (outA, outB);
        EXPECT_GT (testsig::rms (outA, (int) in.size() / 2), 0.01f);
    }
}

// A call longer than the prepared block is worked in prepared-size pieces and
// sounds exactly like the same pieces given as separate calls.
TEST (PsolaEngine, LongCallsEqualTheirPiecesAsSeparateCalls)
{
    const double rate = 48000.0;
    const int block = 512, call = 4 * block + 100;
    const auto in = testsig::vowel (180.0, rate, 12 * call);
    PsolaEngine whole, pieces;
    whole.prepare (rate, block);
    pieces.prepare (rate, block);
    std::vector<float> outWhole (in.size()), outPieces (in.size());
    for (size_t start = 0; start < in.size(); start += (size_t) call)
    {
        // Settings change between calls but hold within one.
        const int k = (int) (start / (size_t) call);
        const float ratio = k % 3 == 0 ? 0.8f : 1.25f;
        const float period = k == 5 ? 0.0f : (float) (rate / 180.0);
        whole.setPitchRatio (ratio);
        whole.setSourcePeriod (period);
        whole.process (in.data() + start, outWhole.data() + start, call);
        for (int offset = 0; offset < call; offset += block)
        {
            pieces.setPitchRatio (ratio);
            pieces.setSourcePeriod (period);
            pieces.process (in.data() + start + (size_t) offset, outPieces.data() + start + (size_t) offset,
                            std::min (block, call - offset));
        }
    }
    EXPECT_EQ (outWhole, outPieces);
    EXPECT_GT (testsig::rms (outWhole, (int) in.size() / 2), 0.01f);
}
