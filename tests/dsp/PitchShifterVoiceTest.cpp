// The shifted voice: the engines it makes, what it hands them and when, its
// ratio glide, and what a listener hears when it switches engines or is reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Measure.h"
#include "PitchShifterVoice.h"
#include "PsolaEngine.h"
#include "TestSignals.h"
#include "VocoderEngine.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Stands in for an engine where only the calls the voice makes matter.
class SpyEngine final : public PitchShiftEngine
{
public:
    explicit SpyEngine (std::vector<std::string>& sharedLog, std::string engineName)
        : log (sharedLog), name (std::move (engineName)) {}

    void prepare (double rate, int block) override { note ("prepare " + num (rate) + " " + std::to_string (block)); }
    void flush() override { note ("flush"); }
    void setPitchRatio (float r) override { note ("ratio " + num (r)); lastRatio = r; }
    void setFormantOffset (float s) override { note ("formant " + num (s)); }
    void setSourcePeriod (float p) override { note ("period " + num (p)); }
    void setLowestHz (float hz) override { note ("lowest " + num (hz)); }
    void setFrameSlot (int slot, int count) override { note ("slot " + std::to_string (slot) + "/" + std::to_string (count)); }
    void process (const float*, float* out, int n) override
    {
        note ("process " + std::to_string (n));
        std::fill (out, out + n, 0.25f);
    }
    int getLatencySamples() const override { return 0; }
    const char* getName() const override { return name.c_str(); }

    float lastRatio = 0.0f;

private:
    static std::string num (double v)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%g", v);
        return text;
    }
    void note (const std::string& what) { log.push_back (name + ": " + what); }

    std::vector<std::string>& log;
    std::string name;
};

// A voice whose three engines are spies writing into one log.
struct SpiedVoice
{
    SpiedVoice()
    {
        const char* names[] = { "", "S", "P", "V" };
        for (int slot = 1; slot <= 3; ++slot)
        {
            auto spy = std::make_unique<SpyEngine> (log, names[slot]);
            spies[slot] = spy.get();
            voice.engines[(size_t) slot] = std::move (spy);
        }
    }
    PitchShifterVoice voice;
    std::vector<std::string> log;
    SpyEngine* spies[4] = {};
};

std::vector<float> renderBlocks (PitchShifterVoice& v, const std::vector<float>& in, size_t from, size_t to, int block = kBlock)
{
    std::vector<float> out (to - from);
    for (size_t i = from; i < to; i += (size_t) block)
    {
        const int n = (int) std::min<size_t> ((size_t) block, to - i);
        v.processBlock (in.data() + i, out.data() + (i - from), n);
    }
    return out;
}

std::vector<float> renderEngine (PitchShiftEngine& e, const std::vector<float>& in, size_t from, size_t to,
                                 float ratio, float period)
{
    std::vector<float> out (to - from);
    for (size_t i = from; i < to; i += (size_t) kBlock)
    {
        const int n = (int) std::min<size_t> ((size_t) kBlock, to - i);
        e.setPitchRatio (ratio);
        e.setFormantOffset (0.0f);
        e.setSourcePeriod (period);
        e.process (in.data() + i, out.data() + (i - from), n);
    }
    return out;
}
} // namespace

TEST (PitchShifterVoice, FactoryMakesEachEngineUnprepared)
{
    EXPECT_EQ (createPitchShiftEngine (ShiftEngineType::None), nullptr);

    struct Case { ShiftEngineType type; const char* name; };
    for (const Case c : { Case { ShiftEngineType::Signalsmith, "Signalsmith" },
                          Case { ShiftEngineType::Psola, "PSOLA" },
                          Case { ShiftEngineType::Vocoder, "Vocoder" } })
    {
        SCOPED_TRACE (c.name);
        const auto engine = createPitchShiftEngine (c.type);
        ASSERT_NE (engine, nullptr);
        EXPECT_STREQ (engine->getName(), c.name);
        EXPECT_EQ (engine->getLatencySamples(), 0);
        const auto in = testsig::vowel (220.0, kRate, 2048);
        std::vector<float> out (in.size(), 0.5f);
        engine->process (in.data(), out.data(), (int) in.size());
        EXPECT_EQ (testsig::peakAbs (out), 0.0f);
    }
}

