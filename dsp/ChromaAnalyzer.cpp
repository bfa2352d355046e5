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

// The chord profile reads notes from spectral peaks. Peaks are looked for
// from 60 Hz, so that a bass note from E2 (82 Hz, below the band) can claim
// its partials in the band; a note counts from a quarter tone below E2.
constexpr float kPeakLowestHz = 60.0f;
constexpr float kNoteLowestHz = 80.0f;

// Peaks more than 30 dB below the loudest are left out: the Hann window's side
// lobes (-31 dB and lower) and any noise floor stay below that, while the
// notes of a chord played on one instrument lie well within it.
constexpr float kPeakFloor = 0.031622777f;

// A partial lies within 40 cents of a whole multiple of its note's frequency:
// room for the interpolation error of both peaks and for a piano's slightly
// stretched partials. Multiples up to the 12th are considered.
constexpr float kHarmonicTolerance = 0.023373892f; // 2^(40/1200) - 1
constexpr int kHighestHarmonic = 12;

// How loud a partial (other than an octave) of a note can be, as a share of
// the louder of the note's fundamental and its octave. Keys and guitar tones
// keep their third partial below about 0.62 of that; a chord tone that lands
// on a lower note's harmonic (the fifth a twelfth above the bass) mostly
// sounds louder, and is then counted as a note of its own.
constexpr float kPartialShare = 0.65f;

// A chord has a few dozen peaks above the floor; more than this is noise, of
// which the quietest are dropped, so that one analysis stays cheap.
constexpr int kMaxPeaks = 96;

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

    // The chord profile's peaks: bins from 60 Hz to the band's top, with one
    // neighbour on each side for the interpolation.
    firstPeakBin = std::max (2, (int) std::floor (kPeakLowestHz / binHz));
    lastPeakBin = std::min (kNumBins - 2, (int) std::floor (kHighestHz / binHz) + 1);
    magnitude.assign ((size_t) kNumBins, 0.0f);
    const size_t room = (size_t) std::max (0, (lastPeakBin - firstPeakBin) / 2 + 1);
    peaks.assign (room, {});
    levelScratch.assign (room, 0.0f);
    numPeaks = 0;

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

    float folded[12] = {};
    for (int k = 1; k < kNumBins; ++k)
    {
        const int pc = binPitchClass[(size_t) k];
        if (pc >= 0)
            folded[pc] += std::sqrt (std::abs (spectrum[(size_t) k])) * binWeight[(size_t) k]; // sqrt tames loud partials
    }

    findPeaks();
    assignPartials();
    float noteLevels[12];
    noteLevelsFromPeaks (noteLevels);

    buildProfiles (folded, noteLevels);
}

void ChromaAnalyzer::findPeaks() noexcept
{
    numPeaks = 0;
    if (lastPeakBin < firstPeakBin)
        return;

    float loudest = 0.0f;
    for (int k = firstPeakBin - 1; k <= lastPeakBin + 1; ++k)
    {
        magnitude[(size_t) k] = std::abs (spectrum[(size_t) k]);
        if (k >= firstPeakBin && k <= lastPeakBin)
            loudest = std::max (loudest, magnitude[(size_t) k]);
    }
    if (! (loudest > 0.0f) || ! std::isfinite (loudest))
        return;

    // Local maxima above the floor, each at the vertex of a parabola through
    // the logarithms of its bin and their neighbours: near its top the Hann
    // window's lobe is close to a Gaussian, whose logarithm is a parabola.
    const float floorLevel = loudest * kPeakFloor;
    const float binHz = (float) sampleRate / (float) kFrameSize;
    const float tiny = loudest * 1.0e-9f;
    for (int k = firstPeakBin; k <= lastPeakBin; ++k)
    {
        const float m = magnitude[(size_t) k];
        if (! (m > floorLevel && m > magnitude[(size_t) k - 1] && m >= magnitude[(size_t) k + 1]))
            continue;
        const float a = std::log (std::max (magnitude[(size_t) k - 1], tiny));
        const float b = std::log (m);
        const float c = std::log (std::max (magnitude[(size_t) k + 1], tiny));
        const float curvature = a - 2.0f * b + c;
        const float offset = curvature < 0.0f ? std::clamp (0.5f * (a - c) / curvature, -0.5f, 0.5f) : 0.0f;

        Peak& p = peaks[(size_t) numPeaks++];
        p.hz = ((float) k + offset) * binHz;
        p.level = std::exp (b - 0.25f * (a - c) * offset);
        p.pitchClass = pitchClassOf ((int) std::lround (12.0f * std::log2 (p.hz / 440.0f) + 69.0f));
        p.octaveLevel = 0.0f;
        p.owner = -1;
    }

    // Far more peaks than any chord has: keep the loudest, in frequency order.
    if (numPeaks > kMaxPeaks)
    {
        for (int i = 0; i < numPeaks; ++i)
            levelScratch[(size_t) i] = peaks[(size_t) i].level;
        const auto cut = levelScratch.begin() + (numPeaks - kMaxPeaks);
        std::nth_element (levelScratch.begin(), cut, levelScratch.begin() + numPeaks);
        const float quietestKept = *cut;
        int kept = 0;
        for (int i = 0; i < numPeaks && kept < kMaxPeaks; ++i)
            if (peaks[(size_t) i].level >= quietestKept)
                peaks[(size_t) kept++] = peaks[(size_t) i];
        numPeaks = kept;
    }
}

