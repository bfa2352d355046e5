#pragma once

#include <array>

/** The notes a chunk may be corrected to: one flag per pitch class (0 = C),
    whether a scale exists at all, and whether every pitch is simply taken to
    its nearest semitone ("Chromatic"). */
struct TargetScale
{
    std::array<bool, 12> pitchClasses {};
    bool valid = false;
    bool chromatic = false;

    /** The 12-bit mask of the pitch classes (bit k = pitch class k); 0 when
        there is no scale. */
    int mask() const noexcept;

    /** The scale the "mode" choice gives: 3 "Chromatic" all twelve notes;
        2 "Custom" the low 12 bits of customNotes (valid even when none is
        set); 1 "Scale Preset" rootNote and scaleType; 0 "MIDI Scale" (and
        anything else) the key tracker's scale when keyKnown, else none. */
    static TargetScale forMode (int mode, int rootNote, int scaleType, int customNotes,
                                const bool (&keyScale)[12], bool keyKnown) noexcept;
};

/** The tune processor's retune law: from the sung pitch of one chunk to the
    correction in cents that the chunk applies. It is a plain value type with
    no audio in it, so that its timing (retune speed, humanize, vibrato
    pass-through) can be checked chunk by chunk from a table.

    Per corrected chunk: the target note nearest the sung note within the
    scale (ties to the lower note; "Chromatic" rounds halves away from zero),
    the error toward it scaled by "flex_tune", eased over the first 300 ms of a
    sustained note by "humanize", smoothed with the retune time constant
    0.001 x 400^"retune_speed" s, and let through in proportion to how fast the
    pitch moves ("nat_vibrato": full pass-through from 600 cents per second).
    Per chunk without correction the applied correction relaxes toward 0 with
    an 80 ms time constant. Everything steps once per chunk with the chunk's
    duration dt, so the behaviour depends on the chunk length only through dt.

    Audio thread only (one instance per processor); no allocation. */
class CorrectionLaw
{
public:
    struct Settings
    {
        float retuneSpeed = 0.15f; // 0..1
        float flexTune = 1.0f;     // share of the error corrected
        float humanize = 0.0f;     // how far a held note's correction eases
        float natVibrato = 0.0f;   // share of fast movement let through
    };

    struct Step
    {
        float cents = 0.0f;       // correction applied in this chunk
        float ratio = 1.0f;       // 2^(cents / 1200), for the voice
        float inputNote = -1.0f;  // sung note as a MIDI note number; -1 = none
        float outputNote = -1.0f; // corrected note; -1 = none
    };

    /** One corrected chunk: hz > 0 is the sung pitch, dt >= 0 the chunk's
        duration in seconds, scale valid. */
    Step correct (float hz, float dt, const TargetScale& scale, const Settings& settings) noexcept;

    /** One chunk without a pitch or without a scale. */
    Step relax (float dt) noexcept;

    /** Starts afresh, as after preparation: no correction, no note, and no
        previous pitch to measure the vibrato speed against. */
    void reset() noexcept;

    /** The note a sung note (fractional MIDI note number) is corrected to. */
    static int targetNote (float note, const TargetScale& scale) noexcept;

    /** Retune time constant in seconds: 1 ms at 0, 20 ms at 0.5, 400 ms at 1. */
    static float timeConstant (float retuneSpeed) noexcept;

    float appliedCents = 0.0f;   // smoothed correction, before the vibrato pass-through
    float noteRefHz = 440.0f;    // pitch at which the current sustained note began
    int noteHeldChunks = 0;      // corrected chunks since then
    float previousCents = 0.0f;  // sung pitch of the last corrected chunk, cents from 440 Hz
    bool hasPreviousCents = false;
};
