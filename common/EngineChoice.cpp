#include "EngineChoice.h"

#include <algorithm>
#include <cmath>

int EngineChoice::slotFor (int choice, bool offline, bool throatOffCentre) noexcept
{
    switch (choice)
    {
        case 0: return (int) ShiftEngineType::Vocoder;
        case 1: return (int) ShiftEngineType::Signalsmith;
        case 2: return (int) ShiftEngineType::Psola;
        default: break;
    }
    return (offline || throatOffCentre) ? (int) ShiftEngineType::Vocoder : (int) ShiftEngineType::Psola;
}

void EngineChoice::setThroat (float throat) noexcept
{
    const float a = std::abs (throat);
    const bool active = throatActive.load (std::memory_order_relaxed);
    throatActive.store (active ? a > 0.005f : a > 0.01f, std::memory_order_relaxed);
}

bool EngineChoice::resolve (PitchShifterVoice* voices, int numVoices) noexcept
{
    // Two threads may resolve at once (the listener after "engine" or
    // "throat", the audio thread after the offline flag). Whoever finishes
    // last has seen the slot, the voices and the rule agree, so the state
    // that remains is the rule's for the inputs that remain. Each pass either
    // returns or changes something another thread left stale, so this ends
    // unless the inputs keep changing.
    bool changed = false;
    for (;;)
    {
        const int want = slotFor (engineChoice.load (std::memory_order_relaxed),
                                  nonRealtime.load (std::memory_order_relaxed),
                                  throatActive.load (std::memory_order_relaxed));
        int have = activeEngineSlot.load (std::memory_order_acquire);
        if (have != want)
        {
            if (activeEngineSlot.compare_exchange_strong (have, want, std::memory_order_acq_rel))
                changed = true;
            continue;
        }
        if (! changed)
            return false; // nothing of ours to write; a thread that changed the slot writes the voices

        bool voicesAgree = true;
        for (int i = 0; i < numVoices; ++i)
            if (voices[i].engineType.exchange (have, std::memory_order_acq_rel) != have)
                voicesAgree = false;
        if (voicesAgree && activeEngineSlot.load (std::memory_order_acquire) == have)
            return true;
    }
}

void EngineChoice::applyAtPreparation (PitchShifterVoice* voices, int numVoices) noexcept
{
    const int slot = slotFor (engineChoice.load (std::memory_order_relaxed),
                              nonRealtime.load (std::memory_order_relaxed),
                              throatActive.load (std::memory_order_relaxed));
    activeEngineSlot.store (slot, std::memory_order_release);
    for (int i = 0; i < numVoices; ++i)
        voices[i].engineType.store (slot, std::memory_order_release);
}

int EngineChoice::latencyOf (const PitchShifterVoice& voice) noexcept
{
    if (! voice.prepared.load (std::memory_order_acquire))
        return 0;

    const int slot = std::clamp (voice.engineType.load (std::memory_order_relaxed), 0, 3);
    const PitchShiftEngine* engine = voice.engines[(size_t) slot].get();
    if (engine == nullptr)
        engine = voice.engines[(size_t) ShiftEngineType::Vocoder].get();
    return engine != nullptr ? engine->getLatencySamples() : 0;
}

void EngineChoice::reportLatency (juce::AudioProcessor& processor, juce::AsyncUpdater& updater,
                                  const PitchShifterVoice& voice, bool defer)
{
    if (defer || audioThread.load (std::memory_order_relaxed) == std::this_thread::get_id())
    {
        latencyPending.store (true, std::memory_order_release);
        updater.triggerAsyncUpdate();
        return;
    }
    // Another thread may switch engines while this report is on its way; a
    // report that was stale by the time it landed is made again, and if the
    // latency will not hold still, the message thread reports it last.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const int latency = latencyOf (voice);
        processor.setLatencySamples (latency);
        if (latencyOf (voice) == latency)
            return;
    }
    latencyPending.store (true, std::memory_order_release);
    updater.triggerAsyncUpdate();
}

void EngineChoice::reportPending (juce::AudioProcessor& processor, const PitchShifterVoice& voice)
{
    if (latencyPending.exchange (false, std::memory_order_acq_rel))
        processor.setLatencySamples (latencyOf (voice));
}
