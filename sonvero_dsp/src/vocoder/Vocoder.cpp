#include "vocoder/Vocoder.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sonvero::vocoder
{
namespace
{
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// Harmonic spacings over which the spectral envelope's line through the
// harmonics turns from a line in dB into a line by energy (see linkPeaks).
constexpr float kLevelLineUpToHz = 150.0f;
constexpr float kEnergyLineFromHz = 300.0f;

std::uint64_t frameLengthFor (double sampleRate)
{
    // 42 ms of audio, rounded up to a power of two of at least 2048. Guard the
    // conversion: NaN, zero and negative rates give 0, huge ones saturate.
    const double wanted = 0.042 * sampleRate;
    std::uint64_t v = 0;
    if (wanted >= 1.0)
        v = wanted < 9.0e18 ? static_cast<std::uint64_t> (wanted) : (std::uint64_t (1) << 62);
    std::uint64_t n = 2048;
    while (n < v)
        n *= 2;
    return n;
}

/** x wrapped into [-pi, pi). */
inline float wrapAngle (float x) noexcept
{
    return x - std::floor ((x + kPi) / kTwoPi) * kTwoPi;
}
} // namespace

Vocoder::Vocoder (double sampleRate)
    : sampleRate_ (sampleRate),
      frameLength_ (frameLengthFor (sampleRate)),
      fftLength_ (2 * frameLength_),
      hop_ (frameLength_ / 4),
      bins_ (frameLength_ + 1),
      fft_ (fftLength_),
      inputRing_ (frameLength_),
      outputRing_ (frameLength_),
      window_ (frameLength_),
      timeBuffer_ (fftLength_),
      analysisSpectrum_ (bins_),
      previousSpectrum_ (bins_),
      synthesisSpectrum_ (bins_),
      envelopeSpectrum_ (bins_),
      magnitude_ (bins_),
      phaseOffset_ (bins_),
      previousPhaseOffset_ (bins_),
      envelope_ (bins_),
      logMagnitude_ (bins_),
      maxQueue_ (bins_),
      peaks_ (bins_)
{
    // Periodic Hann: at a hop of N/4 the squared windows sum to 1.5 everywhere,
    // which the overlap-add gain undoes.
    const float n = static_cast<float> (frameLength_);
    for (std::uint64_t i = 0; i < frameLength_; ++i)
        window_[i] = 0.5f - 0.5f * std::cos ((static_cast<float> (i) * kTwoPi) / n);
}

void Vocoder::process (const float* input, std::size_t inputLength, float* output, std::size_t outputLength) noexcept
{
    const std::size_t count = std::min (inputLength, outputLength);
    const std::uint64_t ringMask = frameLength_ - 1; // N and the hop are powers of two
    const std::uint64_t hopMask = hop_ - 1;

    for (std::size_t i = 0; i < count; ++i)
    {
        inputRing_[position_ & ringMask] = input[i];
        ++position_;

        if ((position_ & hopMask) == 0)
            frameStep (position_ & ringMask);

        // The frame step just run starts its output at this very slot, with a
        // window weight of 0: every sample read here was completed N - 1
        // samples after its input arrived.
        const std::uint64_t r = position_ & ringMask;
        output[i] = outputRing_[r];
        outputRing_[r] = 0.0f;
    }
}

void Vocoder::flush() noexcept
{
    inputRing_.clear();
    outputRing_.clear();
    previousSpectrum_.clear();
    previousPhaseOffset_.clear();
    previousHfc_ = 0.0f;
    hasPrevious_ = false;
    position_ = frameOffset_;
}

void Vocoder::set_frame_slot (std::uint64_t slot, std::uint64_t count) noexcept
{
    const std::uint64_t c = std::max<std::uint64_t> (count, 1);
    frameOffset_ = ((slot % c) * hop_) / c;
    flush();
}

void Vocoder::set_stream_position (std::uint64_t samples) noexcept
{
    // Only position mod N (ring slots) and mod hop (frame steps) are ever
    // used, so the count may wrap.
    position_ = frameOffset_ + samples;
}

void Vocoder::set_pitch_ratio (float ratio) noexcept
{
    if (! std::isfinite (ratio))
        return;
    pitchRatio_ = std::min (std::max (ratio, 0.25f), 4.0f);
}

void Vocoder::frameStep (std::uint64_t s) noexcept
{
    const std::uint64_t N = frameLength_;
    const std::uint64_t F = fftLength_;
    const std::uint64_t B = bins_;
    const std::uint64_t ringMask = N - 1;
    const std::uint64_t fftMask = F - 1;

    // Zero-phase frame: the windowed frame centred on index 0 of a frame twice
    // its length, so the spectrum's phases refer to the frame centre. The
    // energy is the raw samples', for the onset test below.
    timeBuffer_.clear();
    float energy = 0.0f;
    for (std::uint64_t h = 0; h < N; ++h)
    {
        const float x = inputRing_[(s + h) & ringMask];
        timeBuffer_[(3 * N / 2 + h) & fftMask] = x * window_[h];
        energy = energy + x * x;
    }

    fft_.forward (timeBuffer_.data(), analysisSpectrum_.data());

    // Magnitudes, the largest of them and the high-frequency content (bin
    // number times squared magnitude, summed). Phases are wanted at the peaks
    // only, so they are taken there (see shiftRegions).
    float largest = 0.0f;
    float hfc = 0.0f;
    for (std::uint64_t k = 0; k < B; ++k)
    {
        const float re = analysisSpectrum_[k].re;
        const float im = analysisSpectrum_[k].im;
        const float m = std::hypot (re, im);
        magnitude_[k] = m;
        if (m > largest)
            largest = m;
        hfc = hfc + m * (static_cast<float> (k) * m);
    }

    // A sudden rise of high-frequency content over an audible frame is an
    // onset: its phases must not be smeared by the carried rotations.
    const bool transient = hasPrevious_
                           && energy / static_cast<float> (N) > 0.000001f
                           && hfc > 4.0f * previousHfc_;
    previousHfc_ = hfc;

    synthesisSpectrum_.clear();

    // A silent or peakless frame adds nothing and leaves zero rotations for
    // the next one; otherwise the envelope and the peaks decide where each
    // region of the spectrum goes.
    std::uint64_t peakCount = 0;
    if (largest > 0.0f)
    {
        // Lifter cut-off just below the voice period (a 250 Hz voice when the
        // period is unknown), so the envelope keeps the formants but not the
        // harmonics. Guard the float -> int conversion: NaN and anything out
        // of range are clamped first.
        float period = sourcePeriod_;
        if (! (period > 0.0f) || ! std::isfinite (period))
            period = static_cast<float> (sampleRate_) / 250.0f;
        const float cut = 0.9f * period;
        const int maxLifter = static_cast<int> (F / 4);
        int lifter;
        if (! (cut >= 8.0f)) // below 8, or NaN
            lifter = 8;
        else if (cut >= static_cast<float> (maxLifter))
            lifter = maxLifter;
        else
            lifter = static_cast<int> (cut);

        // Half the spacing of the harmonics, in bins, that the lifter's
        // period implies (its cut-off sits at 0.9 of the period): at least 1.
        const float halfSpacing = (0.45f * static_cast<float> (F)) / static_cast<float> (lifter);
        const std::uint64_t reach = halfSpacing >= 1.0f ? static_cast<std::uint64_t> (halfSpacing) : 1;

        // The same spacing in Hz decides how the line crosses the gap between
        // two harmonics (see linkPeaks): in dB up to 150 Hz, by energy from
        // 300 Hz, a blend of the two in between.
        const float spacingHz = (0.9f * static_cast<float> (sampleRate_)) / static_cast<float> (lifter);
        float energyShare = 0.0f;
        if (spacingHz > kLevelLineUpToHz) // also false for NaN
            energyShare = std::min ((spacingHz - kLevelLineUpToHz) / (kEnergyLineFromHz - kLevelLineUpToHz), 1.0f);

        computeEnvelope (lifter, reach, energyShare);
        peakCount = findPeaks (largest);
    }

    if (peakCount > 0)
        shiftRegions (peakCount, transient);
    else
        phaseOffset_.clear();

    // This frame's spectrum and rotations become the previous ones (the
    // arrays are exchanged, not copied), then the shifted spectrum is
    // resynthesised.
    using std::swap;
    swap (analysisSpectrum_, previousSpectrum_);
    swap (phaseOffset_, previousPhaseOffset_);
    hasPrevious_ = true;

    synthesisSpectrum_[0].im = 0.0f;
    synthesisSpectrum_[N].im = 0.0f;
    fft_.inverse (synthesisSpectrum_.data(), timeBuffer_.data());

    // F undoes the unnormalised transform pair; 1.5 is the sum of the squared
    // windows at this overlap, so an unchanged spectrum gives back the input.
    const float a = 1.0f / (static_cast<float> (F) * 1.5f);
    for (std::uint64_t j = 0; j < N; ++j)
    {
        float& out = outputRing_[(s + j) & ringMask];
        out = out + a * (timeBuffer_[(3 * N / 2 + j) & fftMask] * window_[j]);
    }
}

void Vocoder::computeEnvelope (int lifter, std::uint64_t reach, float energyShare) noexcept
{
    const std::uint64_t N = frameLength_;
    const std::uint64_t F = fftLength_;
    const std::uint64_t B = bins_;
    const float invF = 1.0f / static_cast<float> (F);
    const int L = lifter;

    for (std::uint64_t k = 0; k < B; ++k)
    {
        const float m = magnitude_[k];
        logMagnitude_[k] = std::log (m > 1e-9f ? m : 1e-9f); // NaN takes the floor too
    }

    // The envelope is the cepstrally smoothed line through the harmonic
    // peaks, not the smoothed log magnitude: between two harmonics the
    // windowed spectrum falls 60 dB and more, and smoothing those valleys
    // (even raised onto the result and smoothed again, twice) left the
    // envelope 20 dB under the harmonics with a ripple of up to 10 dB at
    // about the harmonic spacing. A partial shifted into a dip of that ripple
    // lost up to 9 dB, by an amount that changed from one ratio to the next.
    // The line has no valleys, so one smoothing is enough.
    linkPeaks (reach, energyShare);

    fft_.inverse (envelopeSpectrum_.data(), timeBuffer_.data()); // F times the real cepstrum

    for (std::uint64_t n = 0; n < F; ++n)
    {
        const int q = static_cast<int> (n <= N ? n : F - n);
        float g;
        if (q < L - 4)
            g = 1.0f;
        else if (q < L + 4)
            g = 0.5f + 0.5f * std::sin (static_cast<float> (q - L) * -kPi * 0.125f);
        else
            g = 0.0f;
        timeBuffer_[n] = (invF * g) * timeBuffer_[n];
    }

    fft_.forward (timeBuffer_.data(), envelopeSpectrum_.data());

    for (std::uint64_t k = 0; k < B; ++k)
        envelope_[k] = envelopeSpectrum_[k].re;
}

void Vocoder::linkPeaks (std::uint64_t reach, float energyShare) noexcept
{
    // A bin is a peak when no bin within `reach` either side has a larger
    // log magnitude. The line joins the peaks' log magnitudes and holds the
    // first and the last peak's level out to the ends of the spectrum; it goes
    // into the real parts of envelopeSpectrum_, ready for the cepstrum.
    //
    // Between two peaks the envelope is not known. Where the harmonics lie
    // close, the straight line in dB is a fair guess. Where they lie far apart
    // (a high voice) a narrow formant fits between two of them unseen, and a
    // fundamental sung on such a formant stands 20 to 30 dB over the next
    // harmonic: the straight line falls most of that way by where a sixth
    // moves the fundamental, and the formant correction took 11 to 19 dB
    // from a voice whose level sits nearly all in that one partial. By energy
    // (the two peaks' powers shared by distance) the line is never lower than
    // the straight one, and takes from a partial moved a fraction w of the
    // way toward a quieter neighbour no more than 10 log10 (1 - w) dB: 5 dB
    // for the fundamental moved up a sixth. energyShare blends the two: 0 the
    // line in dB, 1 the line by energy.
    const std::uint64_t B = bins_;
    const float* x = logMagnitude_.data();
    Complex* line = envelopeSpectrum_.data();

    // Sliding maximum over [k - reach, k + reach]: maxQueue_[head, tail)
    // holds bin numbers in ascending order whose values fall, so the front is
    // the window's largest. Every bin enters once, so B entries suffice.
    std::uint64_t head = 0, tail = 0;
    std::uint64_t previous = B; // the last peak found; B: none yet
    for (std::uint64_t i = 0; i < B + reach; ++i)
    {
        if (i < B)
        {
            while (tail > head && x[maxQueue_[tail - 1]] <= x[i])
                --tail;
            maxQueue_[tail++] = i;
        }
        if (i < reach)
            continue;

        const std::uint64_t k = i - reach;
        while (maxQueue_[head] + reach < k)
            ++head;
        if (x[k] < x[maxQueue_[head]])
            continue;

        // k is a peak: draw the line back to the previous one (or hold its
        // level down to bin 0).
        if (previous == B)
        {
            for (std::uint64_t j = 0; j <= k; ++j)
                line[j] = Complex { x[k], 0.0f };
        }
        else if (! (energyShare > 0.0f))
        {
            const float a = x[previous];
            const float step = (x[k] - a) / static_cast<float> (k - previous);
            for (std::uint64_t j = previous + 1; j <= k; ++j)
                line[j] = Complex { a + step * static_cast<float> (j - previous), 0.0f };
        }
        else
        {
            // Powers relative to the louder peak: one of them is 1, so the
            // shared power inside the gap never reaches 0.
            const float a = x[previous];
            const float span = static_cast<float> (k - previous);
            const float step = (x[k] - a) / span;
            const float top = std::max (a, x[k]);
            const float pa = std::exp (2.0f * (a - top)), pk = std::exp (2.0f * (x[k] - top));
            for (std::uint64_t j = previous + 1; j < k; ++j)
            {
                const float w = static_cast<float> (j - previous) / span;
                const float byLevel = a + step * static_cast<float> (j - previous);
                const float byEnergy = top + 0.5f * std::log ((1.0f - w) * pa + w * pk);
                line[j] = Complex { byLevel + energyShare * (byEnergy - byLevel), 0.0f };
            }
            line[k] = Complex { x[k], 0.0f };
        }
        previous = k;
    }

    // The largest bin is always a peak, so there is a last one; hold its level.
    for (std::uint64_t j = previous + 1; j < B; ++j)
        line[j] = Complex { x[previous], 0.0f };
}

std::uint64_t Vocoder::findPeaks (float largest) noexcept
{
    const std::uint64_t B = bins_;
    if (B < 5)
        return 0;

    const float floor = 0.00001f * largest;
    std::uint64_t count = 0;
    for (std::uint64_t k = 2; k <= B - 3; ++k)
    {
        const float m = magnitude_[k];
        // Strictly above the lower neighbours, at least the upper ones: a flat
        // top yields its lowest bin only, and peaks are at least 3 bins apart.
        if (m > floor && m > magnitude_[k - 1] && m >= magnitude_[k + 1]
            && m > magnitude_[k - 2] && m >= magnitude_[k + 2])
            peaks_[count++] = k;
    }
    return count;
}

float Vocoder::envelopeAt (float x) const noexcept
{
    // x is already clamped to [0, B - 1] by the caller.
    const std::uint64_t j = std::min (static_cast<std::uint64_t> (x), bins_ - 2);
    const float frac = x - static_cast<float> (j);
    return (1.0f - frac) * envelope_[j] + frac * envelope_[j + 1];
}

void Vocoder::shiftRegions (std::uint64_t peakCount, bool transient) noexcept
{
    const std::uint64_t B = bins_;
    const float w = kTwoPi / static_cast<float> (fftLength_); // radians per sample of one bin
    const float H = static_cast<float> (hop_);
    const float r = pitchRatio_;
    const float phi = formantFactor_;
    const float lastBin = static_cast<float> (B - 1);

    std::uint64_t start = 0;
    for (std::uint64_t i = 0; i < peakCount; ++i)
    {
        const std::uint64_t R = peaks_[i];

        // Region: up to the lowest bin of the trough before the next peak
        // (the trough goes with the lower peak); the last runs to the top.
        std::uint64_t end = B - 1;
        if (i + 1 < peakCount)
        {
            const std::uint64_t next = peaks_[i + 1];
            end = R;
            float lowest = magnitude_[R];
            for (std::uint64_t k = R + 1; k < next; ++k)
                if (magnitude_[k] < lowest)
                {
                    lowest = magnitude_[k];
                    end = k;
                }
            if (end == R)
                end = R + 1;
        }

        // True frequency of the peak from its phase advance since the last frame.
        float omega = static_cast<float> (R) * w;
        if (hasPrevious_)
        {
            const float now = std::atan2 (analysisSpectrum_[R].im, analysisSpectrum_[R].re);
            const float before = std::atan2 (previousSpectrum_[R].im, previousSpectrum_[R].re);
            float d = now - before - omega * H;
            d = wrapAngle (d);
            omega = omega + d / H;
        }
        if (! (omega > 0.0f)) // negative or NaN
            omega = 0.0f;

        // Rotation carried from frame to frame; an onset restarts it.
        const float theta = transient ? 0.0f : previousPhaseOffset_[R] + (omega * (r - 1.0f)) * H;

        const float f = omega / w; // in bins

        // Formant correction: give the moved partial the envelope level of its
        // new frequency (read at target / formant factor), within -60 .. +20 dB.
        float t = f * r / phi;
        if (! (t >= 0.0f)) // negative or NaN (a zero factor can give 0 / 0)
            t = 0.0f;
        else if (t > lastBin)
            t = lastBin;
        float u = f < lastBin ? f : lastBin;
        if (! (u >= 0.0f))
            u = 0.0f;
        const float gain = std::exp (std::min (std::max (envelopeAt (t) - envelopeAt (u), -6.9f), 2.3f));

        const float thetaW = wrapAngle (theta);
        const float c = std::cos (thetaW);
        const float sn = std::sin (thetaW);

        // Whole-bin shift, halves away from zero. f is finite and below B + 4,
        // so the shift fits; the guard keeps a NaN out of the cast.
        const float shift = std::round (f * (r - 1.0f));
        const std::int64_t delta = std::isfinite (shift)
                                       ? static_cast<std::int64_t> (std::max (std::min (shift, 4.0f * lastBin), -4.0f * lastBin))
                                       : 0;

        // Move and turn the region as one piece, keeping the phase relations
        // between its bins (phase locking to the peak).
        for (std::uint64_t b = start; b <= end; ++b)
        {
            phaseOffset_[b] = thetaW;
            const std::int64_t target = static_cast<std::int64_t> (b) + delta;
            if (target >= 0 && target < static_cast<std::int64_t> (B))
            {
                const float re = analysisSpectrum_[b].re;
                const float im = analysisSpectrum_[b].im;
                Complex& out = synthesisSpectrum_[static_cast<std::uint64_t> (target)];
                out.re = out.re + gain * (c * re - sn * im);
                out.im = out.im + gain * (sn * re + c * im);
            }
        }

        start = end + 1;
    }
}
} // namespace sonvero::vocoder
