// What the vocoder core sounds like: its delay, its pitch and formant shifts,
// where a shifted partial lands, and that the result never depends on how the
// stream is cut into blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "BlockRender.h"
#include "Measure.h"
#include "TestSignals.h"
#include "sv_vocoder.h"
#include "sv_vocoder_handle.h"

namespace
{
struct Handle
{
    explicit Handle (double rate) : h (sv_vocoder_create (rate)) {}
    ~Handle() { sv_vocoder_destroy (h); }
    Handle (const Handle&) = delete;
    Handle& operator= (const Handle&) = delete;
    sv_vocoder* h;
};

using testsig::bitIdentical;

std::vector<float> render (sv_vocoder* v, const std::vector<float>& in, int block = 512)
{
    return testsig::renderInBlocks (in, block, [&] (const float* x, float* y, int n) { sv_vocoder_process (v, x, y, n); });
}

bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}

/** Amplitude-weighted mean frequency of the harmonics of f0 between loHz and
    hiHz: where the spectral envelope's energy sits. */
double harmonicCentroidHz (const std::vector<float>& x, double rate, int start, int end, double f0, double loHz, double hiHz)
{
    double sum = 0.0, weighted = 0.0;
    for (double f = f0 * std::ceil (loHz / f0); f <= hiHz; f += f0)
    {
        const double m = measure::magnitudeAt (x, rate, start, end, f);
        sum += m;
        weighted += m * f;
    }
    return sum > 0.0 ? weighted / sum : 0.0;
}
} // namespace

TEST (VocoderSound, AtRatioOneTheOutputIsTheInputDelayedByOneFrame)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int slot : { 0, 3 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, slot " << slot << " of 5");
            Handle v (rate);
            sv_vocoder_set_frame_slot (v.h, slot, 5);
            const int latency = sv_vocoder_latency (v.h);
            ASSERT_EQ (latency, rate < 50000.0 ? 2047 : 4095);
            const int n = 4 * (latency + 1) + 3000;

            // An impulse comes out after exactly the reported latency, intact.
            // It sits on a faint noise floor: a lone impulse has a perfectly
            // flat spectrum, hence no peak for the frame step to work from.
            const int at = 3 * (latency + 1) / 2 + 17;
            auto impulse = testsig::noise (n, 1e-4f, 4);
            impulse[(size_t) at] += 1.0f;
            const auto click = render (v.h, impulse);
            int peakAt = 0;
            for (int i = 0; i < n; ++i)
                if (std::abs (click[(size_t) i]) > std::abs (click[(size_t) peakAt]))
                    peakAt = i;
            EXPECT_EQ (peakAt - at, latency);
            EXPECT_NEAR (click[(size_t) peakAt], impulse[(size_t) at], 1e-5f);

            // Noise: once every frame over an output sample held real input,
            // output[t] == input[t - latency] within float rounding.
            sv_vocoder_flush (v.h);
            const auto in = testsig::noise (n, 0.5f, 11);
            const auto out = render (v.h, in, 333);
            EXPECT_EQ (measure::delaySamples (in, out, 2 * latency), latency);
            float worst = 0.0f;
            for (int t = 2 * latency + 2; t < n; ++t)
                worst = std::max (worst, std::abs (out[(size_t) t] - in[(size_t) (t - latency)]));
            EXPECT_LT (worst, 2e-6f);
        }
}

