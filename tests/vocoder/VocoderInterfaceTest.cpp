// Set-up, settings and the flat interface of the vocoder core: frame sizes by
// rate, frame slots, clamps, and what every function does with null arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "TestSignals.h"
#include "sv_vocoder.h"
#include "sv_vocoder_handle.h"

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Handle
{
    explicit Handle (double rate) : h (sv_vocoder_create (rate)) {}
    ~Handle() { sv_vocoder_destroy (h); }
    Handle (const Handle&) = delete;
    Handle& operator= (const Handle&) = delete;
    const sonvero::vocoder::Vocoder& core() const { return h->vocoder; }
    sv_vocoder* h;
};

/** Index of the first non-zero sample, or -1. */
int firstNonZero (const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return (int) i;
    return -1;
}
} // namespace

TEST (VocoderSetup, FrameSizeAndLatencyFollowTheRate)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double rate; std::uint64_t n; };
    const Case cases[] = {
        { 8000.0, 2048 },     { 44100.0, 2048 },   { 48000.0, 2048 },
        { 48785.71, 2048 },   { 48785.72, 4096 },  // 0.042 x rate crosses 2048 here
        { 88200.0, 4096 },    { 96000.0, 4096 },   { 176400.0, 8192 },
        { 192000.0, 8192 },   { 384000.0, 16384 }, { 768000.0, 32768 },
        { 0.0, 2048 },        { -48000.0, 2048 },  { nan, 2048 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Handle v (c.rate);
        EXPECT_EQ (v.core().frameLength(), c.n);
        EXPECT_EQ (v.core().hop(), c.n / 4);
        EXPECT_EQ (v.core().bins(), c.n + 1);
        EXPECT_EQ (sv_vocoder_latency (v.h), (int32_t) c.n - 1);
    }
}

TEST (VocoderSetup, FrameSlotsSpreadTheFrameStepsOverTheHop)
{
    // Where the first frame step falls is audible at a ratio other than 1: the
    // output stays exactly zero up to and including that sample (the step's
    // first output sample has window weight 0) and starts right after it.
    struct Case { double rate; int hop; int offsets[5]; };
    const Case cases[] = {
        { 48000.0, 512, { 0, 102, 204, 307, 409 } },
        { 96000.0, 1024, { 0, 204, 409, 614, 819 } },
        { 192000.0, 2048, { 0, 409, 819, 1228, 1638 } },
    };
    for (const auto& c : cases)
        for (int slot = 0; slot < 5; ++slot)
        {
            SCOPED_TRACE (testing::Message() << c.rate << " Hz, slot " << slot);
            Handle v (c.rate);
            sv_vocoder_set_frame_slot (v.h, slot, 5);
            EXPECT_EQ (v.core().frameOffset(), (std::uint64_t) c.offsets[slot]);
            sv_vocoder_set_pitch_ratio (v.h, 2.0f);
            const auto in = testsig::noise (2 * c.hop, 0.5f, 3);
            std::vector<float> out (in.size());
            sv_vocoder_process (v.h, in.data(), out.data(), (int32_t) in.size());
            // The step runs on sample number hop - offset, i.e. index hop - offset - 1.
            EXPECT_EQ (firstNonZero (out), c.hop - c.offsets[slot]);
        }
}

