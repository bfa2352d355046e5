// The Signalsmith engine as a listener meets it: the pitch and level it
// produces, the delay it reports against the delay one hears, the settings it
// hands to the library before the block that uses them, and what it makes of
// settings outside its span.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "BlockRender.h"
#include "Measure.h"
#include "SignalsmithEngine.h"
#include "SignalsmithStretch.h"
#include "TestSignals.h"

namespace
{
std::vector<float> render (PitchShiftEngine& e, const std::vector<float>& in, int block)
{
    return testsig::renderInBlocks (in, block, [&] (const float* x, float* y, int n) { e.process (x, y, n); });
}

double semitonesToRatio (double st) { return std::pow (2.0, st / 12.0); }

// Centre of gravity of the harmonic magnitudes below 4 kHz: where a listener
// hears the vowel's brightness, independent of the pitch.
double harmonicCentroidHz (const std::vector<float>& x, double rate, int start, int end, double f0)
{
    double weighted = 0.0, total = 0.0;
    for (double f = f0; f < 4000.0; f += f0)
    {
        const double m = measure::magnitudeAt (x, rate, start, end, f);
        weighted += m * f;
        total += m;
    }
    return weighted / total;
}
} // namespace

TEST (SignalsmithEngine, SilentWithoutLatencyBeforePrepare)
{
    SignalsmithEngine e;
    EXPECT_STREQ (e.getName(), "Signalsmith");
    EXPECT_EQ (e.getLatencySamples(), 0);

    const auto in = testsig::vowel (220.0, 48000.0, 4096);
    std::vector<float> out (in.size(), 0.7f);
    e.setPitchRatio (1.5f);
    e.setFormantOffset (3.0f);
    e.process (in.data(), out.data(), (int) in.size());
    EXPECT_EQ (testsig::peakAbs (out), 0.0f);
    EXPECT_EQ (e.getLatencySamples(), 0);
}

TEST (SignalsmithEngine, BlockAndIntervalAreThirtyAndSevenAndAHalfMilliseconds)
{
    struct Case { double rate; int block, interval; };
    for (const Case c : { Case { 44100.0, 1323, 330 }, Case { 48000.0, 1440, 360 }, Case { 96000.0, 2880, 720 },
                          Case { 192000.0, 5760, 1440 }, Case { 1000.0, 64, 16 } })
    {
        SCOPED_TRACE (c.rate);
        EXPECT_EQ (SignalsmithEngine::blockSamplesFor (c.rate), c.block);
        EXPECT_EQ (SignalsmithEngine::intervalSamplesFor (c.rate), c.interval);
    }
}

// The reported latency is the library's own figure for that configuration, and
// it is the delay one hears: noise and a click at ratio 1 come out that late.
// Above 100 kHz the library spreads each spectral step over the following
// interval, which costs one interval of delay; up to 96 kHz it does not.
TEST (SignalsmithEngine, ReportedLatencyIsTheDelayHeardAtRatioOne)
{
    struct Case { double rate; bool split; };
    for (const Case c : { Case { 44100.0, false }, Case { 48000.0, false }, Case { 96000.0, false }, Case { 192000.0, true } })
    {
        const double rate = c.rate;
        SCOPED_TRACE (rate);
        EXPECT_EQ (SignalsmithEngine::splitsComputationAt (rate), c.split);
        SignalsmithStretch library, unsplit;
        ASSERT_TRUE (library.configure (SignalsmithEngine::blockSamplesFor (rate),
                                         SignalsmithEngine::intervalSamplesFor (rate), c.split));
        ASSERT_EQ (library.blockSamples(), SignalsmithEngine::blockSamplesFor (rate));
        ASSERT_EQ (library.intervalSamples(), SignalsmithEngine::intervalSamplesFor (rate));
        ASSERT_TRUE (unsplit.configure (library.blockSamples(), library.intervalSamples(), false));

        SignalsmithEngine e;
        e.prepare (rate, 512);
        const int latency = e.getLatencySamples();
        EXPECT_EQ (latency, library.inputLatency() + library.outputLatency());
        EXPECT_EQ (latency - unsplit.inputLatency() - unsplit.outputLatency(), c.split ? library.intervalSamples() : 0);
        ASSERT_GT (latency, 0);

        const int n = (int) rate;
        const auto noise = testsig::noise (n / 4, 0.5f, 3); // a quarter second: the search costs its length x 2 latencies
        EXPECT_EQ (measure::delaySamples (noise, render (e, noise, 480), 2 * latency), latency);

        e.flush();
        const auto click = testsig::impulse (n, 2000);
        const auto heard = render (e, click, 480);
        int peakAt = 0;
        for (int i = 0; i < n; ++i)
            if (std::abs (heard[(size_t) i]) > std::abs (heard[(size_t) peakAt]))
                peakAt = i;
        EXPECT_EQ (peakAt - 2000, latency);
    }
}