TEST (PitchShifterVoice, UnpreparedVoiceIsSilentAndOnlyStoresTheLowestFrequency)
{
    PitchShifterVoice v;
    v.setLowestHz (150.0f);
    v.reset();
    v.flush();
    EXPECT_EQ (v.lowestHz.load(), 150.0f);
    EXPECT_FALSE (v.prepared.load());
    for (const auto& engine : v.engines)
        EXPECT_EQ (engine, nullptr);

    const auto in = testsig::vowel (220.0, kRate, 1024);
    std::vector<float> out (in.size(), 0.5f);
    v.processBlock (in.data(), out.data(), (int) in.size());
    EXPECT_EQ (testsig::peakAbs (out), 0.0f);
}

// Prepare gives each engine its frame slot, then prepares it, then gives it the
// lowest frequency stored before; the real engines show the last one as their
// latency.
TEST (PitchShifterVoice, PrepareHandsSlotRateAndLowestFrequencyToEveryEngine)
{
    SpiedVoice s;
    s.voice.frameSlot = 2;
    s.voice.frameCount = 5;
    s.voice.setLowestHz (150.0f);
    EXPECT_TRUE (s.log.empty());
    s.voice.prepare (kRate, kBlock);

    const std::vector<std::string> expected {
        "S: slot 2/5", "S: prepare 48000 512", "S: lowest 150",
        "P: slot 2/5", "P: prepare 48000 512", "P: lowest 150",
        "V: slot 2/5", "V: prepare 48000 512", "V: lowest 150" };
    EXPECT_EQ (s.log, expected);
    EXPECT_EQ (s.voice.engines[0], nullptr);

    // After prepare a new range reaches every engine at once.
    s.log.clear();
    s.voice.setLowestHz (80.0f);
    EXPECT_EQ (s.log, (std::vector<std::string> { "S: lowest 80", "P: lowest 80", "V: lowest 80" }));

    // With the real engines the PSOLA latency follows the range (48 kHz:
    // 800 samples at 150 Hz, 1500 at 80 Hz).
    PitchShifterVoice real;
    real.setLowestHz (150.0f);
    real.prepare (kRate, kBlock);
    EXPECT_STREQ (real.engines[1]->getName(), "Signalsmith");
    EXPECT_STREQ (real.engines[2]->getName(), "PSOLA");
    EXPECT_STREQ (real.engines[3]->getName(), "Vocoder");
    EXPECT_EQ (real.engines[2]->getLatencySamples(), 800);
    real.setLowestHz (80.0f);
    EXPECT_EQ (real.engines[2]->getLatencySamples(), 1500);
}

// Each block: the chosen engine gets ratio, formant offset and period, then
// the audio. Just prepared, it is flushed already.
TEST (PitchShifterVoice, EachBlockSetsTheChosenEngineThenProcesses)
{
    SpiedVoice s;
    s.voice.engineType = 2;
    s.voice.prepare (kRate, kBlock);
    s.log.clear();

    std::vector<float> in (kBlock, 0.1f), out (kBlock);
    s.voice.targetRatio = 1.5f;
    s.voice.formantSemitones = -3.0f;
    s.voice.sourcePeriod = 218.0f;
    s.voice.processBlock (in.data(), out.data(), kBlock);
    s.voice.processBlock (in.data(), out.data(), 100);
    EXPECT_EQ (s.log, (std::vector<std::string> {
                          "P: ratio 1.5", "P: formant -3", "P: period 218", "P: process 512",
                          "P: ratio 1.5", "P: formant -3", "P: period 218", "P: process 100" }));
}

// Which engine a type renders through, and that a change of type flushes the
// engine switched to (also between two types that share the vocoder slot),
// unless it has not processed since it was prepared.
TEST (PitchShifterVoice, EngineTypeChoosesTheSlotAndAChangeFlushesIt)
{
    struct Step { int type; const char* engine; bool flushed; };
    const Step steps[] = {
        { 2, "P", false }, { 2, "P", false }, { 3, "V", false }, { 3, "V", false }, { 2, "P", true },
        { 0, "V", true }, { 0, "V", false }, { 3, "V", true }, { 1, "S", false }, { 7, "V", true },
        { -4, "V", true }, { 3, "V", true }, { 1, "S", true } };

    SpiedVoice s;
    s.voice.prepare (kRate, kBlock);
    std::vector<float> in (64, 0.1f), out (64);
    for (const Step& step : steps)
    {
        SCOPED_TRACE (step.type);
        s.log.clear();
        s.voice.engineType = step.type;
        s.voice.processBlock (in.data(), out.data(), 64);
        ASSERT_FALSE (s.log.empty());
        for (const auto& line : s.log)
            EXPECT_EQ (line.substr (0, 1), step.engine) << line;
        EXPECT_EQ (s.log.front() == std::string (step.engine) + ": flush", step.flushed);
        EXPECT_EQ (s.voice.activeType, step.type);
    }
}

