#include "ChromaAnalyzer.h"

#include <algorithm>
#include <cmath>

#include "PitchClass.h"
#include "sv_fft_threads.h"

namespace
{
// 2^(1/12) - 1: the width of one semitone relative to its frequency.
constexpr float kSemitoneWidth = 0.059463099f;

// About 46 ms between analyses (21 a second, each one 8192-point transform).
// The hop is defined with the single-precision 0.046 widened to double
// (0.046000000089406967); for every whole-number rate up to 400 kHz it gives
// the same hop as 0.046 itself, 2028 samples at 44.1 kHz and 2208 at 48 kHz.
constexpr double kHopSeconds = (double) 0.046f;

// Each pass removes from every pitch class fixed shares of the classes whose
// overtones land on it (10, 7 and 4 semitones below). A pass reads only the
// previous pass's values.
void suppressHarmonics (float c[12]) noexcept
{
    for (int pass = 0; pass < 2; ++pass)
    {
        float next[12];
        for (int p = 0; p < 12; ++p)
            next[p] = std::max (0.0f, c[p] - 0.4f * c[(p + 2) % 12] - 0.3f * c[(p + 5) % 12]
                                          - 0.35f * c[(p + 8) % 12]);
        std::copy (next, next + 12, c);
    }
}
} // namespace

int ChromaAnalyzer::fftOrderWithSafePlanning()
{
    sv_fft_enable_thread_safe_planning();
    return kFftOrder;
}

void ChromaAnalyzer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    hopSize = std::max ((int) (newSampleRate * kHopSeconds), kMinHopSize);

    ring.assign ((size_t) kFrameSize, 0.0f);
    fftData.assign ((size_t) kFrameSize * 2, 0.0f);
    spectrum.assign ((size_t) kFrameSize, {});

    // Symmetric Hann: both ends 0.
    window.resize ((size_t) kFrameSize);
    for (int i = 0; i < kFrameSize; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i
                                                     / (float) (kFrameSize - 1));

    binPitchClass.assign ((size_t) kNumBins, -1);
    binWeight.assign ((size_t) kNumBins, 0.0f);
    const float binHz = (float) newSampleRate / (float) kFrameSize;
    for (int k = 1; k < kNumBins; ++k)
    {
        const float f = (float) k * binHz;
        if (f < kLowestHz || f > kHighestHz)
            continue;
        const float note = 12.0f * std::log2 (f / 440.0f) + 69.0f;
        binPitchClass[(size_t) k] = pitchClassOf ((int) std::round (note));
        // High bins are narrow relative to a semitone: weigh each by the
        // reciprocal of the bins one semitone spans, so every note counts alike.
        binWeight[(size_t) k] = 1.0f / std::max (1.0f, f * kSemitoneWidth / binHz);
    }

    writePos = 0;
    ringFull = false;
    hopCounter = 0;
    std::fill (std::begin (chroma), std::end (chroma), 0.0f);
    std::fill (std::begin (rawChroma), std::end (rawChroma), 0.0f);
}

bool ChromaAnalyzer::process (const float* mono, int n, bool analyseNow) noexcept
{
    if (ring.size() != (size_t) kFrameSize)
        return false; // not prepared

    for (int i = 0; i < n; ++i)
    {
        ring[(size_t) writePos] = mono[i];
        if (writePos == kFrameSize - 1)
        {
            ringFull = true;
            writePos = 0;
        }
        else
        {
            ++writePos;
        }
    }

    if (! ringFull)
        return false;

    hopCounter += n;
    if (hopCounter < hopSize)
        return false;

    // Samples beyond the hop are dropped: one call analyses at most once.
    hopCounter = 0;
    if (! analyseNow)
        return false;

    analyse();
    return true;
}

void ChromaAnalyzer::analyse() noexcept
{
    // The frame goes in as complex values with zero imaginary parts, oldest
    // sample first. The complex transform is used rather than JUCE's real-only
    // one because FFTW's in-place real plan for 8192 points allocates a buffer
    // on every run; the out-of-place complex plan does not.
    auto* frame = reinterpret_cast<juce::dsp::Complex<float>*> (fftData.data());
    for (int i = 0; i < kFrameSize; ++i)
        frame[i] = { ring[(size_t) ((writePos + i) & (kFrameSize - 1))] * window[(size_t) i], 0.0f };

    fft.perform (frame, spectrum.data(), false);

    float raw[12] = {};
    for (int k = 1; k < kNumBins; ++k)
    {
        const int pc = binPitchClass[(size_t) k];
        if (pc >= 0)
            raw[pc] += std::sqrt (std::abs (spectrum[(size_t) k])) * binWeight[(size_t) k]; // sqrt tames loud partials
    }

    buildProfiles (raw);
}

void ChromaAnalyzer::buildProfiles (const float raw[12]) noexcept
{
    float s = 0.0f;
    for (int p = 0; p < 12; ++p)
        s += raw[p];

    // Without energy (or with non-finite samples in the frame) both profiles
    // are silent; as the clean sums never exceed the raw ones, a finite
    // near-silent frame gives the same zeros through the steps below.
    if (! (s > 1e-9f) || ! std::isfinite (s))
    {
        std::fill (std::begin (rawChroma), std::end (rawChroma), 0.0f);
        std::fill (std::begin (chroma), std::end (chroma), 0.0f);
        return;
    }

    for (int p = 0; p < 12; ++p)
        rawChroma[p] = raw[p] / s;

    float c[12];
    std::copy (raw, raw + 12, c);
    suppressHarmonics (c);

    const float floor = *std::min_element (c, c + 12);
    float t = 0.0f;
    for (int p = 0; p < 12; ++p)
    {
        c[p] = std::max (0.0f, c[p] - floor);
        t += c[p];
    }

    if (t > 1e-9f)
        for (int p = 0; p < 12; ++p)
            chroma[p] = c[p] / t;
    else
        std::fill (std::begin (chroma), std::end (chroma), 0.0f);
}

std::array<bool, 12> ChromaAnalyzer::getActiveNotes (float threshold, int maxNotes) const noexcept
{
    std::array<bool, 12> flags {};

    const float mx = *std::max_element (std::begin (rawChroma), std::end (rawChroma));
    if (mx <= 1e-6f)
        return flags;

    // Strongest first; equal shares keep ascending pitch-class order. An
    // insertion sort is stable and, unlike std::stable_sort, never allocates.
    int order[12];
    for (int i = 0; i < 12; ++i)
    {
        int j = i;
        while (j > 0 && rawChroma[order[j - 1]] < rawChroma[i])
        {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = i;
    }

    const int count = std::clamp (maxNotes, 0, 12);
    for (int i = 0; i < count; ++i)
    {
        if (rawChroma[order[i]] < threshold * mx)
            break;
        flags[(size_t) order[i]] = true;
    }
    return flags;
}
