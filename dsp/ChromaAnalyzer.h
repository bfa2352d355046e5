#pragma once

#include <array>
#include <vector>

#include <juce_dsp/juce_dsp.h>

/** Which of the twelve pitch classes sound in a mono signal (the harmony
    plug-in's sidechain: a guitar or keys part).

    Keeps the last 8192 samples and, once per hop of about 46 ms, takes their
    windowed magnitude spectrum and folds the bins between 100 Hz and 2000 Hz
    onto the pitch classes. `rawChroma` is that folded energy normalised to a
    sum of 1 (the source of the active notes); `chroma` has the overtones of
    other notes subtracted and is what feeds the key tracker.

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

    /** Sets `rawChroma` and `chroma` from folded per-pitch-class sums: the last
        steps of an analysis, after the spectrum has been folded. */
    void buildProfiles (const float raw[12]) noexcept;

private:
    /** FFTW's planner is process-wide and not thread-safe by itself; plug-in
        instances may be created on several threads at once, and the vocoder
        plans through the same FFTW. Turns on FFTW's planner lock before the
        transform is planned. */
    static int fftOrderWithSafePlanning();

    void analyse() noexcept;
};