TEST (PitchShifterVoice, GlideIsAOnePoleStepPerBlock)
{
    // A glide of 60 ms moves the ratio by 0.010667 / 0.070667 of the way in
    // one block of 512 samples at 48 kHz, and by 8.16 % twice in two of 256.
    struct Case { float glide; std::vector<int> blocks; double movedShare; };
    const Case cases[] = {
        { 0.0f, { 512 }, 1.0 },
        { 0.0009f, { 512 }, 1.0 },
        { 0.06f, { 512 }, 0.150943 },
        { 0.06f, { 256, 256 }, 0.156601 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.glide << " s, " << c.blocks.size() << " blocks");
        SpiedVoice s;
        s.voice.prepare (kRate, kBlock);
        s.voice.targetRatio = 2.0f;
        s.voice.glideSeconds = c.glide;
        std::vector<float> in (512, 0.0f), out (512);
        for (int n : c.blocks)
            s.voice.processBlock (in.data(), out.data(), n);
        EXPECT_NEAR (s.voice.currentRatio - 1.0, c.movedShare, 1e-5);
        EXPECT_EQ (s.spies[3]->lastRatio, s.voice.currentRatio); // what the engine was given
    }
}

// A wanted ratio beyond what any engine renders is clamped before the glide:
// one absurd block neither hands an engine a ratio outside 0.25 .. 4 nor
// leaves the glide far outside for seconds on its way back.
TEST (PitchShifterVoice, AbsurdWantedRatiosAreClampedBeforeTheGlide)
{
    const std::pair<float, float> cases[] = { { 1.0e6f, 4.0f }, { 5.0f, 4.0f }, { 3.9f, 3.9f }, { 0.0f, 0.25f },
                                              { -1.0f, 0.25f }, { 1.0e-6f, 0.25f }, { -1.0e30f, 0.25f } };
    std::vector<float> in (kBlock, 0.0f), out (kBlock);
    for (const auto& [target, clamped] : cases)
    {
        SCOPED_TRACE (target);
        SpiedVoice immediate;
        immediate.voice.prepare (kRate, kBlock);
        immediate.voice.targetRatio = target;
        immediate.voice.processBlock (in.data(), out.data(), kBlock);
        EXPECT_EQ (immediate.spies[3]->lastRatio, clamped);

        SpiedVoice gliding;
        gliding.voice.prepare (kRate, kBlock);
        gliding.voice.targetRatio = target;
        gliding.voice.glideSeconds = 0.06f;
        gliding.voice.processBlock (in.data(), out.data(), kBlock);
        EXPECT_NEAR (gliding.spies[3]->lastRatio, 1.0 + (clamped - 1.0) * 0.150943, 1e-5);
    }

    // Gliding at 1.2 with one block asking for a million: toward the clamped 4
    // the glide climbs to 1.62 and is back within 1 % of 1.2 after 21 more
    // blocks (0.22 s). Toward a million it would jump to about 150944 and take
    // a hundred blocks to come back.
    SpiedVoice s;
    s.voice.prepare (kRate, kBlock);
    s.voice.glideSeconds = 0.06f;
    float highest = 0.0f;
    int lastFar = -1;
    for (int block = 0; block < 200; ++block)
    {
        s.voice.targetRatio = block == 100 ? 1.0e6f : 1.2f;
        s.voice.processBlock (in.data(), out.data(), kBlock);
        const float given = s.spies[3]->lastRatio;
        highest = std::max (highest, given);
        if (block > 100 && std::abs (given - 1.2f) > 0.012f)
            lastFar = block;
    }
    EXPECT_NEAR (highest, 1.2 + 2.8 * 0.150943, 1e-4);
    EXPECT_EQ (lastFar, 100 + 21);
}