// Sung vowels from 175 to 318 Hz shifted by -12 to +12 semitones, with the
// sung period supplied as the voice does. At its 30 ms block the library places
// single harmonics up to about 50 cents off (a pure 220 Hz sine shifted by a
// fifth lands 20-30 cents sharp), so its output is not strictly periodic and
// the heard pitch depends a little on how long one listens: over the 170 ms
// measured here it lies within about 20 cents of input x ratio (median about
// +6). 25 cents holds that and still fails any ratio a semitone off. Without
// the period the library's own pitch guess loses some of these vowels (220 Hz
// at 44.1 kHz, 283-318 Hz at 48 kHz) and renders them several semitones off,
// 5-11 dB down. The level falls as the ratio rises: measured from +1.7 dB
// (an octave down) to -4.7 dB (an octave up) against the input. The bounds
// leave 1.3 dB either side, so any gain fault beyond that fails some case.
TEST (SignalsmithEngine, VowelPitchFollowsTheRatio)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        const int n = (int) (rate * 0.6), from = n - 8192; // measured after 0.4 s of settling
        for (double f0 : { 175.0, 196.0, 220.0, 247.0, 283.0, 318.0 })
        {
            const auto in = testsig::vowel (f0, rate, n);
            const float inLevel = testsig::rms (in, from, n);
            for (int st : { -12, -7, -5, -4, -3, -1, 1, 3, 4, 5, 7, 12 })
            {
                SCOPED_TRACE (testing::Message() << f0 << " Hz at " << rate << " Hz, " << st << " semitones");
                const double ratio = semitonesToRatio (st);
                SignalsmithEngine e;
                e.prepare (rate, 512);
                e.setPitchRatio ((float) ratio);
                e.setSourcePeriod ((float) (rate / f0));
                const auto out = render (e, in, 512);

                const double expected = f0 * ratio;
                const double heard = measure::fundamentalHz (out, rate, from, n, expected * 0.75, expected * 1.33);
                EXPECT_NEAR (measure::cents (heard, expected), 0.0, 25.0) << heard << " Hz";
                const double level = 20.0 * std::log10 (testsig::rms (out, from, n) / inLevel);
                EXPECT_GT (level, -6.0);
                EXPECT_LT (level, 3.0);
            }
        }
    }
}

// A formant offset moves the vowel's spectral envelope and leaves the pitch.
TEST (SignalsmithEngine, FormantOffsetMovesTheEnvelopeNotThePitch)
{
    const double rate = 48000.0;
    const int n = 36000, from = n - 16384;
    const double f0 = 196.0;
    const auto in = testsig::vowel (f0, rate, n);

    auto renderWith = [&] (float semitones)
    {
        SignalsmithEngine e;
        e.prepare (rate, 512);
        e.setFormantOffset (semitones);
        return render (e, in, 512);
    };
    const auto plain = renderWith (0.0f);
    const auto up = renderWith (5.0f);
    const auto down = renderWith (-5.0f);

    const double centre = harmonicCentroidHz (plain, rate, from, n, f0);
    EXPECT_GT (harmonicCentroidHz (up, rate, from, n, f0), centre * 1.08);
    EXPECT_LT (harmonicCentroidHz (down, rate, from, n, f0), centre / 1.08);
    for (const auto* out : { &up, &down })
        EXPECT_NEAR (measure::cents (measure::fundamentalHz (*out, rate, from, n, 150.0, 260.0), f0), 0.0, 20.0);
}

