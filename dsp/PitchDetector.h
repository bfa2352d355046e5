#pragma once

#include <atomic>
#include <vector>

#include "DifferenceFunction.h"

/** The sung pitch and its confidence, found in the mono input of each chunk
    with the YIN method (difference function, cumulative-mean normalisation,
    absolute threshold, parabolic refinement), smoothed per detection and held
    for 120 ms across short dropouts.

    Voice ranges (voiceRange): 0 "Low" 55-500 Hz, 1 "Mid" 80-1000 Hz,
    2 "High" 150-1600 Hz; any other value counts as 1.

    Threads: prepare() runs while no audio runs (it allocates); process() runs
    on the audio thread and neither allocates nor locks; voiceRange may be
    written from any thread and takes effect at the next chunk once the input
    ring has been filled. The results belong to the audio thread. */
class PitchDetector
{
public:
    PitchDetector();
    ~PitchDetector();

    PitchDetector (const PitchDetector&) = delete;
    PitchDetector& operator= (const PitchDetector&) = delete;

    /** Sizes every buffer for the longest period any range can search (55 Hz)
        and plans the transforms for each range's frame, derives the lag range
        of the current voiceRange and forgets all input and results. sampleRate
        must be positive and finite. */
    void prepare (double sampleRate);

    /** Feeds one chunk. Runs at most one detection, once `hop` samples have
        arrived since the previous one; between detections the results stay.
        The caller replaces non-finite samples by 0 first: the results stay
        finite and in range regardless, but a non-finite sample blinds the
        detector until it has left the input ring (bufferSize samples). */
    void process (const float* mono, int n) noexcept;

    /** Smoothed frequency in Hz; 0 = no pitch. */
    float getFrequency() const noexcept { return frequency; }
    /** Confidence of the current result, 0 to 1 (0.44 while a lost pitch is held). */
    float getConfidence() const noexcept { return confidence; }

    double getSampleRate() const noexcept { return sampleRate; }
    int getMinLag() const noexcept { return minLag; }
    int getMaxLag() const noexcept { return maxLag; }
    int getBufferSize() const noexcept { return bufferSize; }
    int getWindowSize() const noexcept { return windowSize; }
    int getHop() const noexcept { return hop; }

    /** The period found in one frame's difference function, in samples (with
        its parabolic refinement), and its confidence; both 0 when the frame
        holds no acceptable pitch. */
    struct Estimate
    {
        float period = 0.0f;
        float confidence = 0.0f;
    };

    /** One detection's reading of a difference function d(0 .. maxLag): the
        cumulative-mean normalisation (written to normalised, maxLag + 1
        values), the first dip below the absolute threshold or else the lowest
        value, the parabolic refinement and the acceptance rules. */
    static Estimate estimatePeriod (const float* difference, int minLag, int maxLag, float* normalised) noexcept;

private:
    void applyRange (int range) noexcept;
    int spanOfRange (int range) noexcept; // halfWindow + maxLag; applies the range
    void detect (int elapsed) noexcept;

    double sampleRate = 44100.0;
    float confidence = 0.0f;
    int minLag = 0;
    int maxLag = 0;
    int bufferSize = 2048;
    int windowSize = 2048;
    int halfWindow = 1024;

public:
    /** 0 Low, 1 Mid, 2 High; written by the parameter listener. */
    std::atomic<int> voiceRange { 1 };

private:
    int appliedRange = -1;
    int hop = 256;
    int hopCounter = 0;
    std::vector<float> ring;
    int ringPos = 0;
    bool ringFull = false;
    std::vector<float> frame;
    DifferenceFunction differenceFunction;
    std::vector<float> difference;
    std::vector<float> normalised;
    float frequency = 0.0f;
    int holdCount = 0;
};
