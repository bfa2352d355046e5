#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "PitchShiftEngine.h"

/** One pitch-shifted mono voice. It holds one prepared engine of every kind
    (index = ShiftEngineType; slot 0 stays empty), renders each block through
    the engine that engineType names and switches from one block to the next
    without preparing anything: the newly chosen engine starts from silence (a
    hard cut; it is flushed unless it has not processed since its last flush),
    the one left keeps its state until its next use.
    The applied ratio glides toward targetRatio, clamped first to the 0.25 .. 4
    that the engines render, with a one-pole step per block.

    The processors write engineType, targetRatio, glideSeconds,
    formantSemitones and sourcePeriod before each block, frameSlot and
    frameCount before prepare, and reach the engines directly only to ask
    their latency: flushing goes through the voice, which knows which engines
    need it.

    Threads: processBlock, flush, flushOneEngine and rest run on the audio
    thread, prepare and reset while no block runs. engineType and setLowestHz
    may be written from the parameter listener's thread at any time; prepared
    is published last in prepare, so another thread that sees it set finds
    the engines complete. Whatever the interleaving of prepare and
    setLowestHz, every engine ends with the lowest frequency stored last. */
class PitchShifterVoice
{
public:
    PitchShifterVoice() = default;

    PitchShifterVoice (const PitchShifterVoice&) = delete;
    PitchShifterVoice& operator= (const PitchShifterVoice&) = delete;

    /** Creates the engines not made yet and prepares all of them (frame slot
        first, lowest frequency after); ratio 1, glide 0, formant 0. Allocates. */
    void prepare (double sampleRate, int maxBlock);

    /** Back to the state before the first prepare, for a processor that
        cannot run at the rate it was given: silence, a latency of 0, and
        nothing handed to the engines until the next prepare (which finds the
        engines made). While no block runs. */
    void unprepare() noexcept { prepared.store (false); }

    /** Flushes every engine and drops the glide (applied ratio 1); the wanted
        ratio and the engine choice stay. Nothing before prepare.

        An engine that has not processed since it was prepared or flushed is
        flushed already and is left alone: at high rates one flush costs a
        good share of a block (the buffers grow with the rate, and the
        Signalsmith stretcher runs a spectral step). */
    void flush();

    /** Flushes one engine that has processed audio since it was last prepared
        or flushed, if there is one, and says whether it did. A processor calls
        it while the voice rests, one engine per block, so that voices that all
        start singing at once do not all flush their engines in that block.
        The voice sounds exactly as if flush were called when it starts. */
    bool flushOneEngine();

    /** Prepares every engine again at the stored rate and block size, then
        flushes. Nothing before prepare. */
    void reset();

    /** The processor leaves this voice out for numSamples samples (a harmony
        voice at rest, the lead while it is not corrected): no engine runs,
        but the voice counts the samples with the ones it renders, so that an
        engine it starts again later takes its frame steps at its frame
        slot's place in the stream (setStreamPosition). */
    void rest (int numSamples) noexcept;

    /** Stored, and handed to every engine once the voice is prepared. Safe
        against a running processBlock and a prepare on another thread. */
    void setLowestHz (float hz);

    /** Silence before prepare. */
    void processBlock (const float* input, float* output, int numSamples);

    /** How much of the last sample processBlock wrote its engine shifted
        (PitchShiftEngine::getShiftedShare); 1 before the first block. Audio
        thread. */
    float shiftedShare() const noexcept;

    std::array<std::unique_ptr<PitchShiftEngine>, 4> engines;
    std::atomic<int> engineType { (int) ShiftEngineType::Vocoder };
    int activeType = -1;            // engineType of the previous block; -1 after prepare
    float targetRatio = 1.0f;
    float glideSeconds = 0.0f;
    float formantSemitones = 0.0f;
    float sourcePeriod = 0.0f;      // samples; 0 when the pitch is not reliable
    float currentRatio = 1.0f;      // the glided ratio the engine is given
    double sampleRate = 44100.0;
    int maxBlock = 256;
    std::atomic<float> lowestHz { 55.0f }; // sequentially consistent, with prepared
    std::atomic<bool> prepared { false };
    int frameSlot = 0;
    int frameCount = 1;

private:
    /** Hands lowestHz on to every engine until the value holds still, unless it
        is the one just handed on. */
    void keepLatestLowestHz (float handed);

    /** The engine slot that renders engine type `type`. */
    size_t slotOf (int type) const noexcept;

    // Per slot: the engine has processed audio since its last prepare or flush.
    std::array<bool, 4> engineUsed {};
    std::uint64_t streamSamples = 0; // rendered or rested since prepare
};
