#pragma once

#include <atomic>
#include <thread>

#include <juce_audio_processors/juce_audio_processors.h>

#include "PitchShifterVoice.h"

/** Which pitch-shifting engine the voices of a processor use, and the latency
    that choice reports to the host. Both processors own one and use it the
    same way.

    The rule: "Studio" (0) is the vocoder, "Signalsmith" (1) the Signalsmith
    engine, "Live (PSOLA)" (2) the PSOLA engine, and "Auto (Live / Studio)"
    (3, and any other value) the vocoder while the host renders offline or the
    formant shift is off centre (the PSOLA engine cannot shift formants), else
    PSOLA. The formant shift counts as off centre above 0.01 and as centred
    again at 0.005 or below, so that automation hovering near 0 does not flip
    engines.

    Threads: the inputs (engineChoice, nonRealtime, throatActive) are written
    by the parameter listener on any thread and by the audio thread
    (nonRealtime); resolve() may run on several threads at once. Every field is
    atomic; nothing locks or waits, so the audio thread may resolve too. */
class EngineChoice
{
public:
    std::atomic<int> engineChoice { 3 };        // "engine" choice index
    std::atomic<bool> nonRealtime { false };    // the host's offline flag as last seen
    std::atomic<bool> throatActive { false };   // "throat" off centre, with hysteresis
    std::atomic<int> activeEngineSlot { 3 };    // ShiftEngineType in use: 1, 2 or 3; the editors show it
    std::atomic<bool> latencyPending { false }; // a report waits for the message thread

    /** The slot the rule gives for these inputs: 1, 2 or 3. */
    static int slotFor (int choice, bool offline, bool throatOffCentre) noexcept;

    /** Moves throatActive by the hysteresis for a new "throat" value. */
    void setThroat (float throat) noexcept;

    /** Applies the rule to the current inputs. When the slot differs from
        activeEngineSlot, stores it there and in every voice's engine type and
        returns true; otherwise writes nothing and returns false. Overlapping
        calls on different threads end with the slot and voices the rule gives
        for the inputs that remain. */
    bool resolve (PitchShifterVoice* voices, int numVoices) noexcept;

    /** The same rule at preparation: always writes, reports nothing. */
    void applyAtPreparation (PitchShifterVoice* voices, int numVoices) noexcept;

    /** The latency the voice's current engine gives: the engine of its slot
        (the vocoder's when that slot is empty), 0 before the voice is
        prepared. All voices of a processor share one slot, so voice 0 speaks
        for all of them. */
    static int latencyOf (const PitchShifterVoice& voice) noexcept;

    /** Reports latencyOf (voice) with setLatencySamples: at once, or, when
        `defer` is set or the caller is the audio thread, through the
        processor's asynchronous updater (whose handleAsyncUpdate calls
        reportPending). Hosts do not expect latency changes from inside
        their audio callback. */
    void reportLatency (juce::AudioProcessor& processor, juce::AsyncUpdater& updater,
                        const PitchShifterVoice& voice, bool defer);

    /** For handleAsyncUpdate: reports the latency when a report waits. */
    void reportPending (juce::AudioProcessor& processor, const PitchShifterVoice& voice);

    /** For processBlock: stores the host's offline flag and returns whether
        it changed since the last block (the processor then resolves the
        engine on the audio thread, deferring the latency report). */
    bool offlineFlagChanged (bool offline) noexcept
    {
        if (offline == nonRealtime.load (std::memory_order_relaxed))
            return false;
        nonRealtime.store (offline, std::memory_order_relaxed);
        return true;
    }

    /** processBlock calls this first, so that reports made on the audio thread
        (hosts deliver automation there) can be recognised and deferred. */
    void noteAudioThread() noexcept { audioThread.store (std::this_thread::get_id(), std::memory_order_relaxed); }

private:
    std::atomic<std::thread::id> audioThread {};
};