// Told where it is in its voice's stream after a clear, a vocoder takes its
// frame steps where one that took every sample of the stream takes them: at
// its slot's place in each hop, wherever the voice starts again.
TEST (VocoderSetup, AStreamPositionKeepsTheFrameStepsOnTheSlotsPlaceInTheStream)
{
    struct Case { double rate; int slot; std::uint64_t position; int firstHeard; };
    const Case cases[] = {
        { 48000.0, 2, 700, 120 },      // offset 204: step when 204 + 700 + i + 1 reaches 1024
        { 48000.0, 0, 512, 512 },      // on the grid already: as after a plain clear
        { 48000.0, 4, 1, 102 },        // offset 409
        { 192000.0, 3, 100000, 1172 }, // offset 1228, hop 2048: 101228 is 876 into a hop
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, slot " << c.slot << ", position " << c.position);
        const auto noise = testsig::noise (8192, 0.5f, 7);

        // Through the stream all along, silent until `position`.
        Handle throughout (c.rate);
        sv_vocoder_set_frame_slot (throughout.h, c.slot, 5);
        sv_vocoder_set_pitch_ratio (throughout.h, 2.0f);
        std::vector<float> silence (c.position, 0.0f), out (c.position);
        sv_vocoder_process (throughout.h, silence.data(), out.data(), (int32_t) c.position);
        std::vector<float> heard (noise.size());
        sv_vocoder_process (throughout.h, noise.data(), heard.data(), (int32_t) noise.size());
        EXPECT_EQ (firstNonZero (heard), c.firstHeard);

        // Cleared after some sound, then told the stream position.
        Handle resumed (c.rate);
        sv_vocoder_set_frame_slot (resumed.h, c.slot, 5);
        sv_vocoder_set_pitch_ratio (resumed.h, 2.0f);
        std::vector<float> before (333);
        sv_vocoder_process (resumed.h, noise.data(), before.data(), 333);
        sv_vocoder_flush (resumed.h);
        sv_vocoder_set_stream_position (resumed.h, c.position);
        sv_vocoder_process (resumed.h, noise.data(), heard.data(), (int32_t) noise.size());
        EXPECT_EQ (firstNonZero (heard), c.firstHeard);
    }
}

TEST (VocoderSetup, FrameSlotArgumentsAreNormalised)
{
    struct Case { int32_t slot, count; std::uint64_t offset; };
    const Case cases[] = {
        { 7, 5, 204 },  // wraps to slot 2
        { 3, 0, 0 },    // count 0 acts as 1
        { -3, 0, 0 },   // slot below 0 acts as 0
        { -3, 5, 0 },
        { 1, 1, 0 },
        { 1, 2, 256 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "slot " << c.slot << " of " << c.count);
        Handle v (48000.0);
        sv_vocoder_set_frame_slot (v.h, 4, 5); // a non-zero offset to be replaced
        sv_vocoder_set_frame_slot (v.h, c.slot, c.count);
        EXPECT_EQ (v.core().frameOffset(), c.offset);
    }
}

TEST (VocoderSettings, PitchRatioIsClampedAndNonFiniteRatiosAreIgnored)
{
    struct Case { float set; float expected; };
    const Case cases[] = {
        { 1.5f, 1.5f }, { 0.1f, 0.25f }, { 0.0f, 0.25f }, { -2.0f, 0.25f },
        { 10.0f, 4.0f }, { 4.0f, 4.0f }, { 0.25f, 0.25f },
        { kNaN, 1.5f }, { kInf, 1.5f }, { -kInf, 1.5f }, // the previous 1.5 stays
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.set);
        Handle v (48000.0);
        sv_vocoder_set_pitch_ratio (v.h, 1.5f);
        sv_vocoder_set_pitch_ratio (v.h, c.set);
        EXPECT_EQ (v.core().pitchRatio(), c.expected);
    }
}

TEST (VocoderSettings, FormantOffsetInSemitonesGivesAnExactFactor)
{
    struct Case { float semitones; float factor; };
    const Case cases[] = {
        { -12.0f, 0.5f }, { 0.0f, 1.0f }, { 12.0f, 2.0f }, { 24.0f, 4.0f },
        { kNaN, 1.0f }, { kInf, 1.0f }, { -kInf, 1.0f }, // non-finite: no shift
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.semitones);
        Handle v (48000.0);
        sv_vocoder_set_formant_offset (v.h, 5.0f);
        sv_vocoder_set_formant_offset (v.h, c.semitones);
        EXPECT_EQ (v.core().formantFactor(), c.factor);
    }
}

TEST (VocoderSettings, SourcePeriodIsTakenAsGivenUnlessNotFinite)
{
    struct Case { float set; float expected; };
    const Case cases[] = { { 245.0f, 245.0f }, { -3.0f, -3.0f }, { 0.0f, 0.0f },
                           { kNaN, 0.0f }, { kInf, 0.0f }, { -kInf, 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.set);
        Handle v (48000.0);
        sv_vocoder_set_source_period (v.h, 100.0f);
        sv_vocoder_set_source_period (v.h, c.set);
        EXPECT_EQ (v.core().sourcePeriod(), c.expected);
    }
}

