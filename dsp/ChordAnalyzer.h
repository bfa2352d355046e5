#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "PitchClass.h"

/** Key tracker shared by both processors.

    Keeps the set of held MIDI notes, a decaying pitch-class histogram fed by
    MIDI note-ons (and, in the harmony plug-in, by the sidechain chroma), and
    the musical key whose major or natural-minor profile correlates best with
    that histogram. The key moves slowly on purpose: a first key locks only
    after a short run of evidence, and a challenger replaces the current key
    only after leading it by a margin for a while, and never sooner than a
    minimum time after the last change. "Stability" scales all of those times
    and the margin together.

    Everything runs on the audio thread except the writes of `stability` and
    `holdKey` (parameter listener, any thread) and the editor's reads of
    `packedKey`, `hasKey`, `redetecting` and `holdKey`; those five are relaxed
    atomics. All state is fixed-size: nothing allocates after construction. */
class ChordAnalyzer
{
public:
    static constexpr float kDefaultStability = 0.6f;

    static const float kMajorProfile[12];
    static const float kMinorProfile[12];

    double sampleRate = 44100.0;
    float decayBase = 0.0f;           // per-sample decay factor of the histogram
    int minChangeSamples = 0;         // shortest time between two key changes
    int samplesSinceChange = 0;
    std::atomic<float> stability { kDefaultStability }; // "key_stability", 0..1
    std::atomic<bool> holdKey { false };                // "key_hold"
    float midiWeight = 1.0f;          // histogram weight of one note-on
    float stabilityApplied = -1.0f;   // stability the constants below belong to; -1 = none yet
    int confirmSamples = 0;           // how long a challenger must lead
    float switchMargin = 0.0f;        // correlation lead a challenger needs
    int voteCount = 3;                // out-of-key held pitch classes that quicken confirmation
    int redetectCountdown = 0;
    std::atomic<bool> redetecting { false };
    int firstKeyDelay = 0;            // evidence time before a first lock
    int firstKeyCountdown = -1;       // -1 = idle
    int candidateRoot = -1;           // -1 = no challenger
    bool candidateMajor = true;
    int candidateSamples = 0;
    bool heldNotes[128] = {};
    int heldCount = 0;
    float histogram[12] = {};         // index 0 = C
    int keyRoot = 0;
    bool keyMajor = true;
    std::atomic<int> packedKey { 0x100 }; // keyRoot | 0x100 when major
    std::atomic<bool> hasKey { false };
    bool keyScale[12] = {};

    /** Starts afresh at a new rate: no key (C major published), no held
        notes, empty histogram. Keeps stability, hold, MIDI weight. */
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        stabilityApplied = -1.0f;
        applyStability (stability.load (std::memory_order_relaxed));
        candidateRoot = -1;
        candidateSamples = 0;
        for (auto& held : heldNotes)
            held = false;
        heldCount = 0;
        for (auto& h : histogram)
            h = 0.0f;
        keyRoot = 0;
        keyMajor = true;
        packedKey.store (0x100, std::memory_order_relaxed);
        hasKey.store (false, std::memory_order_relaxed);
        for (auto& s : keyScale)
            s = false;
        samplesSinceChange = minChangeSamples;
        firstKeyCountdown = -1;
        redetectCountdown = 0;
        redetecting.store (false, std::memory_order_relaxed);
    }

    /** Forgets the evidence and detects anew. The previous key stays
        published (and its scale usable) while `redetecting` is set. */
    void resetKey() noexcept
    {
        for (auto& h : histogram)
            h = 0.0f;
        samplesSinceChange = minChangeSamples;
        candidateSamples = 0;
        firstKeyCountdown = -1;
        candidateRoot = -1;
        redetectCountdown = hasKey.load (std::memory_order_relaxed) ? (int) (2.0 * sampleRate) : 0;
        redetecting.store (redetectCountdown > 0, std::memory_order_relaxed);
        hasKey.store (false, std::memory_order_relaxed);
    }

    void noteOn (int note) noexcept
    {
        if (note >= 0 && note < 128 && ! heldNotes[note])
        {
            heldNotes[note] = true;
            ++heldCount;
        }
        // A repeated note-on of a held note is fresh evidence, so it always counts.
        histogram[pitchClassOf (note)] += midiWeight;
    }

    void noteOff (int note) noexcept
    {
        if (note >= 0 && note < 128 && heldNotes[note])
        {
            heldNotes[note] = false;
            --heldCount;
        }
    }

    void allNotesOff() noexcept
    {
        for (auto& held : heldNotes)
            held = false;
        heldCount = 0;
    }

    /** Adds weight x chroma to the histogram. A frame or weight that is not
        finite is refused whole: one NaN or infinity would stay in the
        histogram, through every decay, until the next reset. */
    void addChroma (const float chroma[12], float weight) noexcept
    {
        if (! std::isfinite (weight))
            return;
        for (int i = 0; i < 12; ++i)
            if (! std::isfinite (chroma[i]))
                return;
        for (int i = 0; i < 12; ++i)
            histogram[i] += weight * chroma[i];
    }

    /** One MIDI event as raw bytes, any channel: note-on (velocity 0 = off),
        note-off, and controllers 120/123 releasing every held note. Anything
        else, including pitch bend and the sustain pedal, is ignored, and so is
        a message whose data bytes are not data (0x80 and above): it is
        corrupt, and its "note" could be any number up to 255. */
    void handleMidiMessage (const uint8_t* bytes, int size) noexcept
    {
        if (bytes == nullptr || size < 3)
            return;

        const int status = bytes[0] & 0xF0;
        const int d1 = bytes[1];
        const int d2 = bytes[2];
        if (d1 >= 0x80 || d2 >= 0x80)
            return;

        if (status == 0x90 && d2 != 0)
            noteOn (d1);
        else if (status == 0x80 || status == 0x90)
            noteOff (d1);
        else if (status == 0xB0 && (d1 == 123 || d1 == 120))
            allNotesOff();
    }

    /** The per-chunk step: constants, decay, timers, then first lock or
        challenger hysteresis. n is the chunk's length in samples; a negative
        n counts as 0. */
    void update (int n) noexcept;

    /** Correlation of two 12-value vectors; 0 when either is flat. */
    float pearson (const float* a, const float* b) const noexcept;

private:
    struct KeyGuess
    {
        int root;
        bool major;
        float correlation;
    };

    KeyGuess detectKey() const noexcept;
    float correlationWith (int root, bool major) const noexcept;
    void setKey (int root, bool major) noexcept;
    int outOfKeyHeldPitchClasses() const noexcept;

    /** Clamps a stability value and recomputes the derived constants when it
        differs from the applied one. Not-a-number is ignored: the last applied
        value stays (the default when none has been applied yet), so a bad
        automation value never turns into NaN constants or undefined casts. */
    void applyStability (float requested) noexcept;
};