// Settings reach the library before the block that uses them, and nothing
// else does: the engine sounds exactly like the library given the settings
// once, before its first block, however often the voice repeats them.
TEST (SignalsmithEngine, SettingsReachTheLibraryBeforeTheBlockThatUsesThem)
{
    const double rate = 48000.0;
    const auto in = testsig::vowel (220.0, rate, 48000);
    const int block = 512;

    SignalsmithStretch library;
    ASSERT_TRUE (library.configure (SignalsmithEngine::blockSamplesFor (rate), SignalsmithEngine::intervalSamplesFor (rate), false));
    library.setTransposeFactor (1.25f);
    library.setFormantFactor (1.0f, true);
    std::vector<float> direct (in.size());
    library.process (in.data(), direct.data(), (int) in.size());

    SignalsmithEngine e;
    e.prepare (rate, block);
    std::vector<float> out (in.size());
    for (size_t at = 0; at < in.size(); at += block)
    {
        e.setPitchRatio (1.25f);
        e.setFormantOffset (0.0f);
        e.process (in.data() + at, out.data() + at, (int) std::min<size_t> (block, in.size() - at));
    }
    EXPECT_EQ (out, direct);

    // Two engines agree until one of them is given a new ratio; from the very
    // block after the change their output differs.
    SignalsmithEngine same, changed;
    for (auto* x : { &same, &changed })
    {
        x->prepare (rate, block);
        x->setPitchRatio (1.25f);
    }
    const int changeBlock = 40; // well after the library's latency
    std::vector<float> a (in.size()), b (in.size());
    for (int k = 0; (k + 1) * block <= (int) in.size(); ++k)
    {
        if (k == changeBlock)
            changed.setPitchRatio (0.8f);
        const size_t at = (size_t) (k * block);
        same.process (in.data() + at, a.data() + at, block);
        changed.process (in.data() + at, b.data() + at, block);
        const std::vector<float> heardSame (a.begin() + (long) at, a.begin() + (long) at + block);
        const std::vector<float> heardChanged (b.begin() + (long) at, b.begin() + (long) at + block);
        if (k < changeBlock)
        {
            ASSERT_EQ (heardSame, heardChanged) << "block " << k;
        }
        else if (k == changeBlock)
        {
            EXPECT_NE (heardSame, heardChanged);
        }
    }
}

// The formant offset is kept across prepare and handed to the library with the
// first block after it, even when it is 0: the library's pitch compensation is
// only switched on by that hand-over, and it changes the sound.
TEST (SignalsmithEngine, FormantOffsetSurvivesPrepare)
{
    const double rate = 48000.0;
    const auto in = testsig::vowel (196.0, rate, 24000);

    SignalsmithEngine before;
    before.setFormantOffset (4.0f);
    before.prepare (rate, 512);
    before.setPitchRatio (1.2f);

    SignalsmithEngine after;
    after.prepare (rate, 512);
    after.setPitchRatio (1.2f);
    after.setFormantOffset (4.0f);

    SignalsmithEngine none;
    none.prepare (rate, 512);
    none.setPitchRatio (1.2f);

    const auto heardBefore = render (before, in, 512);
    EXPECT_EQ (heardBefore, render (after, in, 512));
    EXPECT_NE (heardBefore, render (none, in, 512));

    // A second prepare hands the offset over again.
    before.prepare (rate, 512);
    before.setPitchRatio (1.2f);
    EXPECT_EQ (render (before, in, 512), heardBefore);

    // Offset 0 with compensation on is not the library's untouched default.
    SignalsmithStretch untouched, compensated;
    for (auto* s : { &untouched, &compensated })
    {
        ASSERT_TRUE (s->configure (1440, 360, false));
        s->setTransposeFactor (1.2f);
    }
    compensated.setFormantFactor (1.0f, true);
    std::vector<float> raw (in.size()), rawCompensated (in.size());
    untouched.process (in.data(), raw.data(), (int) in.size());
    compensated.process (in.data(), rawCompensated.data(), (int) in.size());
    EXPECT_NE (raw, rawCompensated);
    SignalsmithEngine zero;
    zero.setFormantOffset (0.0f);
    zero.prepare (rate, 512);
    zero.setPitchRatio (1.2f);
    EXPECT_EQ (render (zero, in, 512), rawCompensated);
}

// A new prepare starts at ratio 1 with the kept formant offset.
TEST (SignalsmithEngine, PrepareReturnsToRatioOneAndHandsSettingsOverAgain)
{
    const double rate = 48000.0;
    const auto in = testsig::vowel (196.0, rate, 24000);

    SignalsmithEngine reference;
    reference.setFormantOffset (3.0f);
    reference.prepare (rate, 512);
    const auto expected = render (reference, in, 512);

    SignalsmithEngine e;
    e.prepare (rate, 512);
    e.setPitchRatio (1.5f);
    e.setFormantOffset (3.0f);
    render (e, in, 512);
    e.prepare (rate, 512);
    EXPECT_EQ (render (e, in, 512), expected);
}

