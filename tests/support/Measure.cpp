/*
 * Takes listener-style measurements on float sample vectors: windowed single-frequency DFT
 * magnitudes, a spectral peak, an autocorrelation pitch refined on harmonics, cents, and delay by
 * cross-correlation. magnitudeAt builds a Hann window and hands it to windowedMagnitude.
 * spectralPeakHz and fundamentalHz scan a coarse grid, then call maximise, a golden-section
 * search, around the best point. Public functions clamp their ranges to the vector;
 * windowedMagnitude relies on its caller to keep start + window.size() in range.
 */
#include "Measure.h"

#include <algorithm>
#include <cmath>

namespace measure
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// Sampled at half-sample offsets so the window is symmetric: for n = 4 the values are 0.146,
// 0.854, 0.854, 0.146.
double hann (int i, int n) { return 0.5 - 0.5 * std::cos (2.0 * kPi * (i + 0.5) / n); }

// magnitudeAt over x[start, start + window.size()) with the window's values
// given: the same figures without a cosine per sample and call.
double windowedMagnitude (const std::vector<float>& x, double sr, int start, const std::vector<double>& window, double hz)
{
    const int n = (int) window.size();
    const double w = 2.0 * kPi * hz / sr;
    double re = 0.0, im = 0.0, c = 1.0, s = 0.0;
    const double cw = std::cos (w), sw = std::sin (w);
    for (int i = 0; i < n; ++i)
    {
        const double v = x[(size_t) (start + i)] * window[(size_t) i];
        re += v * c;
        im -= v * s;
        // Rotates (c, s) by w each sample, so they track cos(w i) and sin(w i) without a trig call
        // per sample.
        const double nc = c * cw - s * sw;
        s = s * cw + c * sw;
        c = nc;
    }
    // With the Hann window averaging 0.5, a sine of amplitude A at hz reads about A / 2.
    return std::sqrt (re * re + im * im) * 2.0 / n;
}

double harmonicSum (const std::vector<float>& x, double sr, int start, const std::vector<double>& window,
                    double f0, int harmonics)
{
    double sum = 0.0;
    for (int h = 1; h <= harmonics; ++h)
        sum += windowedMagnitude (x, sr, start, window, f0 * h);
    return sum;
}

// Golden-section search for the maximum of f on [a, b].
template <typename F>
double maximise (F&& f, double a, double b, double tolerance)
{
    // g is about 0.618; each pass shrinks the bracket by g and reuses one interior value, assuming
    // f has a single maximum on [a, b].
    const double g = 0.5 * (std::sqrt (5.0) - 1.0);
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = f (c), fd = f (d);
    while (b - a > tolerance)
    {
        if (fc > fd) { b = d; d = c; fd = fc; c = b - g * (b - a); fc = f (c); }
        else         { a = c; c = d; fc = fd; d = a + g * (b - a); fd = f (d); }
    }
    return 0.5 * (a + b);
}
} // namespace

double magnitudeAt (const std::vector<float>& x, double sr, int start, int end, double hz)
{
    start = std::max (start, 0);
    end = std::min (end, (int) x.size());
    const int n = end - start;
    if (n <= 0)
        return 0.0;
    std::vector<double> window ((size_t) n);
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = hann (i, n);
    // Recurrence for cos/sin(w i) keeps this fast; double precision keeps it exact enough.
    return windowedMagnitude (x, sr, start, window, hz);
}

double spectralPeakHz (const std::vector<float>& x, double sr, int start, int end, double loHz, double hiHz)
{
    // At least 1, so the step below never divides by zero.
    const int n = std::max (1, std::min (end, (int) x.size()) - std::max (start, 0));
    // E.g. 48000 Hz over 4800 samples: 10 Hz bins, a 2.5 Hz step.
    const double step = sr / n / 4.0; // quarter-bin grid, then refine
    double best = loHz, bestMag = -1.0;
    for (double f = loHz; f <= hiHz; f += step)
    {
        const double m = magnitudeAt (x, sr, start, end, f);
        if (m > bestMag) { bestMag = m; best = f; }
    }
    // Refines within one step of the best grid point, clamped to the search range, to a relative
    // tolerance of 5e-5.
    return maximise ([&] (double f) { return magnitudeAt (x, sr, start, end, f); },
                     std::max (loHz, best - step), std::min (hiHz, best + step), best * 5e-5);
}

