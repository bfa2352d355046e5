#pragma once

#include <atomic>

#include "PitchShiftEngine.h"
#include "SignalsmithStretch.h"

/** Pitch and formant shifting on one Signalsmith Stretch stretcher, one channel,
    as many samples out as in. The sound and the delay are the library's at a
    30 ms block and a 7.5 ms interval; this class only decides those sizes, keeps
    the settings within what the library handles, hands them over when they
    change, and renders silence until it is prepared.

    A spectral step's work grows faster than the rate, while a host block of a
    given length lasts ever less: at 192 kHz one step took over half a
    256-sample block. Above 100 kHz the library therefore spreads each step
    over the interval that follows it, which delays the output by one interval
    more (7.5 ms); at 96 kHz and below nothing changes.

    Settings are clamped to the spans the other engines work in: ratios to
    0.25 .. 4, formant offsets to two octaves either way, and a sung period
    counts only between 8 samples and the period of a 55 Hz voice. Outside
    these the library falls silent (ratio 0 or 1e6, an offset of 1e30) or
    grows 30 to 45 dB louder than its input (a period claiming a voice below
    about 14 Hz).

    The library computes a whole spectral step every interval, so five
    stretchers started together would all compute in the same host block. The
    frame slot moves this engine's steps: after every reset the stretcher is
    run through slot x interval / count samples of silence whose output is
    dropped. The library's delay is fixed, so the real input still comes out
    exactly getLatencySamples() later; slot 0 (of any count) is the library
    untouched. The stagger holds while sound goes through: after two blocks
    (60 ms) of digital silence (a microphone's noise is far louder) the library
    idles, and it starts its steps afresh with the first call that carries
    sound; only the next flush staggers it again.

    getLatencySamples never touches the library: prepare reconfigures it, and
    the latency may be asked from another thread at any time, so prepare
    publishes the figure in an atomic. */
class SignalsmithEngine final : public PitchShiftEngine
{
public:
    SignalsmithEngine() = default;

    /** Configures the stretcher for the rate (block and interval below) and
        clears it. The formant offset set so far is kept; the ratio returns to 1
        and the sung period is forgotten. Allocates. */
    void prepare (double sampleRate, int maxBlockSize) override;

    /** Clears the stretcher's signal history and forgets the sung period;
        ratio and formant offset stay. Runs the frame slot's silence through
        the stretcher (less than one interval, one spectral step). */
    void flush() override;

    /** Takes effect with the next prepare. */
    void setFrameSlot (int slot, int count) override;

    /** Clamped to 0.25 .. 4; a ratio that is not a finite number counts as 1. */
    void setPitchRatio (float ratio) override;

    /** The spectral envelope moves by 2^(semitones / 12) with the library's pitch
        compensation; clamped to -24 .. 24 semitones. An offset that is not a
        finite number counts as 0. */
    void setFormantOffset (float semitones) override;

    /** The sung period tells the library's formant analysis where the voice's
        harmonics are. Left to find the pitch itself, at a 30 ms block it loses
        some ordinary vowels and renders them several semitones off, several dB
        down. A period outside 8 samples .. the 55 Hz period (or no number)
        counts as no pitch: the last one stays. */
    void setSourcePeriod (float periodSamples) override;

    void process (const float* input, float* output, int numSamples) override;

    int getLatencySamples() const override;
    const char* getName() const override { return "Signalsmith"; }

    /** Block and interval lengths in samples used at a given rate. */
    static int blockSamplesFor (double sampleRate);
    static int intervalSamplesFor (double sampleRate);
    /** Whether the library spreads each spectral step over an interval at a given rate. */
    static bool splitsComputationAt (double sampleRate);

    /** Samples of silence that move frame slot `slot` of `count` along:
        slot x interval / count, normalised as the vocoder does it (a count
        below 1 counts as 1, a slot below 0 as 0, the slot wraps around the
        count). */
    static int slotSilenceFor (double sampleRate, int slot, int count);

    static constexpr float kMaxFormantSemitones = 24.0f;

private:
    /** reset, then the slot's silence. */
    void restartStretcher();

    SignalsmithStretch stretcher;
    std::atomic<bool> prepared { false };
    std::atomic<int> latencySamples { 0 };

    float pitchRatio = 1.0f;
    float formantSemitones = 0.0f;
    // What the library was last given. The sentinels force a hand-over with the
    // first block after construction and after every prepare.
    float appliedFormant = 1.0e9f;
    float appliedRatio = -1.0f;
    float formantBase = 0.0f;         // 1 / period of the last known period, 0 = none
    float appliedFormantBase = -1.0f;
    float longestPeriod = 0.0f;       // samples of a 55 Hz voice at the prepared rate
    int frameSlot = 0;                // as given; see slotSilenceFor
    int frameCount = 1;
    int slotSilence = 0;              // samples, set by prepare
};