// A ratio or offset that is no number would poison the library's state (its
// output stays NaN for about 6000 samples): it counts as the neutral value.
TEST (SignalsmithEngine, SettingsThatAreNoNumberCountAsNeutral)
{
    const double rate = 48000.0;
    const auto in = testsig::vowel (220.0, rate, 24000);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    SignalsmithEngine reference;
    reference.prepare (rate, 512);
    const auto neutral = render (reference, in, 512);

    for (float bad : { nan, inf, -inf })
    {
        SCOPED_TRACE (bad);
        SignalsmithEngine ratio;
        ratio.prepare (rate, 512);
        ratio.setPitchRatio (bad);
        EXPECT_EQ (render (ratio, in, 512), neutral);

        SignalsmithEngine formant;
        formant.prepare (rate, 512);
        formant.setFormantOffset (bad);
        EXPECT_EQ (render (formant, in, 512), neutral);
    }
}

TEST (SignalsmithEngine, OutputDoesNotDependOnHowTheBlockIsCut)
{
    const double rate = 44100.0;
    const auto in = testsig::vowel (180.0, rate, 30000);
    std::vector<float> heard[4];
    const int blocks[] = { 30000, 1, 97, 4096 };
    for (int k = 0; k < 4; ++k)
    {
        SignalsmithEngine e;
        e.prepare (rate, 4096);
        e.setPitchRatio (0.84f);
        e.setFormantOffset (-2.0f);
        heard[k] = render (e, in, blocks[k]);
    }
    EXPECT_GT (testsig::rms (heard[0]), 0.05f);
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ (heard[k], heard[0]) << "block " << blocks[k];
}

// flush clears what the engine has heard, the sung period included, but keeps
// ratio, formant offset and frame slot; the voice range it does not use
// changes nothing.
TEST (SignalsmithEngine, FlushStartsFromSilenceAndRangeChangesNothing)
{
    const double rate = 48000.0;
    const auto in = testsig::vowel (200.0, rate, 24000);

    SignalsmithEngine fresh;
    fresh.setFrameSlot (3, 5);
    fresh.prepare (rate, 512);
    fresh.setPitchRatio (1.5f);
    fresh.setFormantOffset (2.0f);
    const auto first = render (fresh, in, 512);

    const auto other = testsig::vowel (310.0, rate, 24000);
    SignalsmithEngine used;
    used.setFrameSlot (3, 5);
    used.prepare (rate, 512);
    used.setLowestHz (150.0f);
    used.setPitchRatio (1.5f);
    used.setFormantOffset (2.0f);
    used.setSourcePeriod ((float) (rate / 310.0));
    render (used, other, 512);
    used.flush();
    EXPECT_EQ (render (used, in, 512), first);
}

