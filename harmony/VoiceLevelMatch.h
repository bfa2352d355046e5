#pragma once

/** Keeps a harmony voice at the level of the lead it is shifted from. The
    three engines lose different amounts when they shift a voice far (each
    keeps the formants its own way), so without this a change of engine, or
    "Auto" bouncing through Studio what it monitored through Live, would move
    the voice against the lead by several dB.

    Two slow mean-square followers, one on the lead as the dry delay line
    gives it (delayed like the engines, so both see a note begin at the same
    moment) and one on the voice's engine output before its fade, level and
    pan. The gain is the square root of their ratio, moved smoothly from
    chunk to chunk and limited to 9.5 dB either way, a reach that widens to
    20 dB as the lead stands clearly above the quietest lead learned from
    (from -40 dBFS on). The followers learn only from chunks in which the
    lead is audible, the voice sings and its engine has run for twice its
    latency since it last started from silence (a flush, a change of engine
    or of latency), so that all it gives comes from what it was given.
    Otherwise followers and gain hold: a rest, silence with noise in it and
    an engine filling up change nothing.

    Audio thread only; nothing allocates. */
class VoiceLevelMatch
{
public:
    /** Empty followers and a gain of 1. */
    void reset() noexcept;

    /** The voice's engine starts from silence now. */
    void restart() noexcept;

    /** Follows one chunk of n samples: `lead` is the delayed lead, `voice`
        the engine's output for the same samples, `latency` the engine's
        latency, `singing` whether the voice sings in this chunk. Returns the
        gain for the end of the chunk; gain() before the call is the one for
        its start. */
    float follow (const float* lead, const float* voice, int n, double sampleRate, int latency, bool singing) noexcept;

    float gain() const noexcept { return gainNow; }

private:
    float leadPower = 0.0f, voicePower = 0.0f; // followed mean squares
    float learnedSeconds = 0.0f;               // audio learned from, up to the followers' time constant
    float gainNow = 1.0f;
    long long sinceStart = 0;                  // samples the engine has run since it started from silence
    int lastLatency = 0;                       // the engine's latency in the last chunk
};