// A frame without energy, or without any spectral peak (a constant holds only
// the window's own lobe at bin 0, falling bin by bin), adds nothing: silence
// and a constant both come out as exact zeros once every frame over an output
// sample holds only them, whatever the settings.
TEST (VocoderSound, SilenceAndAConstantAddNothing)
{
    const double rate = 48000.0;
    const int N = 2048, hop = 512, n = 6 * N;
    struct Settings { float ratio, formant, period; };
    const Settings settings[] = { { 1.0f, 0.0f, 0.0f }, { 2.0f, 0.0f, 218.0f }, { 0.5f, 3.0f, 0.0f }, { 1.26f, -5.0f, 90.0f } };
    for (const auto& set : settings)
    {
        SCOPED_TRACE (testing::Message() << "ratio " << set.ratio << ", formant " << set.formant << ", period " << set.period);
        auto renderConstant = [&] (float value) {
            Handle v (rate);
            sv_vocoder_set_pitch_ratio (v.h, set.ratio);
            sv_vocoder_set_formant_offset (v.h, set.formant);
            sv_vocoder_set_source_period (v.h, set.period);
            return render (v.h, std::vector<float> ((size_t) n, value), 333);
        };

        for (float x : renderConstant (0.0f))
            ASSERT_EQ (x, 0.0f);

        // Output sample i gathers the frames that ran after samples i - N + 1
        // .. i; from i = 2N - hop - 1 on, none of them reaches back before the
        // constant began. The frames before it saw the step from silence.
        for (float c : { 0.5f, -0.25f, 0.001f })
        {
            SCOPED_TRACE (c);
            const auto out = renderConstant (c);
            const int quietFrom = 2 * N - hop - 1;
            EXPECT_GT (testsig::peakAbs (out, 0, quietFrom), 1e-3f * std::abs (c));
            for (int i = quietFrom; i < n; ++i)
                ASSERT_EQ (out[(size_t) i], 0.0f) << i;
        }
    }
}

TEST (VocoderSound, ShiftsAVowelByTheRatioWithinAFewCents)
{
    // Ratios from an octave down to an octave up, the voice's period supplied
    // as the pitch detector would.
    const double rate = 48000.0, f0 = 196.0;
    const int n = 48000;
    const auto vowel = testsig::vowel (f0, rate, n);
    for (int semitones : { -12, -7, -5, -3, -1, 0, 1, 2, 4, 7, 9, 12 })
    {
        const double ratio = std::pow (2.0, semitones / 12.0);
        SCOPED_TRACE (testing::Message() << semitones << " semitones");
        Handle v (rate);
        sv_vocoder_set_pitch_ratio (v.h, (float) ratio);
        sv_vocoder_set_formant_offset (v.h, 0.0f);
        sv_vocoder_set_source_period (v.h, (float) (rate / f0));
        const auto out = render (v.h, vowel);

        const double heard = measure::fundamentalHz (out, rate, n / 4, n, 60.0, 600.0);
        EXPECT_NEAR (measure::cents (heard, f0 * ratio), 0.0, 2.0) << heard << " Hz"; // measured: < 0.01
        // Level stays that of a voice: no collapse, no blow-up.
        const float inRms = testsig::rms (vowel, n / 4, n), outRms = testsig::rms (out, n / 4, n);
        EXPECT_GT (outRms, 0.5f * inRms);
        EXPECT_LT (outRms, 2.0f * inRms);
    }
}

