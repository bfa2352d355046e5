#pragma once

#include "sv_vocoder.h"
#include "vocoder/RealFft.h"

#include <cstddef>
#include <cstdint>

namespace sonvero::vocoder
{
/** Phase-vocoder pitch shifter for one mono voice.

    Samples go in one at a time into a ring of the last N; every N/4 samples a
    frame step turns the last N samples into a spectrum, moves each spectral
    peak's region by whole bins to the new pitch with its phases locked to the
    peak, restores the spectral envelope at the new frequency (or a shifted one
    for a formant offset), and overlap-adds the result. Output lags input by
    exactly N - 1 samples, whatever the block sizes and the frame slot.

    N is the smallest 2048 * 2^k that covers 42 ms at the rate, so the
    resolution stays the same in Hz from 44.1 kHz up.

    Everything is allocated here; process() allocates nothing, takes no lock and
    makes no system call. One thread at a time. Output depends only on the
    sample sequence, never on how it is cut into blocks, so every computation
    keeps the same float32 order of operations. */
class Vocoder
{
public:
    explicit Vocoder (double sampleRate);
    Vocoder (const Vocoder&) = delete;
    Vocoder& operator= (const Vocoder&) = delete;

    /** Runs min(inputLength, outputLength) samples; the rest of output stays. */
    void process (const float* input, std::size_t inputLength, float* output, std::size_t outputLength) noexcept;

    /** Clears the signal history; ratio, formant factor, source period and frame
        slot stay. */
    void flush() noexcept;

    /** Stagger: voice `slot` of `count` runs its frame steps (slot mod count) /
        count of a hop later than slot 0, so several vocoders fed the same blocks
        do not all run their costly frame step on the same sample. Clears the
        history. */
    void set_frame_slot (std::uint64_t slot, std::uint64_t count) noexcept;

    /** The next sample is `samples` into the stream this vocoder's voice
        belongs to: the frame steps fall where they would had the vocoder
        taken every sample of the stream since its last clear at the stream's
        start, at its frame slot's place in each hop, however long the voice
        sat out. Meant right after a clear; history taken since the clear
        would be misplaced. */
    void set_stream_position (std::uint64_t samples) noexcept;

    /** Output frequency over input frequency, clamped to 0.25 .. 4; a NaN or
        infinite ratio is ignored. */
    void set_pitch_ratio (float ratio) noexcept;

    std::uint64_t frameLength() const noexcept { return frameLength_; }
    std::uint64_t hop() const noexcept { return hop_; }
    std::uint64_t bins() const noexcept { return bins_; }
    std::uint64_t latency() const noexcept { return frameLength_ - 1; }
    std::uint64_t frameOffset() const noexcept { return frameOffset_; }
    float pitchRatio() const noexcept { return pitchRatio_; }
    float formantFactor() const noexcept { return formantFactor_; }
    float sourcePeriod() const noexcept { return sourcePeriod_; }

    /** The phase rotation each of the bins() bins was given in the last frame
        step (all zero after an onset, a silent frame or a clear). */
    const float* carriedAngles() const noexcept { return previousPhaseOffset_.data(); }

private:
    // The flat interface is the one writer of these two settings.
    friend void ::sv_vocoder_set_formant_offset (sv_vocoder*, float);
    friend void ::sv_vocoder_set_source_period (sv_vocoder*, float);

    void frameStep (std::uint64_t s) noexcept;
    void computeEnvelope (int lifter, std::uint64_t reach, float energyShare) noexcept;
    void linkPeaks (std::uint64_t reach, float energyShare) noexcept;
    std::uint64_t findPeaks (float largest) noexcept;
    void shiftRegions (std::uint64_t peakCount, bool transient) noexcept;
    float envelopeAt (float x) const noexcept;

    double sampleRate_;
    std::uint64_t frameLength_; // N
    std::uint64_t fftLength_;   // 2N: each frame is zero-padded to twice its length
    std::uint64_t hop_;         // N / 4
    std::uint64_t bins_;        // N + 1
    std::uint64_t position_ = 0;
    std::uint64_t frameOffset_ = 0;

    float pitchRatio_ = 1.0f;
    float formantFactor_ = 1.0f;
    float sourcePeriod_ = 0.0f; // not above 0: unknown
    float previousHfc_ = 0.0f;
    bool hasPrevious_ = false;

    RealFft fft_; // forward and inverse plans of length 2N, this vocoder's own

    AlignedArray<float> inputRing_;           // N
    AlignedArray<float> outputRing_;          // N
    AlignedArray<float> window_;              // N, periodic Hann
    AlignedArray<float> timeBuffer_;          // 2N
    AlignedArray<Complex> analysisSpectrum_;  // bins
    AlignedArray<Complex> previousSpectrum_;  // bins, the last frame's analysis
    AlignedArray<Complex> synthesisSpectrum_; // bins
    AlignedArray<Complex> envelopeSpectrum_;  // bins
    AlignedArray<float> magnitude_;
    AlignedArray<float> phaseOffset_;
    AlignedArray<float> previousPhaseOffset_;
    AlignedArray<float> envelope_;     // natural-log magnitude
    AlignedArray<float> logMagnitude_;
    AlignedArray<std::uint64_t> maxQueue_; // bins, for the sliding maximum of linkPeaks
    AlignedArray<std::uint64_t> peaks_;
};
} // namespace sonvero::vocoder