// The applied ratio is what one hears: through the vocoder an immediate ratio
// of a fifth sounds a fifth up, a slow glide has not got there yet.
TEST (PitchShifterVoice, HeardPitchFollowsTheAppliedRatio)
{
    const double f0 = 220.0;
    const int n = 24000;
    const auto in = testsig::vowel (f0, kRate, n);
    const float fifth = std::pow (2.0f, 7.0f / 12.0f);

    for (float glide : { 0.0f, 5.0f })
    {
        SCOPED_TRACE (glide);
        PitchShifterVoice v;
        v.prepare (kRate, kBlock);
        v.engineType = 3;
        std::vector<float> out (n);
        for (int i = 0; i < n; i += kBlock)
        {
            v.targetRatio = fifth;
            v.glideSeconds = glide;
            v.sourcePeriod = (float) (kRate / f0);
            v.processBlock (in.data() + i, out.data() + i, std::min (kBlock, n - i));
        }
        const double heard = measure::fundamentalHz (out, kRate, n - 8192, n, 150.0, 450.0);
        if (glide == 0.0f)
            EXPECT_NEAR (measure::cents (heard, f0 * fifth), 0.0, 5.0) << heard;
        else
            EXPECT_LT (measure::cents (heard, f0 * fifth), -300.0) << heard;
    }
}

// Switching is a hard cut: the engine switched to starts from silence, exactly
// as a freshly prepared engine fed from the switch on, whatever it had heard
// before it was left.
TEST (PitchShifterVoice, SwitchedToEngineStartsFromSilence)
{
    const double f0 = 196.0;
    const float period = (float) (kRate / f0);
    const float ratio = 1.26f;
    const auto in = testsig::vowel (f0, kRate, 40 * kBlock);

    PitchShifterVoice v;
    v.prepare (kRate, kBlock);
    auto run = [&] (int type, size_t fromBlock, size_t toBlock)
    {
        v.engineType = type;
        std::vector<float> out ((toBlock - fromBlock) * kBlock);
        for (size_t b = fromBlock; b < toBlock; ++b)
        {
            v.targetRatio = ratio;
            v.sourcePeriod = period;
            v.processBlock (in.data() + b * kBlock, out.data() + (b - fromBlock) * kBlock, kBlock);
        }
        return out;
    };

    const auto psolaFirst = run (2, 0, 12);
    EXPECT_GT (testsig::rms (psolaFirst, 6 * kBlock), 0.05f);
    const auto vocoderPart = run (3, 12, 24);
    const auto psolaAgain = run (2, 24, 40);

    PsolaEngine freshPsola;
    freshPsola.prepare (kRate, kBlock);
    freshPsola.setLowestHz (55.0f);
    EXPECT_EQ (psolaAgain, renderEngine (freshPsola, in, 24 * kBlock, 40 * kBlock, ratio, period));
    // Without the flush it would have gone on from where it was left.
    PsolaEngine leftAndResumed;
    leftAndResumed.prepare (kRate, kBlock);
    leftAndResumed.setLowestHz (55.0f);
    renderEngine (leftAndResumed, in, 0, 12 * kBlock, ratio, period);
    EXPECT_NE (psolaAgain, renderEngine (leftAndResumed, in, 24 * kBlock, 40 * kBlock, ratio, period));

    VocoderEngine freshVocoder;
    freshVocoder.prepare (kRate, kBlock);
    EXPECT_EQ (vocoderPart, renderEngine (freshVocoder, in, 12 * kBlock, 24 * kBlock, ratio, period));
    EXPECT_LT (testsig::peakAbs (vocoderPart, 0, kBlock), 1e-6f);
    EXPECT_GT (testsig::rms (vocoderPart, 8 * kBlock), 0.05f);
}

TEST (PitchShifterVoice, TypeZeroAndOutOfRangeTypesRenderThroughTheVocoder)
{
    const auto in = testsig::vowel (220.0, kRate, 16 * kBlock);
    auto renderType = [&] (int type)
    {
        PitchShifterVoice v;
        v.prepare (kRate, kBlock);
        v.engineType = type;
        v.targetRatio = 0.8f;
        v.sourcePeriod = (float) (kRate / 220.0);
        return renderBlocks (v, in, 0, in.size());
    };
    const auto vocoder = renderType (3);
    EXPECT_GT (testsig::rms (vocoder, 8 * kBlock), 0.05f);
    EXPECT_EQ (renderType (0), vocoder);
    EXPECT_EQ (renderType (9), vocoder);
    EXPECT_EQ (renderType (-1), vocoder);
}

