#pragma once

#include "PitchShiftEngine.h"

#include <atomic>
#include <cstdint>

struct sv_vocoder;

/** The studio-quality engine: the vocoder core through its flat interface.
    Best pitch and formant quality of the three engines, at a latency of one
    frame (2047 samples at 44.1/48 kHz, 4095 at 88.2/96 kHz).

    Owns one vocoder, re-created in every prepare. The latency is kept in an
    atomic that prepare sets, so another thread may ask for it while prepare
    is destroying and re-creating the vocoder. */
class VocoderEngine final : public PitchShiftEngine
{
public:
    VocoderEngine() = default;
    ~VocoderEngine() override;
    VocoderEngine (const VocoderEngine&) = delete;
    VocoderEngine& operator= (const VocoderEngine&) = delete;

    void prepare (double sampleRate, int maxBlockSize) override;
    void flush() override;
    void setPitchRatio (float ratio) override;
    void setFormantOffset (float semitones) override;
    void setSourcePeriod (float periodSamples) override;
    void setFrameSlot (int slot, int count) override;
    void setStreamPosition (std::uint64_t samples) override;
    void process (const float* input, float* output, int numSamples) override;
    int getLatencySamples() const override;
    const char* getName() const override { return "Vocoder"; }

private:
    sv_vocoder* handle = nullptr;
    std::int32_t frameSlot = 0;
    std::int32_t frameCount = 1;
    std::atomic<int> latencySamples { 0 };
};
