/*
 * Builds test signals as float vectors: sines, voice-like harmonic tones shaped by fixed formant
 * envelopes, struck chords of decaying partials, seeded white and band-limited noise, impulses and
 * delays, plus RMS and peak measures over index ranges. The voice generators sum harmonics in
 * double and hand the sum to scaledToPeak, which sets its largest magnitude to the requested peak.
 * vowelAlong and sungVowel share harmonicsAlong, which walks a per-sample pitch track and asks a
 * gain callback for each harmonic's amplitude. Random content comes from a std::mt19937 seeded by
 * the caller, so one seed always gives the same samples.
 */
#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace testsig
{
std::vector<float> sine (double hz, double sampleRate, int numSamples, float amplitude, double phase)
{
    // A negative count is clamped to zero, giving an empty vector rather than a huge size_t.
    std::vector<float> out ((size_t) std::max (numSamples, 0));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * (float) std::sin (2.0 * kPi * hz * (double) i / sampleRate + phase);
    return out;
}

namespace
{
// Gain of a two-pole resonance at `hz` with bandwidth `bw`, at frequency f.
double resonance (double f, double hz, double bw)
{
    // a and b are the distances from +hz and -hz in half-bandwidths; the final factor sets the
    // peak near 0.5, e.g. hz 730, bw 90: b = 32.44, gain = 16.22 / 32.46 = 0.4998 at f = hz.
    const double a = (f - hz) / (0.5 * bw);
    const double b = (f + hz) / (0.5 * bw);
    return 1.0 / std::sqrt ((1.0 + a * a) * (1.0 + b * b)) * (hz / (0.5 * bw));
}

// The sum scaled so that its largest magnitude is `peak` (all zeros stay zeros).
std::vector<float> scaledToPeak (const std::vector<double>& acc, float peak)
{
    // For an all-zero sum mx stays 0, and the loop condition then skips the division, leaving
    // zeros.
    double mx = 0.0;
    for (double v : acc)
        mx = std::max (mx, std::abs (v));
    std::vector<float> out (acc.size(), 0.0f);
    for (size_t i = 0; i < acc.size() && mx > 0.0; ++i)
        out[i] = (float) (acc[i] * peak / mx);
    return out;
}

// A harmonic tone along a pitch track f0 (Hz per sample; 0 is silence):
// harmonic h at frequency f has the amplitude gain (h, f), up to
// `maxHarmonic` and below 0.45 of the rate, with phases spread so the crest
// factor stays voice-like; scaled to `peak`.
template <typename Gain>
std::vector<float> harmonicsAlong (const std::vector<double>& f0, double sampleRate, float peak, int maxHarmonic,
                                   Gain&& gain)
{
    const double nyquistLimit = 0.45 * sampleRate;
    std::vector<double> acc (f0.size(), 0.0);
    // Phase advances by the current f0 each sample, so pitch changes never jump; wrapping to [0,
    // 1) keeps precision on long tracks.
    double phase = 0.0; // of the fundamental, in cycles
    for (size_t i = 0; i < f0.size(); ++i)
    {
        // Silent samples stay zero and leave the phase where it was, so the next note resumes from
        // there.
        if (f0[i] <= 0.0)
            continue;
        phase += f0[i] / sampleRate;
        phase -= std::floor (phase);
        double v = 0.0;
        // E.g. f0 220 Hz at 48000 Hz: the limit is 21600, so harmonics 1 to 98 sound (98 x 220 =
        // 21560).
        for (int h = 1; h <= maxHarmonic && h * f0[i] < nyquistLimit; ++h)
            v += gain (h, h * f0[i]) * std::sin (2.0 * kPi * h * phase + 0.37 * h * h);
        acc[i] = v;
    }
    return scaledToPeak (acc, peak);
}
} // namespace

std::vector<float> vowel (double f0, double sampleRate, int numSamples, float peak, double formantScale)
{
    std::vector<double> acc ((size_t) std::max (numSamples, 0), 0.0);
    const double nyquistLimit = 0.45 * sampleRate;
    // The pitch is fixed, so each harmonic's amplitude is worked out once and its sine added over
    // the whole buffer.
    for (int h = 1; h * f0 < nyquistLimit; ++h)
    {
        const double f = h * f0;
        // A 1/sqrt(h) source falls 3 dB per octave.
        const double source = 1.0 / std::sqrt ((double) h);
        const double s = formantScale;
        // Formants weighted 1, 0.5 and 0.25, with a 0.05 floor so harmonics between formants are
        // not silent; formantScale moves centres and bandwidths together.
        const double envelope = resonance (f, 730.0 * s, 90.0 * s) + 0.5 * resonance (f, 1090.0 * s, 110.0 * s)
                                + 0.25 * resonance (f, 2440.0 * s, 160.0 * s) + 0.05;
        const double amp = source * envelope;
        const double phase = 0.37 * h * h; // spread the peaks so the crest factor stays voice-like
        const double w = 2.0 * kPi * f / sampleRate;
        for (size_t i = 0; i < acc.size(); ++i)
            acc[i] += amp * std::sin (w * (double) i + phase);
    }
    return scaledToPeak (acc, peak);
}

std::vector<float> playedChord (const std::vector<int>& notes, Timbre timbre, double sampleRate, int numSamples,
                                int attack, unsigned seed)
{
    std::vector<float> out ((size_t) std::max (numSamples, 0), 0.0f);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const int partials = timbre == Timbre::pure ? 1 : timbre == Timbre::keys ? 6 : 12;
    for (int note : notes)
    {
        // MIDI note to Hz: note 69 is 440 Hz, note 81 is 880 Hz.
        const double f0 = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        // The order of draws (velocity, then one phase per partial) fixes which random numbers
        // each note gets for a seed.
        const double velocity = 0.7 + 0.3 * unit (rng);
        for (int h = 1; h <= partials; ++h)
        {
            double hz = h * f0, amplitude = 1.0, decayPerSecond = 0.0;
            if (timbre == Timbre::keys)
            {
                // Stretch grows with h: for h = 6 the factor is sqrt(1.0144), about 12 cents
                // sharp.
                hz *= std::sqrt (1.0 + 0.0004 * h * h);
                amplitude = 1.0 / h;
                decayPerSecond = 0.8 + 0.5 * h;
            }
            else if (timbre == Timbre::guitar)
            {
                // The sine term models the pluck at 0.18 of the string; the body factor (hz/120)^2
                // is capped at 1, e.g. 0.25 at 60 Hz.
                amplitude = std::abs (std::sin (kPi * h * 0.18)) / h * std::min (1.0, std::pow (hz / 120.0, 2.0));
                decayPerSecond = 1.5 + 0.4 * h;
            }
            // The phase is drawn before the skip, so the random stream advances the same whether
            // or not this partial is kept.
            const double phase = 2.0 * kPi * unit (rng);
            if (hz >= 0.45 * sampleRate)
                continue;
            // A decaying phasor, turned eight samples at a time (each of the
            // eight from the block's start, so the steps do not wait on each other).
            constexpr int lanes = 8;
            // The partial is the imaginary part of A e^(i phase) (r e^(iw))^n; laneRe/laneIm hold
            // (r e^(iw))^k for k = 0..7, and the block factor is that to the 8th, moving the base
            // eight samples on.
            const double r = std::exp (-decayPerSecond / sampleRate), w = 2.0 * kPi * hz / sampleRate;
            double laneRe[lanes], laneIm[lanes];
            for (int k = 0; k < lanes; ++k)
            {
                laneRe[k] = std::pow (r, k) * std::cos (w * k);
                laneIm[k] = std::pow (r, k) * std::sin (w * k);
            }
            const double blockRe = std::pow (r, lanes) * std::cos (w * lanes), blockIm = std::pow (r, lanes) * std::sin (w * lanes);
            double re = 0.1 * velocity * amplitude * std::cos (phase), im = 0.1 * velocity * amplitude * std::sin (phase);
            // Partials start at the attack sample, so output before it stays zero; an attack past
            // the end adds nothing.
            size_t i = (size_t) std::max (attack, 0);
            for (; i + lanes <= out.size(); i += lanes)
            {
                for (int k = 0; k < lanes; ++k)
                    out[i + (size_t) k] += (float) (re * laneIm[k] + im * laneRe[k]);
                const double nextRe = re * blockRe - im * blockIm;
                im = re * blockIm + im * blockRe;
                re = nextRe;
            }
            // Fewer than eight samples remain, so the tail reuses the lane offsets from the last
            // base.
            for (int k = 0; i < out.size(); ++i, ++k)
                out[i] += (float) (re * laneIm[k] + im * laneRe[k]);
        }
    }
    return out;
}

std::vector<float> vowelAlong (const std::vector<double>& f0, double sampleRate, float peak)
{
    double highest = 0.0;
    for (double f : f0)
        highest = std::max (highest, f);
    // A track with no positive pitch gives silence of the same length.
    if (highest <= 0.0)
        return std::vector<float> (f0.size(), 0.0f);

    // As many harmonics as the highest pitch has below the limit.
    const int harmonics = (int) (0.45 * sampleRate / std::max (highest, 20.0)) + 1;
    return harmonicsAlong (f0, sampleRate, peak, harmonics, [] (int h, double f) {
        const double envelope = resonance (f, 730.0, 90.0) + 0.5 * resonance (f, 1090.0, 110.0)
                                + 0.25 * resonance (f, 2440.0, 160.0) + 0.05;
        // The same envelope and source slope as vowel with formantScale 1.
        return envelope / std::sqrt ((double) h);
    });
}

double vowelGain (Vowel vowel, double hz)
{
    struct Formant { double hz, bandwidth; };
    struct Shape { Formant f[3]; };
    // Any vowel other than ah, eh and ee gets the last shape.
    const Shape shape = vowel == Vowel::ah   ? Shape { { { 730.0, 90.0 }, { 1090.0, 110.0 }, { 2440.0, 160.0 } } }
                        : vowel == Vowel::eh ? Shape { { { 530.0, 70.0 }, { 1840.0, 100.0 }, { 2480.0, 150.0 } } }
                        : vowel == Vowel::ee ? Shape { { { 300.0, 60.0 }, { 2300.0, 100.0 }, { 3000.0, 150.0 } } }
                                             : Shape { { { 570.0, 70.0 }, { 840.0, 80.0 }, { 2410.0, 130.0 } } };
    // Each formant a second-order resonance with unit gain at 0 Hz, in cascade.
    double g = 1.0;
    for (const auto& r : shape.f)
    {
        const double d = r.hz * r.hz - hz * hz;
        // Each factor is a resonator's magnitude: 1 at 0 Hz and r.hz / bandwidth at its centre,
        // e.g. 730 / 90 = 8.1.
        g *= r.hz * r.hz / std::sqrt (d * d + hz * hz * r.bandwidth * r.bandwidth);
    }
    return g;
}

std::vector<float> sungVowel (Vowel vowel, const std::vector<double>& f0, double sampleRate, float peak)
{
    // With no harmonic cap, only the 0.45 x rate limit ends the loop; dividing by h gives the 6 dB
    // per octave source.
    return harmonicsAlong (f0, sampleRate, peak, std::numeric_limits<int>::max(),
                           [vowel] (int h, double f) { return vowelGain (vowel, f) / h; });
}

std::vector<float> noise (int numSamples, float amplitude, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> out ((size_t) std::max (numSamples, 0));
    for (auto& v : out)
        v = dist (rng);
    return out;
}

std::vector<float> bandNoise (int numSamples, double sampleRate, double loHz, double hiHz, float rmsLevel, unsigned seed)
{
    // RBJ biquads with Q = 1/sqrt(2), run in double.
    struct Section
    {
        double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        Section (bool highPass, double hz, double rate)
        {
            // Cookbook coefficients with alpha = sin(w) / (2Q) at Q = 1/sqrt(2), all divided by a0
            // so a0 is 1.
            const double w = 2.0 * kPi * hz / rate, alpha = std::sin (w) / std::sqrt (2.0), c = std::cos (w);
            const double a0 = 1.0 + alpha;
            b1 = (highPass ? -(1.0 + c) : (1.0 - c)) / a0;
            b0 = b2 = (highPass ? (1.0 + c) : (1.0 - c)) / 2.0 / a0;
            a1 = -2.0 * c / a0;
            a2 = (1.0 - alpha) / a0;
        }
        double run (double x)
        {
            // Direct form I: each section keeps its own two past inputs and outputs.
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            return y;
        }
    };
    // Two identical sections per edge in series, so each band edge falls 24 dB per octave.
    Section sections[] = { { true, loHz, sampleRate }, { true, loHz, sampleRate },
                           { false, hiHz, sampleRate }, { false, hiHz, sampleRate } };
    std::vector<double> acc;
    for (float x : noise (numSamples, 1.0f, seed))
    {
        double v = x;
        for (auto& s : sections)
            v = s.run (v);
        acc.push_back (v);
    }
    double sum = 0.0;
    for (double v : acc)
        sum += v * v;
    // Zero energy (or no samples) gives scale 0 rather than a division by zero.
    const double scale = sum > 0.0 ? rmsLevel / std::sqrt (sum / (double) acc.size()) : 0.0;
    std::vector<float> out (acc.size());
    for (size_t i = 0; i < acc.size(); ++i)
        out[i] = (float) (acc[i] * scale);
    return out;
}

std::vector<float> impulse (int numSamples, int position, float amplitude)
{
    std::vector<float> out ((size_t) std::max (numSamples, 0), 0.0f);
    // An out-of-range position leaves all zeros.
    if (position >= 0 && position < numSamples)
        out[(size_t) position] = amplitude;
    return out;
}

std::vector<float> delayed (const std::vector<float>& signal, int delay)
{
    std::vector<float> out ((size_t) delay, 0.0f);
    out.insert (out.end(), signal.begin(), signal.end());
    return out;
}

float rms (const float* data, int numSamples)
{
    if (numSamples <= 0)
        return 0.0f;
    double s = 0.0;
    for (int i = 0; i < numSamples; ++i)
        s += (double) data[i] * data[i];
    return (float) std::sqrt (s / numSamples);
}

float rms (const std::vector<float>& data, int start, int end)
{
    // A negative end, or one past the size, means the end of the data.
    if (end < 0 || end > (int) data.size())
        end = (int) data.size();
    return start < end ? rms (data.data() + start, end - start) : 0.0f;
}

float peakAbs (const std::vector<float>& data, int start, int end)
{
    if (end < 0 || end > (int) data.size())
        end = (int) data.size();
    float m = 0.0f;
    // Start is clamped to 0 here; an empty range gives 0.
    for (int i = std::max (start, 0); i < end; ++i)
        m = std::max (m, std::abs (data[(size_t) i]));
    return m;
}
} // namespace testsig
