// The Signalsmith Stretch library as built here (npm package -> WebAssembly ->
// wasm2c -> C): does it shift pitch, and does it report its delay truthfully?
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>

#include "BlockRender.h"
#include "Measure.h"
#include "SignalsmithStretch.h"
#include "StretchRuntime.h"
#include "TestSignals.h"

namespace
{
// Hands the whole input to renderInBlocks with `block` as the piece size, each piece going through
// process; the stretcher keeps its state between calls, so each render needs a fresh or reset
// instance.
std::vector<float> render (SignalsmithStretch& s, const std::vector<float>& in, int block)
{
    return testsig::renderInBlocks (in, block, [&] (const float* x, float* y, int n) { s.process (x, y, n); });
}
} // namespace

TEST (SignalsmithStretchLibrary, ShiftsA220HzSineByAFifth)
{
    // The equal-tempered fifth is 2^(7/12) ≈ 1.4983, so 220 Hz should come out near 329.6 Hz.
    const double fifth = std::pow (2.0, 7.0 / 12.0);
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        SignalsmithStretch s;
        // The library's own default: 120 ms blocks every 30 ms.
        ASSERT_TRUE (s.configure ((int) (rate * 0.12), (int) (rate * 0.03), false));
        s.setTransposeFactor ((float) fifth);
        // Two seconds of input: 88200 samples at 44100 Hz and 96000 at 48000 Hz.
        const int n = (int) rate * 2;
        const auto out = render (s, testsig::sine (220.0, rate, n), 512);
        // Only the second half, from n/2 to n, is measured, after the stretcher's delay and
        // start-up have passed, with the search kept between 100 and 1000 Hz.
        const double hz = measure::fundamentalHz (out, rate, n / 2, n, 100.0, 1000.0);
        // At most 2 cents off in either direction.
        EXPECT_NEAR (measure::cents (hz, 220.0 * fifth), 0.0, 2.0) << hz << " Hz";
    }
}

TEST (SignalsmithStretchLibrary, ReportedLatencyMatchesMeasuredDelay)
{
    // The engine's configuration (30 ms blocks, 7.5 ms interval) at three rates.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        SignalsmithStretch s;
        // At 48000 Hz this gives 1440-sample blocks every 360 samples; at 44100 Hz the casts
        // truncate 1323 and 330.75 to 1323 and 330.
        ASSERT_TRUE (s.configure ((int) (rate * 0.03), (int) (rate * 0.0075), false));
        EXPECT_EQ (s.blockSamples(), (int) (rate * 0.03));
        EXPECT_EQ (s.intervalSamples(), (int) (rate * 0.0075));
        s.setTransposeFactor (1.0f);
        // With a transpose of 1 the output should be the input delayed by this total.
        const int latency = s.inputLatency() + s.outputLatency();
        ASSERT_GT (latency, 0);

        const int n = (int) rate;
        const auto in = testsig::noise (n, 0.5f, 7);
        const auto out = render (s, in, 256);
        // Searching lags up to twice the reported latency, the lag that best lines the noise up
        // with the output must equal the reported figure exactly.
        EXPECT_EQ (measure::delaySamples (in, out, 2 * latency), latency);

        // An impulse comes out centred on the same delay.
        s.reset();
        const auto click = testsig::impulse (n, 1000);
        const auto heard = render (s, click, 256);
        // Only a strictly larger magnitude moves peakAt, so the first of equal peaks is kept.
        int peakAt = 0;
        for (int i = 0; i < n; ++i)
            if (std::abs (heard[(size_t) i]) > std::abs (heard[(size_t) peakAt]))
                peakAt = i;
        EXPECT_EQ (peakAt - 1000, latency);
    }
}

