// The harmony processor's block runs on the host's audio thread: once
// prepared it must not touch the heap, whether the host hands it blocks of
// the prepared size or longer ones (split into chunks), with a busy MIDI
// stream, the sidechain on, every voice and effect running and parameters
// moving between blocks (engine switches, autotune turning on and off, freeze
// and key reset included).
#include <gtest/gtest.h>

#include <cstdint>

#include "AllocationCounter.h"
#include "HarmonyRig.h"

TEST (HarmonyAllocation, ProcessBlockNeverAllocates)
{
    constexpr double kRate = 48000.0;
    // Prepared for ordinary blocks, and for blocks longer than the longest
    // chunk (4096), which are then cut even when the host keeps to what it
    // announced, with a dense MIDI stream in every piece.
    struct Case
    {
        int prepared, longBlock, eventsPerBlock;
    };
    const Case cases[] = { { 256, 1024, 48 }, { 16384, 20000, 1000 } };
    for (const auto& c : cases)
        for (int engine : { 2, 0, 1 })
        {
            SCOPED_TRACE (testing::Message() << "engine choice " << engine << ", prepared for " << c.prepared);
            rig::Rig r (kRate, c.prepared, 2, 2);
            r.set ("engine", (float) engine);
            r.set ("voice3_interval", 1.0f);
            r.set ("voice4_interval", 3.0f);
            r.set ("autotune_on", 1.0f);
            r.set ("detune", 0.5f);
            r.set ("humanize", 0.5f);
            r.set ("harmony_reverb", 0.4f);
            r.set ("harmony_width", 1.5f);
            r.set ("key_source", 2.0f);
            r.prepare();

            const double noteSeconds = c.prepared > 4096 ? 1.0 : 0.25;
            const auto voice = rig::sungNotes ({ 57, 60, 64, 62 }, noteSeconds, kRate);
            const auto keys = rig::sungNotes ({ 45, 48 }, 2.0 * noteSeconds, kRate);
            juce::AudioBuffer<float> buffer (4, c.longBlock);
            juce::MidiBuffer midi;
            midi.ensureSize ((size_t) c.eventsPerBlock * 16 + 64);

            size_t allocations = 0;
            size_t at = 0;
            for (int k = 0; at + (size_t) c.longBlock <= voice.size(); ++k)
            {
                const int n = (k % 3 == 2) ? c.longBlock : c.prepared;
                buffer.setSize (4, n, false, false, true);
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, voice.data() + at, n);
                for (int ch = 2; ch < 4; ++ch)
                    buffer.copyFrom (ch, 0, keys.data() + at, n);
                midi.clear();
                for (int e = 0; e < c.eventsPerBlock; ++e) // notes on and off all through the block, chunk edges included
                {
                    const int pos = (int) (((int64_t) e * (n - 1)) / (c.eventsPerBlock - 1));
                    const int note = 48 + (e * 5 + k) % 24;
                    midi.addEvent (e % 2 ? juce::MidiMessage::noteOff (1 + e % 16, note)
                                         : juce::MidiMessage::noteOn (1 + e % 16, note, (juce::uint8) 80), pos);
                }
                if (k % 10 == 9)
                    midi.addEvent (juce::MidiMessage::allNotesOff (1), n - 1);

                alloc_counter::Scope scope;
                r.processor.processBlock (buffer, midi);
                allocations += scope.count();
                at += (size_t) n;

                // Parameters move between blocks, as a host or the editor moves
                // them: caches, and the ones that make the audio thread flush or
                // switch engines, restart the corrected lead, freeze the targets
                // or reset the key.
                r.processor.parameterChanged ("mix", 0.3f + 0.1f * (float) (k % 5));
                r.processor.parameterChanged ("voice1_interval", (float) (k % 5));
                r.processor.parameterChanged ("mode", (float) (k % 4));
                if (k % 12 == 6)
                    r.processor.parameterChanged ("autotune_on", (float) ((k / 12) % 2));
                if (k % 16 == 8)
                    r.processor.parameterChanged ("freeze_pitch", (float) ((k / 16) % 2));
                if (k % 20 == 10)
                    r.processor.parameterChanged ("key_reset", 1.0f);
                if (k % 25 == 12)
                    r.processor.parameterChanged ("engine", (float) ((engine + 1 + k / 25) % 4));
                if (k % 30 == 15)
                    r.processor.parameterChanged ("voice_range", (float) ((k / 30) % 3));
            }
            EXPECT_EQ (allocations, 0u);
        }
}
