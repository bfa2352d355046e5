#pragma once

#include <vector>

// Measurements a listener would make: pitch, delay, level, spectrum. Written
// independently of the products' own detectors.
namespace measure
{
/** Fundamental frequency of the steady tone in x[start, end), in Hz, searched
    between minHz and maxHz: a normalised-autocorrelation estimate refined by
    maximising the summed DFT magnitudes of the first harmonics. 0 when the
    segment holds no periodic signal. */
double fundamentalHz (const std::vector<float>& x, double sampleRate, int start, int end,
                      double minHz = 50.0, double maxHz = 2000.0);

/** Interval from `reference` to `hz` in cents. */
double cents (double hz, double reference);

/** Lag (0..maxLag) at which `output` best matches `input` (largest
    cross-correlation), the delay a listener would hear. */
int delaySamples (const std::vector<float>& input, const std::vector<float>& output, int maxLag);

/** Magnitude of the windowed DFT of x[start, end) at frequency hz. */
double magnitudeAt (const std::vector<float>& x, double sampleRate, int start, int end, double hz);

/** Frequency of the largest windowed-DFT magnitude between loHz and hiHz,
    resolved to about 0.1 cent. */
double spectralPeakHz (const std::vector<float>& x, double sampleRate, int start, int end, double loHz, double hiHz);
} // namespace measure
