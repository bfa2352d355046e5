#pragma once

#include <atomic>

#include "PitchShiftEngine.h"
#include "SignalsmithStretch.h"

/** Pitch and formant shifting on one Signalsmith Stretch stretcher, one channel,
    as many samples out as in. The sound and the delay are the library's at a
    30 ms block and a 7.5 ms interval; this class only decides those sizes, hands
    ratio and formant offset to the library when they change, and renders
    silence until it is prepared.

    getLatencySamples never touches the library: prepare reconfigures it, and
    the latency may be asked from another thread at any time, so prepare
    publishes the figure in an atomic. */
class SignalsmithEngine final : public PitchShiftEngine
{
public:
    SignalsmithEngine() = default;

    /** Configures the stretcher for the rate (block and interval below) and
        clears it. The formant offset set so far is kept; the ratio returns to 1.
        Allocates. */
    void prepare (double sampleRate, int maxBlockSize) override;

    /** Clears the stretcher's signal history; configuration and settings stay. */
    void flush() override;

    /** A ratio that is not a finite number counts as 1. */
    void setPitchRatio (float ratio) override;

    /** The spectral envelope moves by 2^(semitones / 12) with the library's pitch
        compensation. An offset that is not a finite number counts as 0. */
    void setFormantOffset (float semitones) override;

    /** The sung period tells the library's formant analysis where the voice's
        harmonics are. Left to find the pitch itself, at a 30 ms block it loses
        some ordinary vowels and renders them several semitones off, several dB
        down. Without a period (0 or less, or no number) the last one stays. */
    void setSourcePeriod (float periodSamples) override;

    void process (const float* input, float* output, int numSamples) override;

    int getLatencySamples() const override;
    const char* getName() const override { return "Signalsmith"; }

    /** Block and interval lengths in samples used at a given rate. */
    static int blockSamplesFor (double sampleRate);
    static int intervalSamplesFor (double sampleRate);

    /** How often ratio and formant factor have been handed to the library since
        construction. The library keeps no trace of a repeated setting, so this
        is the only way to see that unchanged values are not passed again. */
    int getRatioHandOvers() const noexcept { return ratioHandOvers; }
    int getFormantHandOvers() const noexcept { return formantHandOvers; }

private:
    SignalsmithStretch stretcher;
    std::atomic<bool> prepared { false };
    std::atomic<int> latencySamples { 0 };

    float pitchRatio = 1.0f;
    float formantSemitones = 0.0f;
    // What the library was last given. The sentinels force a hand-over with the
    // first block after construction and after every prepare.
    float appliedFormant = 1.0e9f;
    float appliedRatio = -1.0f;
    float formantBase = 0.0f;         // 1 / period of the last known period, 0 = none yet
    float appliedFormantBase = -1.0f;

    int ratioHandOvers = 0;
    int formantHandOvers = 0;
};