// A shift that keeps the spectral envelope gives every partial the level the
// envelope has at its new frequency, so the output level is known from the
// envelope alone. A voice whose envelope is smooth (three broad formants over
// a floor) lets the vocoder's own envelope estimate get it right; the level
// must then follow for every ratio, whole semitones or not. Sung pitches from
// a low male voice to a high one.
//
// A high voice's harmonics lie so far apart that the envelope between two of
// them is not known: a narrow first formant fits between them unseen, and a
// soprano sings her fundamental right on it, so that it carries nearly all of
// the voice. A partial moved between two harmonics then gets the energy of
// the two, shared by distance, and not the valley that a straight line in dB
// from the loud fundamental to the quiet next harmonic would put there (which
// took 11 to 19 dB from such a voice shifted by a sixth, where the other
// engines lose 3 to 5). High vowels, over the shifts a harmony makes.
TEST (VocoderSound, AShiftGivesEachPartialTheLevelOfItsEnvelopeAtItsNewPitch)
{
    const double rate = 48000.0;
    const int n = 36000, from = 8192, latency = 2047;
    const double semitoneTable[] = { -12.0, -9.0, -7.0, -4.5, -3.0, -1.0, 0.5, 2.0, 3.0, 3.3, 4.0, 5.5, 7.0, 9.0, 12.0 };

    // The level heard from the voice shifted by the ratio, against its input.
    auto heardDb = [&] (const std::vector<float>& voice, double ratio, double f0) {
        Handle v (rate);
        sv_vocoder_set_pitch_ratio (v.h, (float) ratio);
        sv_vocoder_set_source_period (v.h, (float) (rate / f0));
        const auto out = render (v.h, voice);
        return 20.0 * std::log10 (testsig::rms (out, from + latency, n) / testsig::rms (voice, from, n - latency));
    };

    auto envelope = [] (double hz) {
        auto formant = [hz] (double centre, double width) {
            const double x = (hz - centre) / width;
            return std::exp (-0.5 * x * x);
        };
        return formant (650.0, 250.0) + 0.6 * formant (1300.0, 300.0) + 0.3 * formant (2700.0, 400.0) + 0.03;
    };
    for (double f0 : { 131.0, 196.0, 294.0 })
    {
        std::vector<float> voice ((size_t) n, 0.0f);
        std::vector<double> partials;
        for (int h = 1; h * f0 < 0.45 * rate; ++h)
        {
            partials.push_back (h * f0);
            const auto partial = testsig::sine (h * f0, rate, n, (float) (0.1 * envelope (h * f0)), 0.37 * h * h);
            for (int i = 0; i < n; ++i)
                voice[(size_t) i] += partial[(size_t) i];
        }
        for (double semitones : semitoneTable)
        {
            SCOPED_TRACE (testing::Message() << f0 << " Hz shifted " << semitones << " semitones");
            const double ratio = std::pow (2.0, semitones / 12.0);

            // Partials moved past the top of the spectrum are dropped.
            double before = 0.0, after = 0.0;
            for (double hz : partials)
            {
                before += envelope (hz) * envelope (hz);
                if (hz * ratio < 0.5 * rate)
                    after += envelope (hz * ratio) * envelope (hz * ratio);
            }
            const double wanted = 10.0 * std::log10 (after / before);
            // Measured: within 0.75 dB. The envelope smoothed through the
            // valleys between the harmonics lost up to 4 dB at 294 Hz, by
            // amounts that changed from one ratio to the next.
            EXPECT_NEAR (heardDb (voice, ratio, f0), wanted, 1.0);
        }
    }

    struct High { testsig::Vowel vowel; const char* name; double f0; };
    const High highVoices[] = { { testsig::Vowel::ee, "G4 ee", 392.0 }, { testsig::Vowel::eh, "A4 eh", 440.0 },
                                { testsig::Vowel::oh, "B4 oh", 493.9 }, { testsig::Vowel::eh, "C5 eh", 523.3 },
                                { testsig::Vowel::eh, "E5 eh", 659.3 }, { testsig::Vowel::ee, "A5 ee", 880.0 } };
    for (const auto& high : highVoices)
    {
        const auto voice = testsig::sungVowel (high.vowel, std::vector<double> ((size_t) n, high.f0), rate);
        std::vector<double> power; // of harmonic h + 1
        for (int h = 1; h * high.f0 < 0.45 * rate; ++h)
            power.push_back (std::pow (testsig::vowelGain (high.vowel, h * high.f0) / h, 2.0));
        for (double semitones : semitoneTable)
        {
            if (std::abs (semitones) > 9.0)
                continue;
            SCOPED_TRACE (testing::Message() << high.name << " shifted " << semitones << " semitones");
            const double ratio = std::pow (2.0, semitones / 12.0);
            double before = 0.0, after = 0.0;
            for (size_t h = 0; h < power.size(); ++h)
            {
                before += power[h];
                const double at = (double) (h + 1) * ratio; // the new place, counted in harmonics
                if (at * high.f0 >= 0.5 * rate)
                    continue;
                const size_t below = std::clamp<size_t> ((size_t) at, 1, power.size() - 1);
                const double w = std::clamp (at - (double) below, 0.0, 1.0);
                after += (1.0 - w) * power[below - 1] + w * power[below];
            }
            const double wanted = 10.0 * std::log10 (after / before);
            // Measured: from 2.4 dB under to 1.6 dB over (the broad lobes of
            // the few harmonics blur the shares a little).
            EXPECT_NEAR (heardDb (voice, ratio, high.f0), wanted, 3.0);
        }
    }
}