// Settings no engine should ever be given: the engine clamps them to its span
// and sounds exactly like the nearest setting within it (never silent, never
// far louder than its input), and a period no voice can have counts as none.
TEST (SignalsmithEngine, HostileSettingsSoundLikeTheNearestOnesInRange)
{
    const double rate = 48000.0, f0 = 220.0;
    const float period = (float) (rate / f0);
    const int n = 36000, from = n - 16384;
    const auto in = testsig::vowel (f0, rate, n);
    const float inLevel = testsig::rms (in, from, n);

    // The first half with `first` as the sung period, the second with `second`.
    auto renderWith = [&] (float ratio, float formant, float first, float second)
    {
        SignalsmithEngine e;
        e.prepare (rate, 512);
        std::vector<float> out ((size_t) n);
        for (int at = 0; at < n; at += 512)
        {
            e.setPitchRatio (ratio);
            e.setFormantOffset (formant);
            e.setSourcePeriod (at < n / 2 ? first : second);
            e.process (in.data() + at, out.data() + at, std::min (512, n - at));
        }
        return out;
    };

    struct Case
    {
        const char* what;
        float ratio, formant, first, second;          // the hostile setting
        float sameRatio, sameFormant, sameFirst, sameSecond; // what it must sound like
    };
    const float big = 1.0e30f;
    const Case cases[] = {
        { "ratio 0", 0.0f, 0.0f, period, period, 0.25f, 0.0f, period, period },
        { "ratio -1", -1.0f, 0.0f, period, period, 0.25f, 0.0f, period, period },
        { "ratio 1e-6", 1.0e-6f, 0.0f, period, period, 0.25f, 0.0f, period, period },
        { "ratio 0.1", 0.1f, 0.0f, period, period, 0.25f, 0.0f, period, period },
        { "ratio 8", 8.0f, 0.0f, period, period, 4.0f, 0.0f, period, period },
        { "ratio 1e6", 1.0e6f, 0.0f, period, period, 4.0f, 0.0f, period, period },
        { "formant 1e30", 1.2f, big, period, period, 1.2f, 24.0f, period, period },
        { "formant -1e30", 1.2f, -big, period, period, 1.2f, -24.0f, period, period },
        { "formant 48", 1.2f, 48.0f, period, period, 1.2f, 24.0f, period, period },
        { "period of a 14 Hz voice", 1.5f, 0.0f, (float) (rate / 14.0), period, 1.5f, 0.0f, 0.0f, period },
        { "period 1e30", 1.5f, 3.0f, big, period, 1.5f, 3.0f, 0.0f, period },
        { "period 1e5", 0.8f, 3.0f, 1.0e5f, period, 0.8f, 3.0f, 0.0f, period },
        { "period just beyond 55 Hz", 1.5f, 0.0f, std::ceil ((float) rate / 55.0f) + 1.0f, period, 1.5f, 0.0f, 0.0f, period },
        { "period 4 samples", 1.5f, 0.0f, 4.0f, period, 1.5f, 0.0f, 0.0f, period },
        { "period 1e-6", 1.5f, 0.0f, 1.0e-6f, period, 1.5f, 0.0f, 0.0f, period },
        { "a hostile period keeps the last sung one", 1.5f, 0.0f, period, big, 1.5f, 0.0f, period, 0.0f },
        { "...as does one of a 14 Hz voice", 0.8f, 3.0f, period, (float) (rate / 14.0), 0.8f, 3.0f, period, 0.0f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto heard = renderWith (c.ratio, c.formant, c.first, c.second);
        EXPECT_EQ (heard, renderWith (c.sameRatio, c.sameFormant, c.sameFirst, c.sameSecond));
        const double level = 20.0 * std::log10 (testsig::rms (heard, from, n) / inLevel);
        // Measured -7.5 dB (formant two octaves down) to +3.7 dB; unclamped,
        // these settings gave silence or 29 to 40 dB more than the input.
        EXPECT_GT (level, -10.0);
        EXPECT_LT (level, 6.0);
    }

    // The bounds themselves are in the span: a period of a 55 Hz voice still
    // counts, one of 8 samples too.
    EXPECT_NE (renderWith (1.5f, 0.0f, std::ceil ((float) rate / 55.0f), period), renderWith (1.5f, 0.0f, 0.0f, period));
    EXPECT_NE (renderWith (1.5f, 0.0f, 8.0f, period), renderWith (1.5f, 0.0f, 0.0f, period));
}

namespace
{
// A stretcher computes nothing audible before its first spectral step after
// the start of the input, and a step's output starts on the sample after it
// (the synthesis window is 0 at its edge), so the first sample that is not
// exactly 0 marks where this engine's steps fall.
int firstSoundingSample (const std::vector<float>& x)
{
    const auto at = std::find_if (x.begin(), x.end(), [] (float v) { return v != 0.0f; });
    return (int) (at - x.begin());
}
} // namespace

// Five voices side by side compute their steps at five points of the
// interval (slot x interval / 5 samples earlier than slot 0), after prepare
// and after flush alike; slot 0 of any count is the library untouched.
TEST (SignalsmithEngine, FrameSlotsSpreadTheStepsOverTheInterval)
{
    struct Case { double rate; int slot, count, silence; };
    const Case cases[] = {
        { 48000.0, 0, 5, 0 }, { 48000.0, 1, 5, 72 }, { 48000.0, 2, 5, 144 }, { 48000.0, 3, 5, 216 }, { 48000.0, 4, 5, 288 },
        { 44100.0, 1, 5, 66 }, { 44100.0, 4, 5, 264 },
        { 96000.0, 2, 5, 288 }, { 96000.0, 4, 5, 576 },
        // Normalised as the vocoder normalises its frame slot.
        { 48000.0, 7, 5, 144 }, { 48000.0, 3, 0, 0 }, { 48000.0, -3, 5, 0 }, { 48000.0, 1, 2, 180 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "slot " << c.slot << " of " << c.count << " at " << c.rate << " Hz");
        EXPECT_EQ (SignalsmithEngine::slotSilenceFor (c.rate, c.slot, c.count), c.silence);
        const int interval = SignalsmithEngine::intervalSamplesFor (c.rate);
        const auto noise = testsig::noise (2 * interval, 0.5f, 5);

        SignalsmithEngine e;
        e.setFrameSlot (c.slot, c.count);
        e.prepare (c.rate, 128);
        e.setPitchRatio (1.3f);
        EXPECT_EQ (firstSoundingSample (render (e, noise, 128)), interval - c.silence);
        render (e, testsig::vowel (250.0, c.rate, 5000), 128);
        e.flush();
        EXPECT_EQ (firstSoundingSample (render (e, noise, 128)), interval - c.silence);
    }

    const auto in = testsig::vowel (220.0, 48000.0, 24000);
    SignalsmithEngine alone, first;
    first.setFrameSlot (0, 5);
    for (auto* e : { &alone, &first })
    {
        e->prepare (48000.0, 512);
        e->setPitchRatio (1.25f);
    }
    EXPECT_TRUE (testsig::bitIdentical (render (first, in, 512), render (alone, in, 512)));
}

// Moving the steps moves nothing a listener hears. In every slot a click and
// noise come out exactly the reported latency late, after prepare and after
// flush, and a shifted vowel has the pitch and level it has in slot 0: the
// slots differ by at most 1.6 cents and 0.06 dB over these cases.
TEST (SignalsmithEngine, EverySlotSoundsOnTimeAndInTune)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int slot = 0; slot < 5; ++slot)
        {
            SCOPED_TRACE (testing::Message() << "slot " << slot << " at " << rate << " Hz");
            SignalsmithEngine e;
            e.setFrameSlot (slot, 5);
            e.prepare (rate, 480);
            const int latency = e.getLatencySamples();
            ASSERT_GT (latency, 0);

            const int n = (int) rate / 2;
            const auto click = testsig::impulse (n, 2000);
            const auto noise = testsig::noise (n, 0.5f, 3);
            for (const char* after : { "prepare", "flush" })
            {
                SCOPED_TRACE (after);
                const auto heard = render (e, click, 480);
                const auto peak = std::max_element (heard.begin(), heard.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
                EXPECT_EQ (peak - heard.begin() - 2000, latency);
                e.flush();
                EXPECT_EQ (measure::delaySamples (noise, render (e, noise, 480), 2 * latency), latency);
                e.flush();
            }
        }

    for (double rate : { 44100.0, 48000.0 })
    {
        const int n = (int) (rate * 0.6), from = n - 8192; // measured after 0.4 s of settling
        for (double f0 : { 175.0, 220.0, 318.0 })
        {
            const auto in = testsig::vowel (f0, rate, n);
            for (int st : { -12, -5, 4, 12 })
            {
                const double expected = f0 * semitonesToRatio (st);
                double slot0Hz = 0.0, slot0Level = 0.0;
                for (int slot = 0; slot < 5; ++slot)
                {
                    SCOPED_TRACE (testing::Message() << f0 << " Hz at " << rate << " Hz, " << st << " semitones, slot " << slot);
                    SignalsmithEngine e;
                    e.setFrameSlot (slot, 5);
                    e.prepare (rate, 512);
                    e.setPitchRatio ((float) semitonesToRatio (st));
                    e.setSourcePeriod ((float) (rate / f0));
                    const auto out = render (e, in, 512);
                    const double hz = measure::fundamentalHz (out, rate, from, n, expected * 0.75, expected * 1.33);
                    const double level = 20.0 * std::log10 (testsig::rms (out, from, n));
                    if (slot == 0)
                    {
                        slot0Hz = hz;
                        slot0Level = level;
                        EXPECT_NEAR (measure::cents (hz, expected), 0.0, 25.0) << hz << " Hz";
                    }
                    EXPECT_NEAR (measure::cents (hz, slot0Hz), 0.0, 3.0) << hz << " Hz";
                    EXPECT_NEAR (level, slot0Level, 0.25);
                }
            }
        }
    }
}
