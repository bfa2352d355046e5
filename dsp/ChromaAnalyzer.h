#pragma once

#include <array>
#include <vector>

#include <juce_dsp/juce_dsp.h>

/** Which of the twelve pitch classes sound in a mono signal (the harmony
    plug-in's sidechain: a guitar or keys part).

    Keeps the last 8192 samples and, once per hop of about 46 ms, takes their
    windowed magnitude spectrum and reads two profiles from it:
    - `chroma`, for the key tracker: the bins between 100 Hz and 2000 Hz folded
      onto the pitch classes, with the overtones of other notes subtracted;
    - `rawChroma`, for the chord (`getActiveNotes`): the notes themselves. The
      spectrum's peaks are taken at their interpolated frequencies; a peak
      that lies on a harmonic of a lower note and is no louder than that
      note's partials could be is counted as that note's partial, so each
      pitch class weighs as much as its loudest note and overtones add no
      pitch class of their own. Notes count from 80 Hz (a quarter tone below
      E2) to 2000 Hz; their partials from 100 Hz.
    Both sum to 1, or are all 0 when the frame holds nothing to hear.

    Audio thread only; `prepare` sizes everything, so `process` never
    allocates. */
class ChromaAnalyzer
{
public:
    static constexpr int kFftOrder = 13;
    static constexpr int kFrameSize = 1 << kFftOrder;   // 8192
    static constexpr int kNumBins = kFrameSize / 2;     // bins 0..4095; 1..4095 are folded
    static constexpr int kMinHopSize = 256;
    static constexpr float kLowestHz = 100.0f;
    static constexpr float kHighestHz = 2000.0f;

    double sampleRate = 44100.0;
    int hopSize = 2048;
    int hopCounter = 0;
    juce::dsp::FFT fft { fftOrderWithSafePlanning() };
    std::vector<float> ring;
    int writePos = 0;
    bool ringFull = false;
    std::vector<float> window;
    std::vector<float> fftData;        // the windowed frame as interleaved complex values
    std::vector<juce::dsp::Complex<float>> spectrum; // the transform of fftData
    std::vector<int> binPitchClass;    // -1 outside the band
    std::vector<float> binWeight;      // 0 outside the band
    float chroma[12] = {};
    float rawChroma[12] = {};

    /** Sizes the buffers, builds the window and bin tables, clears the history. */
    void prepare (double newSampleRate);

    /** Pushes n samples. When a hop has elapsed since the ring filled (or since
        the last hop), restarts the hop count and, if `analyse`, analyses and
        returns true. Analyses at most once per call. */
    bool process (const float* mono, int n, bool analyse) noexcept;

    /** Flags of the strongest pitch classes of `rawChroma`: at most maxNotes,
        strongest first (ties in ascending pitch class), stopping at the first
        below threshold x the strongest share. */
    std::array<bool, 12> getActiveNotes (float threshold, int maxNotes) const noexcept;

    /** The last step of an analysis: `chroma` from the folded per-pitch-class
        sums (overtones subtracted), `rawChroma` from the level of each pitch
        class's loudest note. Both are silent when the folded sum is (or is not
        finite). */
    void buildProfiles (const float folded[12], const float noteLevels[12]) noexcept;

private:
    /** FFTW's planner is process-wide and not thread-safe by itself; plug-in
        instances may be created on several threads at once, and the vocoder
        plans through the same FFTW. Turns on FFTW's planner lock before the
        transform is planned. */
    static int fftOrderWithSafePlanning();

    /** A spectral peak: its interpolated frequency and level, and the note it
        belongs to (the index of a lower peak whose partial it is, or -1 when
        it is a note of its own). */
    struct Peak
    {
        float hz = 0.0f, level = 0.0f;
        float octaveLevel = 0.0f; // level of the peak an octave above, 0 = none
        int pitchClass = 0;
        int owner = -1;
    };

    void analyse() noexcept;
    void findPeaks() noexcept;
    void assignPartials() noexcept;
    void noteLevelsFromPeaks (float levels[12]) const noexcept;

    std::vector<float> magnitude;   // |X(k)| of the bins the peaks are read from
    int firstPeakBin = 0, lastPeakBin = -1;
    std::vector<Peak> peaks;        // room for every possible peak in the range
    int numPeaks = 0;
    std::vector<float> levelScratch; // for thinning an overfull peak list
};
