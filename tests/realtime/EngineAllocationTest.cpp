// Every pitch-shift engine, and the voice that switches between them, runs on
// the audio thread: after prepare nothing they do may touch the heap, whatever
// the processors change between blocks (ratio, formant offset, period, range,
// engine choice) and whatever the block lengths.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "PitchShifterVoice.h"
#include "TestSignals.h"

namespace
{
// Settings that change from block to block the way a singing voice and a
// listener moving controls make them change.
struct BlockSettings
{
    float ratio, formant, period;
    bool newRange;
    float lowestHz;
};

// The tables cycle with periods 7, 5, 4, 9 and 23, so the same combination rarely repeats. Every
// ninth block gets period 0. Otherwise the period is rate / (180 + 20·(k % 4)); at 48000 Hz with k
// = 1 that is 48000 / 200 = 240 samples. A new range comes every 23rd block, stepping through 150,
// 80 and then 55 Hz.
BlockSettings settingsFor (int k, double rate)
{
    const float ratios[] = { 1.0f, 1.26f, 0.75f, 1.5f, 0.5f, 2.0f, 0.89f };
    const float formants[] = { 0.0f, 3.0f, -4.0f, 0.0f, 7.5f };
    const float lowest[] = { 150.0f, 80.0f, 55.0f };
    return { ratios[k % 7], formants[k % 5],
             k % 9 == 8 ? 0.0f : (float) (rate / (180.0 + 20.0 * (k % 4))),
             k % 23 == 22, lowest[(k / 23) % 3] };
}

// Lengths run from 1 sample up to 1500, the block size both prepares are given, and include odd
// lengths.
const int kCalls[] = { 512, 64, 1500, 511, 1, 333 };
} // namespace

TEST (EngineAllocation, EveryEngineProcessesWithoutAllocating)
{
    for (auto type : { ShiftEngineType::Psola, ShiftEngineType::Signalsmith, ShiftEngineType::Vocoder })
    {
        for (double rate : { 44100.0, 48000.0, 96000.0 })
        {
            // The engine is created before the scope opens, so its own allocation is not counted.
            auto engine = createPitchShiftEngine (type);
            SCOPED_TRACE (testing::Message() << engine->getName() << " at " << rate);
            const auto in = testsig::vowel (200.0, rate, (int) rate);
            std::vector<float> out (in.size());
            engine->setFrameSlot (1, 5);
            engine->prepare (rate, 1500);
            engine->setLowestHz (55.0f);

            // Counting starts only once the engine is prepared and its range is set.
            alloc_counter::Scope scope;
            size_t pos = 0;
            for (int k = 0; pos < in.size(); ++k)
            {
                const auto s = settingsFor (k, rate);
                if (s.newRange)
                    engine->setLowestHz (s.lowestHz);
                // Every fortieth block is preceded by a flush.
                if (k % 40 == 39)
                    engine->flush();
                engine->setPitchRatio (s.ratio);
                engine->setFormantOffset (s.formant);
                engine->setSourcePeriod (s.period);
                // The last block is cut short to the samples that remain.
                const int n = (int) std::min<size_t> ((size_t) kCalls[k % 6], in.size() - pos);
                engine->process (in.data() + pos, out.data() + pos, n);
                (void) engine->getLatencySamples();
                pos += (size_t) n;
            }
            EXPECT_EQ (scope.count(), 0u);
            // The output must carry real signal, so a zero count cannot come from doing nothing.
            EXPECT_GT (testsig::rms (out, (int) out.size() / 2), 0.01f);
        }
    }
}

TEST (EngineAllocation, VoiceSwitchingEnginesBetweenBlocksAllocatesNothing)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto in = testsig::vowel (220.0, rate, 2 * (int) rate);
        std::vector<float> out (in.size());
        PitchShifterVoice voice;
        voice.frameSlot = 3;
        voice.frameCount = 5;
        voice.setLowestHz (80.0f);
        voice.prepare (rate, 1500);

        alloc_counter::Scope scope;
        size_t pos = 0;
        for (int k = 0; pos < in.size(); ++k)
        {
            const auto s = settingsFor (k, rate);
            if (s.newRange)
                voice.setLowestHz (s.lowestHz);
            // Every 37th block is preceded by a flush. Its period differs from the engine-choice
            // cycle, so flushes land on different engines.
            if (k % 37 == 36)
                voice.flush();
            // Over each run of 13 blocks the choice is 2 for four blocks, 1 for four, 3 for four
            // and 0 for one (for example k = 12 gives 0). This switches the engine between blocks.
            voice.engineType = k % 13 < 4 ? 2 : k % 13 < 8 ? 1 : k % 13 < 12 ? 3 : 0;
            voice.targetRatio = s.ratio;
            // Glide alternates between none and 0.05 s from block to block.
            voice.glideSeconds = k % 2 == 0 ? 0.0f : 0.05f;
            voice.formantSemitones = s.formant;
            voice.sourcePeriod = s.period;
            const int n = (int) std::min<size_t> ((size_t) kCalls[k % 6], in.size() - pos);
            voice.processBlock (in.data() + pos, out.data() + pos, n);
            pos += (size_t) n;
        }
        EXPECT_EQ (scope.count(), 0u);
        EXPECT_GT (testsig::rms (out, (int) out.size() / 2), 0.01f);
    }
}
