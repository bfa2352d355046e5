// The engine-choice rule both processors share: the slot each choice gives,
// the hysteresis of the formant shift, and the latency it reports. (Two
// threads resolving at once: tests/threads.)
#include <gtest/gtest.h>

#include <array>

#include "EngineChoice.h"

namespace
{
constexpr int kVocoder = (int) ShiftEngineType::Vocoder;
constexpr int kPsola = (int) ShiftEngineType::Psola;
constexpr int kSignalsmith = (int) ShiftEngineType::Signalsmith;
} // namespace

TEST (EngineChoice, SlotForEveryChoice)
{
    struct Case
    {
        int choice;
        bool offline, throat;
        int slot;
    };
    const Case table[] = {
        { 0, false, false, kVocoder },     { 0, true, true, kVocoder },
        { 1, false, false, kSignalsmith }, { 1, true, true, kSignalsmith },
        { 2, false, false, kPsola },       { 2, true, true, kPsola },
        { 3, false, false, kPsola },       { 3, true, false, kVocoder },
        { 3, false, true, kVocoder },      { 3, true, true, kVocoder },
        { 4, false, false, kPsola },       { -1, false, false, kPsola }, // out of range counts as Auto
        { 99, true, false, kVocoder },
    };
    for (const auto& c : table)
        EXPECT_EQ (EngineChoice::slotFor (c.choice, c.offline, c.throat), c.slot)
            << "choice " << c.choice << " offline " << c.offline << " throat " << c.throat;
}

TEST (EngineChoice, ThroatHysteresis)
{
    EngineChoice choice;
    const std::pair<float, bool> steps[] = {
        { 0.0f, false }, { 0.01f, false }, { 0.011f, true }, { 0.008f, true }, { 0.0051f, true },
        { 0.005f, false }, { 0.008f, false }, { -0.02f, true }, { -0.004f, false }, { 1.0f, true }, { 0.0f, false },
    };
    for (const auto& [throat, active] : steps)
    {
        choice.setThroat (throat);
        EXPECT_EQ (choice.throatActive.load(), active) << "throat " << throat;
    }
}

TEST (EngineChoice, ResolveWritesOnlyOnChange)
{
    std::array<PitchShifterVoice, 3> voices;
    EngineChoice choice;
    choice.applyAtPreparation (voices.data(), 3); // Auto, live, centred
    EXPECT_EQ (choice.activeEngineSlot.load(), kPsola);
    for (auto& v : voices)
        EXPECT_EQ (v.engineType.load(), kPsola);

    EXPECT_FALSE (choice.resolve (voices.data(), 3));

    choice.nonRealtime = true;
    EXPECT_TRUE (choice.resolve (voices.data(), 3));
    EXPECT_EQ (choice.activeEngineSlot.load(), kVocoder);
    for (auto& v : voices)
        EXPECT_EQ (v.engineType.load(), kVocoder);

    // "Studio" during an offline render resolves to the slot already in use.
    choice.engineChoice = 0;
    voices[1].engineType = kSignalsmith; // would be rewritten by any write
    EXPECT_FALSE (choice.resolve (voices.data(), 3));
    EXPECT_EQ (voices[1].engineType.load(), kSignalsmith);
}

TEST (EngineChoice, LatencyIsTheActiveEnginesAndZeroBeforePreparation)
{
    PitchShifterVoice voice;
    EXPECT_EQ (EngineChoice::latencyOf (voice), 0);

    voice.prepare (48000.0, 512);
    for (int slot : { kSignalsmith, kPsola, kVocoder })
    {
        voice.engineType = slot;
        EXPECT_EQ (EngineChoice::latencyOf (voice), voice.engines[(size_t) slot]->getLatencySamples());
        EXPECT_GT (EngineChoice::latencyOf (voice), 0);
    }
    voice.engineType = 0; // the empty slot speaks as the vocoder, which the voice then runs
    EXPECT_EQ (EngineChoice::latencyOf (voice), voice.engines[(size_t) kVocoder]->getLatencySamples());
}
