// The harmony processor's engine resolved on two threads at once: the audio
// thread (the host's offline flag, inside processBlock) and the parameter
// listener ("engine", "throat"). Once both stop and the message thread has
// run its pending report, the slot is the rule's for the final inputs and the
// host was told that slot's latency.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PluginProcessor.h"

namespace
{
int engineLatency (int slot)
{
    auto engine = createPitchShiftEngine ((ShiftEngineType) slot);
    engine->setFrameSlot (0, 5);
    engine->prepare (48000.0, 64);
    engine->setLowestHz (80.0f);
    return engine->getLatencySamples();
}
} // namespace

TEST (HarmonyEngineResolution, TwoThreadsLeaveTheRulesSlotAndLatency)
{
    juce::ScopedJuceInitialiser_GUI juce;
    HarmonyEngineProcessor p;
    p.parameterChanged ("voice1_interval", 4.0f); // every voice off: blocks are cheap
    p.parameterChanged ("voice2_interval", 4.0f);
    p.setRateAndBufferSizeDetails (48000.0, 64);
    p.prepareToPlay (48000.0, 64);
    for (int round = 0; round < 40; ++round)
    {
        std::atomic<bool> go { false };
        std::thread audio ([&] {
            while (! go.load()) {}
            juce::AudioBuffer<float> buffer (2, 64);
            juce::MidiBuffer midi;
            for (int i = 0; i < 30 + round % 7; ++i)
            {
                buffer.clear();
                p.setNonRealtime (i % 2 == 0);
                p.processBlock (buffer, midi);
            }
        });
        std::thread listener ([&] {
            while (! go.load()) {}
            for (int i = 0; i < 30 + round % 5; ++i)
            {
                p.parameterChanged ("engine", (float) ((i % 4 == 3) ? 3 : i % 3));
                p.parameterChanged ("throat", (i % 3 == 0) ? 0.5f : 0.0f);
            }
        });
        go = true;
        audio.join();
        listener.join();
        p.handleUpdateNowIfNeeded();

        const auto& choice = p.getEngineChoice();
        const int want = EngineChoice::slotFor (choice.engineChoice, choice.nonRealtime, choice.throatActive);
        ASSERT_EQ (choice.activeEngineSlot.load(), want) << "round " << round;
        ASSERT_EQ (p.getLatencySamples(), engineLatency (want)) << "round " << round;
    }
}

