#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "PitchShiftEngine.h"

/** The low-latency engine ("Live"): time-domain pitch-synchronous overlap-add.

    Grains of one input period a side are cut around pitch marks of the input,
    windowed with a Hann window and laid down again at the spacing of the
    wanted output period. At a ratio of 1 or above the overlap-add is divided
    by the summed window weights (where they exceed 0.0001), so the level does
    not depend on how many grains overlap. When lowering, the grains sit
    further apart than their half length and the weights fall toward zero
    between them: dividing there would fill the gaps with the input's own
    waveform and bring its pitch back, so the sum is divided by
    max(window sum, 1) instead. The engine needs the period of the sung note
    every block; without one it passes the input through, delayed by its
    latency, and it crossfades between dry and shifted output in 10 ms when
    voicing starts or stops. Formants are not shifted.

    Positions (writeCount, readPos, marks) count samples since the last flush.

    Threads: setLowestHz may run on another thread while process runs; it only
    publishes the new period limit and latency and asks the audio thread to
    flush. getLatencySamples reads atomics only and may be called at any time,
    including while prepare runs. prepare expects a finite, positive rate. */
class PsolaEngine final : public PitchShiftEngine
{
public:
    PsolaEngine() = default;

    void prepare (double sampleRate, int maxBlockSize) override;
    void flush() override;
    void setPitchRatio (float ratio) override;
    void setFormantOffset (float semitones) override;
    void setSourcePeriod (float periodSamples) override;
    void setLowestHz (float hz) override;
    void process (const float* input, float* output, int numSamples) override;
    int getLatencySamples() const override;
    float getShiftedShare() const override { return wetGain; }
    const char* getName() const override;

private:
    void processSubBlock (const float* input, float* output, int len);
    void findAnalysisMark (float period, int latencySamples);
    void addGrains (float period, int latencySamples, int len);
    void publishLimits();
    float inputAt (int64_t position) const noexcept;

    // Atomic because setLowestHz (listener thread) derives the period limit
    // from it while prepare may be storing a new rate.
    std::atomic<double> sampleRate { 44100.0 };
    int maxBlock = 512;
    std::atomic<int> maxPeriod { 0 };
    std::atomic<int> latency { 0 };
    std::atomic<bool> prepared { false };
    std::atomic<bool> flushRequested { false };
    std::atomic<float> lowestHz { 0.0f };

    std::vector<float> inputRing;
    std::vector<float> outputRing; // overlap-add of windowed grain samples
    std::vector<float> weightRing; // summed window weights at each output position
    int ringSize = 0;
    int64_t ringMask = 0;

    int64_t writeCount = 0;
    int64_t readPos = 0;
    double nextSynthesisMark = 0.0;
    float sourcePeriod = 0.0f;
    float lastPeriod = 0.0f;
    double analysisMark = 0.0;
    bool hasAnalysisMark = false;
    float ratio = 1.0f;
    float wetGain = 0.0f;
    float gainStep = 0.002f;
};