TEST (VocoderSound, FormantsStayWithoutAnOffsetAndMoveWithOne)
{
    // The vowel's envelope (formants at 730, 1090, 2440 Hz) as a listener hears
    // it: the amplitude-weighted centre of its harmonics. A plain resampling
    // shift would move it with the pitch; here it stays unless a formant
    // offset moves it. The reference is the same vowel sung at the new pitch
    // with its formants where the offset puts them, measured the same way, so
    // that where the harmonics happen to fall under the formants cancels out.
    const double rate = 48000.0, f0 = 110.0;
    const int n = 48000, from = n / 4;
    const auto vowel = testsig::vowel (f0, rate, n);

    struct Case { double semitones; double formantSemitones; };
    const Case cases[] = { { 0.0, 0.0 }, { 5.0, 0.0 }, { -5.0, 0.0 }, { 12.0, 0.0 }, { 0.0, 4.0 },
                           { 0.0, -4.0 }, { 5.0, 5.0 }, { -7.0, 3.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "pitch " << c.semitones << ", formant " << c.formantSemitones);
        const double ratio = std::pow (2.0, c.semitones / 12.0);
        const double factor = std::pow (2.0, c.formantSemitones / 12.0);
        Handle v (rate);
        sv_vocoder_set_pitch_ratio (v.h, (float) ratio);
        sv_vocoder_set_formant_offset (v.h, (float) c.formantSemitones);
        sv_vocoder_set_source_period (v.h, (float) (rate / f0));
        const auto out = render (v.h, vowel);

        const double heard = measure::fundamentalHz (out, rate, from, n, 60.0, 600.0);
        EXPECT_NEAR (measure::cents (heard, f0 * ratio), 0.0, 3.0) << "the pitch follows the ratio only";

        const auto ideal = testsig::vowel (f0 * ratio, rate, n, 0.5f, factor);
        const double lo = 200.0 * factor, hi = 3500.0 * factor;
        const double centre = harmonicCentroidHz (out, rate, from, n, f0 * ratio, lo, hi);
        const double wanted = harmonicCentroidHz (ideal, rate, from, n, f0 * ratio, lo, hi);
        // Measured: from 8 cents below to 32 cents above the reference (the
        // smoothed envelope cannot follow the formants' narrow peaks); a
        // semitone off in either direction falls outside in every case.
        const double off = measure::cents (centre, wanted);
        EXPECT_GT (off, -15.0) << centre << " Hz against " << wanted << " Hz";
        EXPECT_LT (off, 60.0) << centre << " Hz against " << wanted << " Hz";
    }
}

TEST (VocoderSound, ASineMovesToTheShiftedBinAndIsNotFoldedBack)
{
    // Bin k of the 2N-point transform is k x rate / 4096 at 48 kHz.
    const double rate = 48000.0, binHz = rate / 4096.0;
    const int n = 32768, from = 8192;
    struct Case { int bin; float ratio; double expectedBin; };
    const Case cases[] = { { 100, 2.0f, 200.0 }, { 100, 0.5f, 50.0 }, { 300, 1.5f, 450.0 } };
    float shiftedRms = 0.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bin " << c.bin << " at ratio " << c.ratio);
        Handle v (rate);
        sv_vocoder_set_pitch_ratio (v.h, c.ratio);
        const auto out = render (v.h, testsig::sine (c.bin * binHz, rate, n));
        const double peak = measure::spectralPeakHz (out, rate, from, n, 0.8 * c.expectedBin * binHz, 1.2 * c.expectedBin * binHz);
        EXPECT_NEAR (peak / binHz, c.expectedBin, 0.05);
        if (c.ratio == 2.0f)
            shiftedRms = testsig::rms (out, from, n);
    }

    // A lone sine has no envelope at its new place, so the formant correction
    // takes it down by the full 60 dB; shifted beyond the top bin it is
    // dropped altogether (measured ~1e-11) rather than mirrored to an alias.
    EXPECT_GT (shiftedRms, 1e-4f);
    Handle v (rate);
    sv_vocoder_set_pitch_ratio (v.h, 2.0f);
    const auto out = render (v.h, testsig::sine (1500 * binHz, rate, n));
    EXPECT_LT (testsig::rms (out, from, n), 1e-3f * shiftedRms);
}