// flush and reset drop what the engines heard and the glide, not the wanted
// ratio; after either the voice sounds like a fresh one. Neither does
// anything before prepare (checked above).
TEST (PitchShifterVoice, FlushAndResetStartAgainFromSilenceAndKeepTheWantedRatio)
{
    const auto in = testsig::vowel (180.0, kRate, 24 * kBlock);
    auto drive = [&] (PitchShifterVoice& v, size_t from, size_t to)
    {
        std::vector<float> out;
        for (size_t i = from; i < to; i += kBlock)
        {
            v.targetRatio = 1.5f;
            v.glideSeconds = 0.2f;
            v.sourcePeriod = (float) (kRate / 180.0);
            std::vector<float> block (kBlock);
            v.processBlock (in.data() + i, block.data(), kBlock);
            out.insert (out.end(), block.begin(), block.end());
        }
        return out;
    };

    for (int type : { 1, 2, 3 })
    {
        for (bool useReset : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "type " << type << (useReset ? " reset" : " flush"));
            PitchShifterVoice fresh;
            fresh.prepare (kRate, kBlock);
            fresh.engineType = type;
            const auto expected = drive (fresh, 12 * kBlock, 24 * kBlock);

            PitchShifterVoice v;
            v.prepare (kRate, kBlock);
            v.engineType = type;
            drive (v, 0, 12 * kBlock);
            ASSERT_GT (v.currentRatio, 1.1f);
            if (useReset)
                v.reset();
            else
                v.flush();
            EXPECT_EQ (v.currentRatio, 1.0f);
            EXPECT_EQ (v.targetRatio, 1.5f);
            EXPECT_EQ (drive (v, 12 * kBlock, 24 * kBlock), expected);
        }
    }

    // The engines keep their range through a reset: PSOLA's latency stays the
    // 80 Hz one.
    PitchShifterVoice v;
    v.setLowestHz (80.0f);
    v.prepare (kRate, kBlock);
    v.reset();
    EXPECT_EQ (v.engines[2]->getLatencySamples(), 1500);

    // flush reaches the engines that have processed since they were prepared
    // or flushed, in slot order; reset re-prepares every engine at the stored
    // rate, which leaves them flushed. The frame slot and range are not given
    // again.
    SpiedVoice s;
    s.voice.prepare (kRate, kBlock);
    std::vector<float> silence (64, 0.0f), out (64);
    for (int type : { 3, 2 })
    {
        s.voice.engineType = type;
        s.voice.processBlock (silence.data(), out.data(), 64);
    }
    s.log.clear();
    s.voice.flush();
    EXPECT_EQ (s.log, (std::vector<std::string> { "P: flush", "V: flush" }));
    s.log.clear();
    s.voice.flush();
    EXPECT_TRUE (s.log.empty());
    s.voice.processBlock (silence.data(), out.data(), 64);
    s.log.clear();
    s.voice.reset();
    EXPECT_EQ (s.log, (std::vector<std::string> { "S: prepare 48000 512", "P: prepare 48000 512", "V: prepare 48000 512" }));
}

