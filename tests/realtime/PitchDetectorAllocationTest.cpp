// The pitch detector runs on the audio thread: once prepared, no chunk may
// touch the heap, including chunks where the voice range changes (the buffers
// and transforms are sized for the longest period of any range).
#include <gtest/gtest.h>

#include <vector>

#include "AllocationCounter.h"
#include "PitchDetector.h"
#include "TestSignals.h"

TEST (PitchDetectorAllocation, ChunksAndRangeChangesAllocateNothing)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        const auto voice = testsig::vowel (196.0, rate, (int) rate);
        const std::vector<float> silence ((size_t) rate / 2, 0.0f);
        PitchDetector d; // prepared on Mid, then moved to the widest range and back
        d.prepare (rate);

        alloc_counter::Scope scope;
        const int chunks[] = { 64, 128, 511, 1024 };
        int detectedAt = 0;
        size_t pos = 0;
        for (int k = 0; pos < voice.size(); ++k)
        {
            if (k % 40 == 20)
                d.voiceRange = (k / 40) % 3;
            const int n = (int) std::min<size_t> ((size_t) chunks[k % 4], voice.size() - pos);
            d.process (voice.data() + pos, n);
            pos += (size_t) n;
            if (d.getFrequency() > 0.0f)
                ++detectedAt;
        }
        d.process (silence.data(), (int) silence.size());
        EXPECT_EQ (scope.count(), 0u);
        EXPECT_GT (detectedAt, 0);
    }
}