TEST (VocoderSound, OutputDoesNotDependOnTheBlockSize)
{
    // Voice, silence (silent frames), a click (an onset) and voice again, with
    // pitch, formant and period all active.
    const double rate = 48000.0;
    auto in = testsig::vowel (220.0, rate, 12000);
    in.resize (20000, 0.0f);
    in[15000] = 0.9f;
    const auto more = testsig::vowel (150.0, rate, 10000);
    in.insert (in.end(), more.begin(), more.end());

    std::vector<std::vector<float>> outs;
    for (int block : { 4096, 1, 7, 512 })
    {
        Handle v (rate);
        sv_vocoder_set_frame_slot (v.h, 1, 5);
        sv_vocoder_set_pitch_ratio (v.h, 1.33f);
        sv_vocoder_set_formant_offset (v.h, -2.5f);
        sv_vocoder_set_source_period (v.h, 218.2f);
        outs.push_back (render (v.h, in, block));
    }
    ASSERT_GT (testsig::rms (outs[0]), 0.01f);
    for (size_t k = 1; k < outs.size(); ++k)
        EXPECT_TRUE (bitIdentical (outs[0], outs[k])) << "block set " << k;
}

TEST (VocoderSound, FlushMidStreamStartsFromSilence)
{
    const double rate = 48000.0;
    const auto in = testsig::vowel (180.0, rate, 30000);
    const int flushAt = 10000;
    for (float ratio : { 2.0f, 0.5f })
        for (int slot : { 0, 4 })
        {
            SCOPED_TRACE (testing::Message() << "ratio " << ratio << ", slot " << slot);
            Handle v (rate), fresh (rate);
            for (auto* h : { v.h, fresh.h })
            {
                sv_vocoder_set_frame_slot (h, slot, 5);
                sv_vocoder_set_pitch_ratio (h, ratio);
                sv_vocoder_set_source_period (h, (float) (rate / 180.0));
            }
            const std::vector<float> head (in.begin(), in.begin() + flushAt);
            const std::vector<float> tail (in.begin() + flushAt, in.end());
            render (v.h, head);
            sv_vocoder_flush (v.h);
            const auto after = render (v.h, tail, 100);

            // Zero up to and including the next frame step's sample, sound after it.
            const int offset = slot * 512 / 5;
            const int step = 512 - offset - 1;
            for (int i = 0; i <= step; ++i)
                ASSERT_EQ (after[(size_t) i], 0.0f) << i;
            EXPECT_NE (after[(size_t) step + 1], 0.0f);

            // Nothing from before the flush survives: the same as a new vocoder
            // (whose first frame is not an onset either) fed the tail alone.
            EXPECT_TRUE (bitIdentical (after, render (fresh.h, tail, 100)));
        }
}

TEST (VocoderSound, AClickAfterQuietInputIsAnOnsetButNotAsTheFirstFrame)
{
    // At an onset every carried phase rotation restarts at zero, so the click
    // is not smeared by rotations built up on the quiet tone before it.
    const double rate = 48000.0;
    auto anglesAllZero = [] (const sv_vocoder* h) {
        const auto& core = h->vocoder;
        for (std::uint64_t b = 0; b < core.bins(); ++b)
            if (core.carriedAngles()[b] != 0.0f)
                return false;
        return true;
    };

    // A quiet tone (energy per sample below the onset floor), then a click.
    {
        Handle v (rate);
        sv_vocoder_set_pitch_ratio (v.h, 1.5f);
        auto in = testsig::sine (440.0, rate, 8192, 0.001f);
        std::vector<float> out (512);
        for (int hopIndex = 0; hopIndex < 16; ++hopIndex)
        {
            // The click is the last sample of frame 14, where the window is
            // nearly 0; frame 15 holds it at weight 0.5: the jump of an onset.
            if (hopIndex == 14)
                in[(size_t) (hopIndex * 512 + 511)] += 0.8f;
            sv_vocoder_process (v.h, in.data() + hopIndex * 512, out.data(), 512);
            EXPECT_EQ (anglesAllZero (v.h), hopIndex == 15) << "frame " << hopIndex;
        }
    }

    // The same click as the very first thing a vocoder hears, and again after
    // a flush: no previous frame, so no onset, and the rotations carry on.
    {
        Handle v (rate);
        sv_vocoder_set_pitch_ratio (v.h, 1.5f);
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE (round);
            auto click = testsig::impulse (1024, 100, 0.8f);
            std::vector<float> out (1024);
            sv_vocoder_process (v.h, click.data(), out.data(), 512);
            EXPECT_FALSE (anglesAllZero (v.h));
            sv_vocoder_flush (v.h);
        }
    }
}

