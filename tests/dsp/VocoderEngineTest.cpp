// The vocoder as an engine: life before prepare, the frame slot that outlives
// prepare, and settings passed through unchanged. (Latency reads while prepare
// rebuilds the vocoder: tests/threads.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "BlockRender.h"
#include "Measure.h"
#include "TestSignals.h"
#include "VocoderEngine.h"
#include "sv_vocoder.h"

namespace
{
using testsig::bitIdentical;

std::vector<float> render (PitchShiftEngine& e, const std::vector<float>& in, int block = 256)
{
    return testsig::renderInBlocks (in, block, [&] (const float* x, float* y, int n) { e.process (x, y, n); });
}

std::vector<float> render (sv_vocoder* v, const std::vector<float>& in, int block = 256)
{
    return testsig::renderInBlocks (in, block, [&] (const float* x, float* y, int n) { sv_vocoder_process (v, x, y, n); });
}
} // namespace

TEST (VocoderEngine, BeforePrepareItIsSilentAndReportsNoLatency)
{
    VocoderEngine e;
    EXPECT_STREQ (e.getName(), "Vocoder");
    EXPECT_EQ (e.getLatencySamples(), 0);

    // Setters are harmless without a vocoder.
    e.setPitchRatio (2.0f);
    e.setFormantOffset (3.0f);
    e.setSourcePeriod (100.0f);
    e.setLowestHz (80.0f);
    e.flush();

    const auto in = testsig::vowel (220.0, 48000.0, 512);
    std::vector<float> out (512, 9.0f);
    e.process (in.data(), out.data(), 512);
    EXPECT_EQ (out, std::vector<float> (512, 0.0f));

    out.assign (512, 9.0f);
    e.process (in.data(), out.data(), 0);
    e.process (in.data(), out.data(), -5);
    EXPECT_EQ (out, std::vector<float> (512, 9.0f));
    // Leaving scope destroys an engine that never had a vocoder.
}

TEST (VocoderEngine, LatencyIsOneFrameAtTheRate)
{
    VocoderEngine e;
    for (auto [rate, latency] : { std::pair { 48000.0, 2047 }, { 96000.0, 4095 }, { 44100.0, 2047 }, { 88200.0, 4095 } })
    {
        e.prepare (rate, 512);
        EXPECT_EQ (e.getLatencySamples(), latency) << rate;

        // ...and that is the delay a listener hears.
        const auto in = testsig::noise (3 * latency, 0.5f, 2);
        const auto out = render (e, in);
        EXPECT_EQ (measure::delaySamples (in, out, 2 * latency), latency) << rate;
    }
}

TEST (VocoderEngine, PassesEverySettingToItsVocoder)
{
    // The engine sounds exactly like a vocoder driven through the flat
    // interface with the same calls, frame slot included.
    const double rate = 48000.0;
    const auto in = testsig::vowel (200.0, rate, 20000);

    VocoderEngine e;
    e.setFrameSlot (7, 5); // stored as given, acts as slot 2 of 5
    e.prepare (rate, 256);
    sv_vocoder* v = sv_vocoder_create (rate);
    sv_vocoder_set_frame_slot (v, 2, 5);

    e.setPitchRatio (1.5f);
    e.setFormantOffset (-3.0f);
    e.setSourcePeriod (240.0f);
    sv_vocoder_set_pitch_ratio (v, 1.5f);
    sv_vocoder_set_formant_offset (v, -3.0f);
    sv_vocoder_set_source_period (v, 240.0f);
    EXPECT_TRUE (bitIdentical (render (e, in), render (v, in)));

    e.flush();
    sv_vocoder_flush (v);
    e.setPitchRatio (0.75f);
    sv_vocoder_set_pitch_ratio (v, 0.75f);
    EXPECT_TRUE (bitIdentical (render (e, in), render (v, in)));

    // A different slot is audible in the output (its frames fall elsewhere).
    sv_vocoder_set_frame_slot (v, 0, 5);
    e.flush();
    EXPECT_FALSE (bitIdentical (render (e, in), render (v, in)));
    sv_vocoder_destroy (v);
}

TEST (VocoderEngine, PrepareStartsAFreshVocoderButKeepsTheFrameSlot)
{
    const double rate = 48000.0;
    const auto in = testsig::vowel (200.0, rate, 12000);

    VocoderEngine e;
    e.setFrameSlot (3, 5);
    e.prepare (rate, 256);
    e.setPitchRatio (2.0f);
    e.setFormantOffset (12.0f);
    render (e, in);

    // Re-prepared: ratio 1, no formant shift, empty history, slot 3 of 5.
    e.prepare (rate, 256);
    const auto out = render (e, in);
    sv_vocoder* v = sv_vocoder_create (rate);
    sv_vocoder_set_frame_slot (v, 3, 5);
    EXPECT_TRUE (bitIdentical (out, render (v, in)));
    sv_vocoder_destroy (v);

    // At ratio 1 that is the input, one frame late.
    const int latency = e.getLatencySamples();
    float worst = 0.0f;
    for (size_t t = (size_t) (2 * latency + 2); t < in.size(); ++t)
        worst = std::max (worst, std::abs (out[t] - in[t - (size_t) latency]));
    EXPECT_LT (worst, 2e-6f);
}
