// The pitch corrector's block step runs in the audio device's callback: once
// prepared, no block may touch the heap, whatever its length (shorter or
// longer than prepared, so also when it is cut into pieces), its MIDI, and
// the settings the listener changes between blocks (engine, throat, range,
// mode, key reset).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "AllocationCounter.h"
#include "TestSignals.h"
#include "TunerProcessor.h"

namespace
{
void set (TunerProcessor& p, const char* id, float plain)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}
} // namespace

TEST (TunerAllocation, BlocksAllocateNothing)
{
    // Prepared for ordinary blocks, and for blocks longer than the longest
    // chunk (4096), which are then cut even when the host keeps to what it
    // announced, with a dense MIDI stream in every piece.
    struct Case
    {
        int prepared;
        std::vector<int> lengths;
        int eventsPerBlock;
    };
    const Case cases[] = {
        { 512, { 512, 64, 1500, 511, 1, 333, 2048, 0 }, 48 },
        { 16384, { 16384, 4096, 4097, 1, 20000, 0 }, 1000 },
    };
    for (const auto& c : cases)
        for (int inputs : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << inputs << " inputs, prepared for " << c.prepared);
            TunerProcessor processor;
            auto layout = processor.getBusesLayout();
            layout.inputBuses.getReference (0) = inputs == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            ASSERT_TRUE (processor.setBusesLayout (layout));
            processor.setRateAndBufferSizeDetails (48000.0, c.prepared);
            processor.prepareToPlay (48000.0, c.prepared);

            const int longest = *std::max_element (c.lengths.begin(), c.lengths.end());
            const auto in = testsig::vowel (210.0, 48000.0, 4 * 48000);
            juce::AudioBuffer<float> buffer (2, longest);
            juce::MidiBuffer midi;
            midi.ensureSize ((size_t) c.eventsPerBlock * 16 + 64);
            size_t allocations = 0;
            size_t pos = 0;
            for (int k = 0; pos + (size_t) longest < in.size(); ++k)
            {
                // The listener's changes, as the editor or a host makes them between blocks.
                if (k % 40 == 10) set (processor, "engine", (float) (k / 40 % 4));
                if (k % 40 == 20) set (processor, "throat", k % 80 == 20 ? 0.3f : 0.0f);
                if (k % 40 == 30) set (processor, "voice_range", (float) (k / 40 % 3));
                if (k % 50 == 25) set (processor, "mode", (float) (k / 50 % 4));
                if (k % 60 == 59) set (processor, "nat_vibrato", 0.5f);
                if (k % 70 == 35) processor.parameterChanged ("key_reset", 1.0f);

                const int n = c.lengths[(size_t) k % c.lengths.size()];
                buffer.setSize (2, n, false, false, true);
                for (int ch = 0; ch < inputs; ++ch)
                    buffer.copyFrom (ch, 0, in.data() + pos, n);
                midi.clear();
                // A busy stream: notes on and off all through the block, the
                // edges of the pieces a long block is cut into included, and now
                // and then every note released by a controller.
                for (int e = 0; n > 0 && e < c.eventsPerBlock; ++e)
                {
                    const int at = (int) (((int64_t) e * (n - 1)) / (c.eventsPerBlock - 1));
                    const int note = 48 + (e * 5 + k) % 24;
                    midi.addEvent (e % 2 ? juce::MidiMessage::noteOff (1 + e % 16, note)
                                         : juce::MidiMessage::noteOn (1 + e % 16, note, (juce::uint8) 80), at);
                }
                if (k % 10 == 9 && n > 0)
                    midi.addEvent (juce::MidiMessage::allNotesOff (1), n - 1);

                alloc_counter::Scope scope;
                processor.processBlock (buffer, midi);
                allocations += scope.count();
                pos += (size_t) n;
            }
            EXPECT_EQ (allocations, 0u);
            EXPECT_GT (processor.pitchHz.load(), 0.0f);
        }
}