// The rotations a ratio other than 1 builds up stay in place when the ratio
// returns to 1: each region keeps turning by its angle, frame after frame, so
// the output is not yet the plain delayed input. A clear, a silent frame, a
// frame without peaks or an onset sets every angle back to zero, and from
// there ratio 1 passes the input through.
TEST (VocoderSound, RotationsOutliveARatioOfOneUntilSomethingResetsThem)
{
    const double rate = 48000.0;
    const int N = 2048, hop = 512;
    const double f0 = 196.0, binHz = rate / (2.0 * N);
    const auto vowel = testsig::vowel (f0, rate, 60 * hop);
    auto allAngles = [] (const Handle& v) {
        const auto& core = v.h->vocoder;
        return std::vector<float> (core.carriedAngles(), core.carriedAngles() + core.bins());
    };
    // The angle each harmonic's region turns by, read at the harmonic's own
    // bin (the edges between regions move a bin or two from frame to frame).
    auto angles = [&] (const Handle& v) {
        const auto all = allAngles (v);
        std::vector<float> atHarmonics;
        for (double f = f0; f < 8000.0; f += f0)
            atHarmonics.push_back (all[(size_t) std::lround (f / binHz)]);
        return atHarmonics;
    };
    auto allZero = [] (const std::vector<float>& a) {
        return std::all_of (a.begin(), a.end(), [] (float x) { return x == 0.0f; });
    };

    enum class Event { None, Clear, SilentFrame, PeaklessFrame, Onset };
    for (Event event : { Event::None, Event::Clear, Event::SilentFrame, Event::PeaklessFrame, Event::Onset })
    {
        SCOPED_TRACE ((int) event);
        Handle v (rate);
        std::vector<float> in, out;
        // One hop of input per call: with frame slot 0 every call ends with a frame step.
        auto feed = [&] (const float* x) {
            in.insert (in.end(), x, x + hop);
            out.resize (in.size());
            sv_vocoder_process (v.h, x, out.data() + out.size() - hop, hop);
        };
        size_t next = 0;
        auto feedVowel = [&] (int hops) {
            for (int k = 0; k < hops; ++k, next += hop)
                feed (vowel.data() + next);
        };

        sv_vocoder_set_pitch_ratio (v.h, 1.5f);
        feedVowel (20);
        sv_vocoder_set_pitch_ratio (v.h, 1.0f);
        feedVowel (1);
        const auto built = angles (v);
        ASSERT_FALSE (allZero (built));
        feedVowel (8);
        EXPECT_EQ (angles (v), built) << "ratio 1 keeps every angle as it was";

        // Still turned: the output is not the input one frame late.
        float worst = 0.0f;
        for (size_t t = in.size() - 4 * hop; t < in.size(); ++t)
            worst = std::max (worst, std::abs (out[t] - in[t - (size_t) (N - 1)]));
        EXPECT_GT (worst, 0.01f);

        switch (event)
        {
            case Event::None:
                feedVowel (4);
                break;
            case Event::Clear:
                sv_vocoder_flush (v.h);
                in.clear();
                out.clear();
                feedVowel (1);
                break;
            case Event::SilentFrame:
            {
                const std::vector<float> silence (hop, 0.0f);
                for (int k = 0; k < N / hop; ++k) // the last of these frames holds only zeros
                    feed (silence.data());
                break;
            }
            case Event::PeaklessFrame:
            {
                const std::vector<float> constant (hop, 0.3f);
                for (int k = 0; k < N / hop; ++k) // the last of these frames holds only the constant
                    feed (constant.data());
                break;
            }
            case Event::Onset:
            {
                // A click on the last sample of a hop: the next frame holds it
                // at window weight 0.5 against a frame that barely did.
                std::vector<float> withClick (vowel.begin() + (long) next, vowel.begin() + (long) next + hop);
                withClick.back() += 20.0f;
                next += hop;
                feed (withClick.data());
                feedVowel (1);
                break;
            }
        }
        if (event == Event::None)
        {
            EXPECT_EQ (angles (v), built);
            continue;
        }
        EXPECT_TRUE (allZero (allAngles (v)));

        // From zero, ratio 1 keeps them at zero and, once every frame over an
        // output sample has run since, gives the input back one frame late.
        const size_t resumed = in.size();
        feedVowel (12);
        EXPECT_TRUE (allZero (allAngles (v)));
        worst = 0.0f;
        for (size_t t = resumed + (size_t) N; t < in.size(); ++t)
            worst = std::max (worst, std::abs (out[t] - in[t - (size_t) (N - 1)]));
        EXPECT_LT (worst, 2e-6f);
    }
}