TEST (SignalsmithStretchLibrary, OutputDoesNotDependOnHowTheInputIsCut)
{
    const double rate = 48000.0;
    const auto in = testsig::vowel (196.0, rate, 24000);
    std::vector<float> outs[3];
    // One call for the whole signal, 64-sample pieces, and 333-sample pieces that leave a final
    // piece of 24000 - 72 × 333 = 24 samples.
    const int blocks[] = { 24000, 64, 333 };
    for (int k = 0; k < 3; ++k)
    {
        SignalsmithStretch s;
        ASSERT_TRUE (s.configure (1440, 360, false));
        s.setTransposeFactor (1.26f);
        outs[k] = render (s, in, blocks[k]);
    }
    // Exact float comparison: how the input is cut must not change a single bit.
    EXPECT_EQ (outs[0], outs[1]);
    EXPECT_EQ (outs[0], outs[2]);
}

// Skipping silence is running silence through, in pieces longer than one
// exchange with the library too; it moves the stretcher along.
TEST (SignalsmithStretchLibrary, SkippingSilenceIsRunningSilenceThrough)
{
    const auto in = testsig::vowel (196.0, 48000.0, 12000);
    const std::vector<float> silence (2500, 0.0f);
    SignalsmithStretch skipped, fed, untouched;
    for (auto* s : { &skipped, &fed, &untouched })
    {
        ASSERT_TRUE (s->configure (1440, 360, false));
        s->setTransposeFactor (1.26f);
    }
    // skipSilence advances by 2500 samples without data, while fed processes the same 2500 zeros
    // and discards what comes out.
    skipped.skipSilence ((int) silence.size());
    std::vector<float> dropped (silence.size());
    fed.process (silence.data(), dropped.data(), (int) silence.size());

    const auto heard = render (skipped, in, 512);
    EXPECT_TRUE (testsig::bitIdentical (heard, render (fed, in, 512)));
    // untouched never saw the 2500 samples, so its output is timed differently and must differ.
    EXPECT_NE (heard, render (untouched, in, 512));
}

TEST (SignalsmithStretchRuntime, ATrapInsideAGuardReturnsToItsCaller)
{
    std::jmp_buf landing;
    // Declared volatile so that its value can be relied on after the longjmp.
    volatile bool landed = false;
    // The trap count is cumulative, so the check compares against this reading rather than against
    // zero.
    const unsigned before = sv_stretch_trap_count();
    // Registers `landing` as the return point; a negative slot means no guard was available.
    const int slot = sv_stretch_guard_enter (&landing);
    ASSERT_GE (slot, 0);
    // setjmp returns 0 on the first pass, so the trap is raised; the trap then jumps back here
    // with a nonzero value and the else branch runs.
    if (setjmp (landing) == 0)
        sv_stretch_trap (WASM_RT_TRAP_OOB);
    else
        landed = true;
    sv_stretch_guard_leave (slot);
    EXPECT_TRUE (landed);
    EXPECT_EQ (sv_stretch_trap_count(), before + 1);
}

TEST (SignalsmithStretchRuntime, InstancesAreIndependent)
{
    // Two stretchers with different settings fed the same input must not share state.
    const auto in = testsig::vowel (220.0, 48000.0, 20000);
    SignalsmithStretch a, b, a2;
    for (auto* s : { &a, &b, &a2 })
        ASSERT_TRUE (s->configure (1440, 360, false));
    a.setTransposeFactor (1.5f);
    b.setTransposeFactor (0.5f);
    a2.setTransposeFactor (1.5f);
    std::vector<float> outA (in.size()), outB (in.size()), outA2 (in.size());
    // a and b are interleaved in 500-sample pieces so that any shared state would leak between
    // them, while a2 takes the whole input in one call as the reference.
    for (size_t i = 0; i < in.size(); i += 500)
    {
        const int len = (int) std::min<size_t> (500, in.size() - i);
        a.process (in.data() + i, outA.data() + i, len);
        b.process (in.data() + i, outB.data() + i, len);
    }
    a2.process (in.data(), outA2.data(), (int) in.size());
    EXPECT_EQ (outA, outA2);
    EXPECT_NE (outA, outB);
}