// A voice that rests has its engines flushed one call at a time; when it sings
// again it sounds exactly as one flushed when it starts, and as a fresh one,
// whichever engines it used before and whichever it sings through now.
TEST (PitchShifterVoice, ARestingVoiceClearedOneEngineAtATimeSingsAgainAsAFreshOne)
{
    SpiedVoice s;
    s.voice.prepare (kRate, kBlock);
    std::vector<float> silence (64, 0.0f), out (64);
    for (int type : { 3, 1, 2 })
    {
        s.voice.engineType = type;
        s.voice.processBlock (silence.data(), out.data(), 64);
    }
    s.log.clear();
    std::vector<bool> did;
    for (int call = 0; call < 4; ++call)
        did.push_back (s.voice.flushOneEngine());
    EXPECT_EQ (did, (std::vector<bool> { true, true, true, false }));
    EXPECT_EQ (s.log, (std::vector<std::string> { "S: flush", "P: flush", "V: flush" }));

    const double f0 = 175.0;
    const auto in = testsig::vowel (f0, kRate, 36 * kBlock);
    auto sing = [&] (PitchShifterVoice& v, int type, size_t from, size_t to) {
        v.engineType = type;
        std::vector<float> sung;
        for (size_t b = from; b < to; ++b)
        {
            v.targetRatio = 1.33f;
            v.glideSeconds = 0.05f;
            v.sourcePeriod = (float) (kRate / f0);
            std::vector<float> block (kBlock);
            v.processBlock (in.data() + b * kBlock, block.data(), kBlock);
            sung.insert (sung.end(), block.begin(), block.end());
        }
        return sung;
    };
    for (int before : { 1, 2, 3 })
        for (int after : { 1, 2, 3 })
        {
            SCOPED_TRACE (testing::Message() << "type " << before << " then " << after);
            PitchShifterVoice fresh;
            fresh.prepare (kRate, kBlock);
            const auto expected = sing (fresh, after, 24, 36);
            ASSERT_GT (testsig::rms (expected, 6 * kBlock), 0.05f);

            PitchShifterVoice flushedAtEntry, clearedInRest;
            for (auto* v : { &flushedAtEntry, &clearedInRest })
            {
                v->prepare (kRate, kBlock);
                sing (*v, before, 0, 12);
            }
            while (clearedInRest.flushOneEngine())
            {
            }
            for (auto* v : { &flushedAtEntry, &clearedInRest })
                v->flush();
            EXPECT_EQ (sing (flushedAtEntry, after, 24, 36), expected);
            EXPECT_EQ (sing (clearedInRest, after, 24, 36), expected);
        }
}

// The vocoder's frame slots keep several voices' costly frame steps apart only
// while every voice's frames stay on one grid: a voice that rests, or takes
// up the vocoder in mid-stream, starts it again at its slot's place in the
// stream, as if it had been fed all along, not at its slot's place after the
// moment it starts. (At a ratio other than 1 the output stays silent up to and
// including the first frame step, which shows where that step fell.)
TEST (PitchShifterVoice, AVoiceThatRestsKeepsItsVocoderFramesOnTheStreamsGrid)
{
    constexpr int kSmall = 100; // host blocks that do not divide the 512-sample hop
    const auto noise = testsig::noise (40 * kSmall, 0.5f, 11);
    auto firstHeard = [] (const std::vector<float>& x) {
        return (int) (std::find_if (x.begin(), x.end(), [] (float v) { return v != 0.0f; }) - x.begin());
    };
    auto sing = [&] (PitchShifterVoice& v, int type, int blocks) {
        std::vector<float> heard;
        v.engineType = type;
        for (int b = 0; b < blocks; ++b)
        {
            v.targetRatio = 2.0f;
            v.sourcePeriod = 200.0f;
            std::vector<float> block (kSmall);
            v.processBlock (noise.data() + b * kSmall, block.data(), kSmall);
            heard.insert (heard.end(), block.begin(), block.end());
        }
        return heard;
    };
    auto slotTwoOfFive = [] (PitchShifterVoice& v) {
        v.frameSlot = 2;
        v.frameCount = 5;
        v.prepare (kRate, kSmall);
    };

    // A vocoder in slot 2 of 5 fed 700 samples of silence, then the noise.
    VocoderEngine fedAllAlong;
    fedAllAlong.setFrameSlot (2, 5);
    fedAllAlong.prepare (kRate, kSmall);
    fedAllAlong.setPitchRatio (2.0f);
    std::vector<float> silence (7 * kSmall, 0.0f), out (silence.size()), heard (noise.size());
    fedAllAlong.process (silence.data(), out.data(), (int) silence.size());
    fedAllAlong.process (noise.data(), heard.data(), (int) noise.size());
    const int expected = firstHeard (heard);
    ASSERT_EQ (expected, 120); // 204 + 700 + 119 + 1 = 1024: not where a fresh start at 700 puts it (308)

    struct Case { const char* what; int typeBefore; bool sangBefore; bool clearedInRest; };
    for (const Case c : { Case { "rested from the start", 3, false, false },
                          Case { "sang, rested, flushed at its entry", 3, true, false },
                          Case { "sang, rested with its engines cleared", 3, true, true },
                          Case { "sang through PSOLA, then takes up the vocoder", 2, true, false } })
    {
        SCOPED_TRACE (c.what);
        PitchShifterVoice v;
        slotTwoOfFive (v);
        const int sung = c.sangBefore ? 3 : 0;
        sing (v, c.typeBefore, sung);
        for (int b = sung; b < 7; ++b)
        {
            if (c.typeBefore == 2)
            {
                sing (v, 2, 1); // keeps singing through PSOLA instead of resting
                continue;
            }
            v.rest (kSmall);
            if (c.clearedInRest)
                v.flushOneEngine();
        }
        if (c.typeBefore != 2)
            v.flush();
        EXPECT_EQ (firstHeard (sing (v, 3, 30)), expected);
    }
}