void ChromaAnalyzer::assignPartials() noexcept
{
    const auto nearMultiple = [] (float ratio, int& multiple) {
        multiple = (int) std::lround (ratio);
        return multiple >= 1 && std::abs (ratio / (float) multiple - 1.0f) <= kHarmonicTolerance;
    };

    // A note shows that it is a harmonic tone by a peak an octave above it;
    // a pure tone has none and owns no partials.
    for (int i = 0; i < numPeaks; ++i)
    {
        Peak& note = peaks[(size_t) i];
        for (int q = i + 1; q < numPeaks && peaks[(size_t) q].hz <= 2.0f * note.hz * (1.0f + kHarmonicTolerance); ++q)
        {
            int multiple = 0;
            if (nearMultiple (peaks[(size_t) q].hz / note.hz, multiple) && multiple == 2)
                note.octaveLevel = std::max (note.octaveLevel, peaks[(size_t) q].level);
        }
    }

    // Lowest first: a peak on an octave of a lower note is that note's (the
    // pitch class is the same either way). A peak on another harmonic of
    // lower notes is theirs when it is no louder than their partials can be
    // together; louder, it is a chord tone of its own.
    for (int j = 0; j < numPeaks; ++j)
    {
        Peak& peak = peaks[(size_t) j];
        float partialRoom = 0.0f;
        int lowestOwner = -1;
        int octaveOwner = -1;
        for (int i = 0; i < j; ++i)
        {
            const Peak& note = peaks[(size_t) i];
            if (note.owner >= 0 || note.octaveLevel <= 0.0f)
                continue;
            int h = 0;
            if (! nearMultiple (peak.hz / note.hz, h) || h < 2 || h > kHighestHarmonic)
                continue;
            if ((h & (h - 1)) == 0)
            {
                octaveOwner = i;
                break;
            }
            partialRoom += kPartialShare * std::max (note.level, note.octaveLevel);
            if (lowestOwner < 0)
                lowestOwner = i;
        }
        peak.owner = octaveOwner >= 0 ? octaveOwner : (lowestOwner >= 0 && peak.level < partialRoom ? lowestOwner : -1);
    }
}

void ChromaAnalyzer::noteLevelsFromPeaks (float levels[12]) const noexcept
{
    // Each pitch class weighs as much as its loudest note, so a doubled root
    // outweighs a single third no more than their loudness says.
    std::fill (levels, levels + 12, 0.0f);
    for (int j = 0; j < numPeaks; ++j)
    {
        const Peak& peak = peaks[(size_t) j];
        const bool isNote = peak.owner < 0;
        if (peak.hz < (isNote ? kNoteLowestHz : kLowestHz) || peak.hz > kHighestHz)
            continue;
        const int pc = isNote ? peak.pitchClass : peaks[(size_t) peak.owner].pitchClass;
        levels[pc] = std::max (levels[pc], peak.level);
    }
}

void ChromaAnalyzer::buildProfiles (const float folded[12], const float noteLevels[12]) noexcept
{
    float s = 0.0f;
    for (int p = 0; p < 12; ++p)
        s += folded[p];

    // Without energy (or with non-finite samples in the frame) both profiles
    // are silent; as the clean sums never exceed the folded ones, a finite
    // near-silent frame gives the same zeros through the steps below.
    if (! (s > 1e-9f) || ! std::isfinite (s))
    {
        std::fill (std::begin (rawChroma), std::end (rawChroma), 0.0f);
        std::fill (std::begin (chroma), std::end (chroma), 0.0f);
        return;
    }

    float notes = 0.0f;
    for (int p = 0; p < 12; ++p)
        notes += noteLevels[p];
    for (int p = 0; p < 12; ++p)
        rawChroma[p] = notes > 0.0f && std::isfinite (notes) ? noteLevels[p] / notes : 0.0f;

    float c[12];
    std::copy (folded, folded + 12, c);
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