TEST (VocoderSettings, FlushAndFrameSlotKeepTheSettings)
{
    Handle v (48000.0);
    sv_vocoder_set_pitch_ratio (v.h, 2.0f);
    sv_vocoder_set_formant_offset (v.h, 12.0f);
    sv_vocoder_set_source_period (v.h, 123.0f);
    sv_vocoder_set_frame_slot (v.h, 3, 5);
    sv_vocoder_flush (v.h);
    EXPECT_EQ (v.core().pitchRatio(), 2.0f);
    EXPECT_EQ (v.core().formantFactor(), 2.0f);
    EXPECT_EQ (v.core().sourcePeriod(), 123.0f);
    EXPECT_EQ (v.core().frameOffset(), 307u);
}

TEST (VocoderInterface, NullArgumentsAreHarmless)
{
    // Null handle: setters do nothing, latency is 0, process writes silence.
    sv_vocoder_destroy (nullptr);
    sv_vocoder_flush (nullptr);
    sv_vocoder_set_formant_offset (nullptr, 3.0f);
    sv_vocoder_set_frame_slot (nullptr, 1, 5);
    sv_vocoder_set_pitch_ratio (nullptr, 2.0f);
    sv_vocoder_set_source_period (nullptr, 100.0f);
    sv_vocoder_set_stream_position (nullptr, 1000);
    EXPECT_EQ (sv_vocoder_latency (nullptr), 0);

    const std::vector<float> in (64, 0.25f);
    std::vector<float> out (64, 9.0f);
    sv_vocoder_process (nullptr, in.data(), out.data(), 64);
    EXPECT_EQ (out, std::vector<float> (64, 0.0f));
    sv_vocoder_process (nullptr, nullptr, nullptr, 64); // nowhere to write: nothing

    Handle v (48000.0);
    // Null input: silence, and the vocoder's stream is untouched.
    out.assign (64, 9.0f);
    sv_vocoder_process (v.h, nullptr, out.data(), 64);
    EXPECT_EQ (out, std::vector<float> (64, 0.0f));
    sv_vocoder_process (v.h, in.data(), nullptr, 64);

    // n of 0 or below: the output is left alone.
    for (int32_t n : { 0, -1, -1000 })
    {
        out.assign (64, 9.0f);
        sv_vocoder_process (v.h, in.data(), out.data(), n);
        sv_vocoder_process (nullptr, in.data(), out.data(), n);
        EXPECT_EQ (out, std::vector<float> (64, 9.0f)) << n;
    }

    // None of the calls above fed the vocoder: it is still at its first sample,
    // so its first frame step comes after a full hop.
    sv_vocoder_set_pitch_ratio (v.h, 2.0f);
    const auto noise = testsig::noise (1024, 0.5f, 5);
    std::vector<float> heard (noise.size());
    sv_vocoder_process (v.h, noise.data(), heard.data(), (int32_t) noise.size());
    EXPECT_EQ (firstNonZero (heard), 512);
}

TEST (VocoderInterface, ProcessHandlesTheShorterOfInputAndOutput)
{
    const auto in = testsig::noise (3000, 0.5f, 9);
    Handle a (48000.0), b (48000.0);
    sv_vocoder_set_pitch_ratio (a.h, 1.5f);
    sv_vocoder_set_pitch_ratio (b.h, 1.5f);

    // a: output span shorter than input; b: the same samples, equal spans.
    std::vector<float> outA (3000, 7.0f), outB (3000);
    a.h->vocoder.process (in.data(), 3000, outA.data(), 2500);
    b.h->vocoder.process (in.data(), 2500, outB.data(), 2500);
    for (int i = 2500; i < 3000; ++i)
        ASSERT_EQ (outA[(size_t) i], 7.0f) << "written past the shorter span";
    // Input span shorter than output.
    std::vector<float> tailA (500, 7.0f), tailB (400);
    a.h->vocoder.process (in.data() + 2500, 400, tailA.data(), 500);
    b.h->vocoder.process (in.data() + 2500, 400, tailB.data(), 400);
    EXPECT_EQ (tailA[400], 7.0f);

    // Both consumed exactly the same samples.
    outA.resize (2500);
    outB.resize (2500);
    tailA.resize (400);
    EXPECT_EQ (outA, outB);
    EXPECT_EQ (tailA, tailB);
}
