#pragma once

#include <cstdint>
#include <memory>

/** Engine slot numbers. The value is also the index of the engine in a
    PitchShifterVoice and the active-engine value the processors publish. */
enum class ShiftEngineType : int
{
    None = 0,
    Signalsmith = 1,
    Psola = 2,
    Vocoder = 3
};

/** The widest pitch-ratio span any engine renders: two octaves either way.
    The voice keeps its glide inside it; each engine clamps to its own span. */
inline constexpr float kLowestPitchRatio = 0.25f;
inline constexpr float kHighestPitchRatio = 4.0f;

/** A mono pitch shifter. Every shifted voice holds one prepared engine of each
    kind and feeds only the one in use.

    Threads: everything runs on the audio thread (or while preparing, when no
    audio runs) except setLowestHz, which the parameter listener may call while
    process runs, and getLatencySamples, which any thread may call at any time,
    including while prepare runs. */
class PitchShiftEngine
{
public:
    virtual ~PitchShiftEngine() = default;

    /** Sizes the engine for the rate and the largest process() count and leaves
        it flushed. May allocate. */
    virtual void prepare (double sampleRate, int maxBlockSize) = 0;

    /** Clears the signal history; the settings stay. */
    virtual void flush() = 0;

    /** Output frequency over input frequency; each engine clamps to its range. */
    virtual void setPitchRatio (float ratio) = 0;

    /** Spectral-envelope shift in semitones (0 = none). */
    virtual void setFormantOffset (float semitones) = 0;

    /** Period of the sung note in samples; 0 or less means no reliable pitch. */
    virtual void setSourcePeriod (float periodSamples) { (void) periodSamples; }

    /** The lowest voice frequency to expect (55, 80 or 150 Hz). */
    virtual void setLowestHz (float hz) { (void) hz; }

    /** This engine renders voice `slot` of `count` running side by side; called
        before prepare. */
    virtual void setFrameSlot (int slot, int count) { (void) slot; (void) count; }

    /** Called on a flushed engine before it processes again: its next sample
        lies `samples` into the stream counted from the voice's preparation.
        An engine whose costly steps fall on a grid of frame slots (the
        vocoder) lays the grid from the stream's start, so that voices that
        start singing at different moments keep their steps in their slots. */
    virtual void setStreamPosition (std::uint64_t samples) { (void) samples; }

    /** Reads numSamples mono samples and writes exactly numSamples; input and
        output are different buffers. */
    virtual void process (const float* input, float* output, int numSamples) = 0;

    /** How much of the last sample process() wrote was shifted, 0 to 1. An
        engine that passes its input through unshifted while it has no sung
        period (the PSOLA engine, crossfading to its delayed input) says how
        far it has gone over to that dry path; the others shift everything.
        Audio thread. */
    virtual float getShiftedShare() const { return 1.0f; }

    /** Delay between input and output at the current settings; 0 before prepare.
        Safe to call from any thread at any time. */
    virtual int getLatencySamples() const = 0;

    virtual const char* getName() const = 0;
};

/** A new, unprepared engine of the given kind; null for ShiftEngineType::None. */
std::unique_ptr<PitchShiftEngine> createPitchShiftEngine (ShiftEngineType type);
