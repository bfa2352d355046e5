// Engine choice resolved on two threads at once: the audio thread (the host's
// offline flag) and the parameter listener ("engine").
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "EngineChoice.h"

TEST (EngineChoice, OverlappingResolutionsEndAtTheRulesSlot)
{
    // One thread flips the offline flag, another the choice, each resolving
    // after every change. Whatever the interleaving, once both have stopped
    // the slot and every voice agree with the rule for the final inputs.
    std::array<PitchShifterVoice, 5> voices;
    for (int round = 0; round < 200; ++round)
    {
        EngineChoice choice;
        choice.applyAtPreparation (voices.data(), 5);
        std::atomic<bool> go { false };

        std::thread audio ([&] {
            while (! go.load()) {}
            for (int i = 0; i < 50 + round % 7; ++i)
            {
                choice.nonRealtime = (i % 2) == 0;
                choice.resolve (voices.data(), 5);
            }
        });
        std::thread listener ([&] {
            while (! go.load()) {}
            for (int i = 0; i < 50 + round % 5; ++i)
            {
                choice.engineChoice = (i % 4 == 3) ? 3 : i % 3;
                choice.resolve (voices.data(), 5);
            }
        });
        go = true;
        audio.join();
        listener.join();

        const int want = EngineChoice::slotFor (choice.engineChoice, choice.nonRealtime, choice.throatActive);
        ASSERT_EQ (choice.activeEngineSlot.load(), want) << "round " << round;
        for (auto& v : voices)
            ASSERT_EQ (v.engineType.load(), want) << "round " << round;
    }
}
