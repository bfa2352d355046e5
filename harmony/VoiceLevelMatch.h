#pragma once

/** Keeps a harmony voice at the level of the lead it is shifted from. The
    three engines lose different amounts when they shift a voice far (each
    keeps the formants its own way), so without this a change of engine, or
    "Auto" bouncing through Studio what it monitored through Live, would move
    the voice against the lead by several dB.

    What an engine loses on a sung note and on what is not sung differs: far
    up, the spectral engines lose 10 dB and more on a vowel whose partials
    leave their formants, but 2 to 5 dB on a breath, room tone or a
    consonant, which the live engine passes through unshifted and loses
    nothing on. So the match keeps two gains, one for the sung lead shifted
    and one for the rest, and applies them in the shares the caller reports:
    the matched gain for sung notes raised to the sung share, times the one
    for the rest raised to what remains. A breath therefore never comes out
    10 dB louder than the lead's because the engine loses 10 dB on a vowel.

    Each gain comes from two slow mean-square followers, one on the lead as
    the dry delay line gives it (delayed like the engines, so both see a note
    begin at the same moment) and one on the voice's engine output before
    its fade, level and pan: the square root of their ratio, moved smoothly
    from chunk to chunk and limited to 9.5 dB either way, a reach that widens
    to 20 dB as the lead stands clearly above the quietest lead learned from
    (from -40 dBFS on). Each learns only from chunks that are wholly its own
    (all sung, or all not, for 30 ms already), in which the lead is audible (above -60 dBFS),
    the voice sings and its engine has run for twice its latency since it
    last started from silence (a flush, a change of engine or of latency),
    so that all it gives comes from what it was given. Otherwise followers
    and gains hold: a rest, silence with hiss in it, a moment between a
    consonant and a vowel and an engine filling up change nothing.

    Audio thread only; nothing allocates. */
class VoiceLevelMatch
{
public:
    /** Empty followers and gains of 1. */
    void reset() noexcept;

    /** The voice's engine starts from silence now. */
    void restart() noexcept;

    /** Follows one chunk of n samples: `lead` is the delayed lead, `voice`
        the engine's output for the same samples, `latency` the engine's
        latency, `singing` whether the voice sings in this chunk, `sung` the
        share (0 to 1) of the engine's output at the end of the chunk that
        is the sung lead shifted. Returns the gain to apply at the end of the
        chunk; gain() before the call is the one for its start. */
    float follow (const float* lead, const float* voice, int n, double sampleRate, int latency, bool singing,
                  float sung) noexcept;

    /** The gain applied at the end of the last chunk. */
    float gain() const noexcept { return applied; }

private:
    /** One gain and the followers it comes from. */
    struct Match
    {
        float leadPower = 0.0f, voicePower = 0.0f; // followed mean squares
        float learnedSeconds = 0.0f;               // audio learned from, up to the followers' time constant
        float gain = 1.0f;

        void learn (float leadSquare, float voiceSquare, float dt) noexcept;
    };

    Match sungNotes, unsung;
    float applied = 1.0f;
    int lastWhole = -1;        // 1 sung, 0 not, -1 between, at the end of the last chunk
    long long wholeSamples = 0; // samples since it last changed
    long long sinceStart = 0;  // samples the engine has run since it started from silence
    int lastLatency = 0;       // the engine's latency in the last chunk
};