TEST (PitchShifterVoice, PrepareStartsAgainButKeepsTypeAndPeriod)
{
    SpiedVoice s;
    s.voice.prepare (kRate, kBlock);
    std::vector<float> in (kBlock, 0.1f), out (kBlock);
    s.voice.engineType = 2;
    s.voice.targetRatio = 1.7f;
    s.voice.glideSeconds = 0.3f;
    s.voice.formantSemitones = 4.0f;
    s.voice.sourcePeriod = 150.0f;
    s.voice.processBlock (in.data(), out.data(), kBlock);

    s.voice.prepare (44100.0, 256);
    EXPECT_EQ (s.voice.currentRatio, 1.0f);
    EXPECT_EQ (s.voice.targetRatio, 1.0f);
    EXPECT_EQ (s.voice.glideSeconds, 0.0f);
    EXPECT_EQ (s.voice.formantSemitones, 0.0f);
    EXPECT_EQ (s.voice.engineType.load(), 2);
    EXPECT_EQ (s.voice.sourcePeriod, 150.0f);
    s.log.clear();
    s.voice.processBlock (in.data(), out.data(), 256);
    EXPECT_EQ (s.log.front(), "P: ratio 1"); // prepared again, the engine is flushed already
}

// Whatever the processor writes, the glide state stays a number and the engines
// are only ever given numbers.
TEST (PitchShifterVoice, ValuesThatAreNoNumberDoNotPoisonTheVoice)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    enum Field { Target, Glide, Formant, Period };
    const auto in = testsig::vowel (220.0, kRate, 20 * kBlock);

    for (int type : { 1, 2, 3 })
        for (Field field : { Target, Glide, Formant, Period })
            for (float bad : { nan, inf, -inf })
            {
                SCOPED_TRACE (testing::Message() << "type " << type << ", field " << (int) field << ", " << bad);
                PitchShifterVoice v;
                v.prepare (kRate, kBlock);
                v.engineType = type;
                std::vector<float> out (in.size());
                for (size_t b = 0; b < 20; ++b)
                {
                    v.targetRatio = 1.2f;
                    v.glideSeconds = 0.05f;
                    v.formantSemitones = 2.0f;
                    v.sourcePeriod = (float) (kRate / 220.0);
                    if (b >= 10 && b < 14)
                    {
                        switch (field)
                        {
                            case Target:  v.targetRatio = bad; break;
                            case Glide:   v.glideSeconds = bad; break;
                            case Formant: v.formantSemitones = bad; break;
                            case Period:  v.sourcePeriod = bad; break;
                        }
                    }
                    v.processBlock (in.data() + b * kBlock, out.data() + b * kBlock, kBlock);
                    ASSERT_TRUE (std::isfinite (v.currentRatio)) << "block " << b;
                }
                for (float x : out)
                    ASSERT_TRUE (std::isfinite (x));
                EXPECT_NEAR (v.currentRatio, 1.2f, 0.05f);
                EXPECT_GT (testsig::rms (out, 16 * kBlock), 0.01f);
            }

    // The spies see what the engines are given: neutral values instead.
    SpiedVoice s;
    s.voice.prepare (kRate, kBlock);
    std::vector<float> buffer (64, 0.0f), out (64);
    s.voice.targetRatio = 1.25f;
    s.voice.processBlock (buffer.data(), out.data(), 64);
    s.log.clear();
    s.voice.targetRatio = nan;
    s.voice.formantSemitones = inf;
    s.voice.sourcePeriod = nan;
    s.voice.processBlock (buffer.data(), out.data(), 64);
    EXPECT_EQ (s.log, (std::vector<std::string> { "V: ratio 1.25", "V: formant 0", "V: period 0", "V: process 64" }));
}