// The lifter's cut-off, 0.9 of the sung period, stops at 8 below and at N / 2
// above: periods that fall beyond either end sound exactly alike, while
// periods inside the span do not.
TEST (VocoderSound, LifterCutOffClampsAtBothEnds)
{
    const double rate = 48000.0; // N = 2048: the cut-off stops at 1024
    const auto in = testsig::vowel (180.0, rate, 24000);
    auto renderWith = [&] (float period) {
        Handle v (rate);
        sv_vocoder_set_pitch_ratio (v.h, 1.3f);
        sv_vocoder_set_formant_offset (v.h, 2.0f);
        sv_vocoder_set_source_period (v.h, period);
        return render (v.h, in);
    };
    EXPECT_TRUE (bitIdentical (renderWith (5.0f), renderWith (8.0f)));        // 4 and 7: both 8
    EXPECT_TRUE (bitIdentical (renderWith (2000.0f), renderWith (1e30f)));    // 1800 and far above: both 1024
    EXPECT_FALSE (bitIdentical (renderWith (8.0f), renderWith (12.0f)));      // 8 against 10
    EXPECT_FALSE (bitIdentical (renderWith (2000.0f), renderWith (1000.0f))); // 1024 against 900
}

TEST (VocoderSound, NonFiniteAndExtremeSettingsNeverPoisonTheOutput)
{
    const double rate = 48000.0;
    const auto in = testsig::vowel (200.0, rate, 20000);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();

    auto run = [&] (float period, float formant, float ratio) {
        Handle v (rate);
        sv_vocoder_set_pitch_ratio (v.h, ratio);
        sv_vocoder_set_formant_offset (v.h, formant);
        sv_vocoder_set_source_period (v.h, period);
        return render (v.h, in);
    };

    // Non-finite period and formant offset act as "unknown" and "none".
    const auto reference = run (0.0f, 0.0f, 1.5f);
    for (float period : { nan, inf, -inf })
        EXPECT_TRUE (bitIdentical (run (period, 0.0f, 1.5f), reference)) << "period " << period;
    for (float formant : { nan, inf, -inf })
        EXPECT_TRUE (bitIdentical (run (0.0f, formant, 1.5f), reference)) << "formant " << formant;

    // Finite extremes: out-of-range lifter, zero or infinite formant factor,
    // tiny and huge periods. The output stays finite and bounded.
    struct Case { float period, formant, ratio; };
    const Case cases[] = { { 1e30f, 0.0f, 2.0f },  { 3.0f, 0.0f, 0.5f },    { -5.0f, 0.0f, 4.0f },
                           { 240.0f, 2000.0f, 0.25f }, { 240.0f, -2000.0f, 3.0f }, { 1e-30f, 300.0f, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.period << " / " << c.formant << " / " << c.ratio);
        const auto out = run (c.period, c.formant, c.ratio);
        ASSERT_TRUE (allFinite (out));
        EXPECT_LT (testsig::peakAbs (out), 20.0f);
    }
}