double fundamentalHz (const std::vector<float>& x, double sr, int start, int end, double minHz, double maxHz)
{
    start = std::max (start, 0);
    end = std::min (end, (int) x.size());
    // E.g. 48000 Hz with 50 to 2000 Hz gives lags 24 to 960.
    const int minLag = std::max (2, (int) std::floor (sr / maxHz));
    const int maxLag = (int) std::ceil (sr / minHz);
    // With maxLag 960 the segment needs at least 3 x 960 + 1 = 2881 samples.
    const int n = end - start - maxLag - 1; // lags run to maxLag + 1
    if (n < 2 * maxLag)
        return 0.0;

    // Normalised autocorrelation over the lag range.
    std::vector<double> r ((size_t) maxLag + 2, 0.0);
    double e0 = 0.0;
    for (int i = 0; i < n; ++i)
        e0 += (double) x[(size_t) (start + i)] * x[(size_t) (start + i)];
    if (e0 <= 1e-12)
        return 0.0;
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag + 1; ++lag)
    {
        double s = 0.0, e1 = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double a = x[(size_t) (start + i)], b = x[(size_t) (start + i + lag)];
            s += a * b;
            e1 += b * b;
        }
        // The 1e-30 keeps the denominator non-zero when the lagged samples are silent.
        r[(size_t) lag] = s / std::sqrt (e0 * e1 + 1e-30);
        best = std::max (best, r[(size_t) lag]);
    }
    if (best < 0.5)
        return 0.0;
    // The first local maximum that comes close to the best one is the period:
    // later ones are its multiples.
    int lag = -1;
    // Starts one above minLag and stops at maxLag so both neighbours of k are filled.
    for (int k = minLag + 1; k <= maxLag; ++k)
        if (r[(size_t) k] >= 0.9 * best && r[(size_t) k] >= r[(size_t) k - 1] && r[(size_t) k] >= r[(size_t) k + 1])
        {
            lag = k;
            break;
        }
    if (lag < 0)
        return 0.0;
    const double a = r[(size_t) lag - 1], b = r[(size_t) lag], c = r[(size_t) lag + 1];
    const double den = a - 2.0 * b + c;
    // Parabola vertex through the three points: a = 0.8, b = 1, c = 0.9 gives den = -0.3 and lag +
    // 0.167.
    const double refinedLag = lag + (std::abs (den) > 1e-12 ? 0.5 * (a - c) / den : 0.0);
    const double coarse = sr / refinedLag;

    // Refine on the harmonics (up to 8, below 0.4 x rate).
    const int harmonics = std::max (1, std::min (8, (int) (0.4 * sr / coarse)));
    std::vector<double> window ((size_t) (end - start));
    for (int i = 0; i < end - start; ++i)
        window[(size_t) i] = hann (i, end - start);
    auto score = [&] (double f) { return harmonicSum (x, sr, start, window, f, harmonics); };
    double bestF = coarse, bestScore = -1.0;
    // 81 evaluations spanning plus or minus 40 cents around the coarse estimate.
    for (int c = -40; c <= 40; ++c) // one-cent grid, then a fine search around the best
    {
        const double f = coarse * std::pow (2.0, c / 1200.0);
        const double v = score (f);
        if (v > bestScore) { bestScore = v; bestF = f; }
    }
    const double oneCent = std::pow (2.0, 1.0 / 1200.0);
    return maximise (score, bestF / oneCent, bestF * oneCent, bestF * 1e-6);
}

double cents (double hz, double reference)
{
    if (hz <= 0.0 || reference <= 0.0)
        return 1e9;
    return 1200.0 * std::log2 (hz / reference);
}

int delaySamples (const std::vector<float>& input, const std::vector<float>& output, int maxLag)
{
    int bestLag = 0;
    // Unnormalised dot product; the strict comparison keeps the smaller lag on ties, and the
    // overlap shrinks as the lag grows.
    double best = -1e300;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double s = 0.0;
        for (size_t i = 0; i + (size_t) lag < output.size() && i < input.size(); ++i)
            s += (double) input[i] * output[i + (size_t) lag];
        if (s > best) { best = s; bestLag = lag; }
    }
    return bestLag;
}
} // namespace measure
