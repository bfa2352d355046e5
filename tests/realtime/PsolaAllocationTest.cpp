// The live engine runs on the audio thread: once prepared, nothing it does may
// touch the heap, including calls longer than the prepared block, voicing
// changes and the flush that a new lowest frequency asks for (the rings are
// sized for 55 Hz at prepare).
#include <gtest/gtest.h>

#include <vector>

#include "AllocationCounter.h"
#include "PsolaEngine.h"
#include "TestSignals.h"

TEST (PsolaAllocation, ProcessingAndRangeChangesAllocateNothing)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto voice = testsig::vowel (196.0, rate, (int) rate);
        std::vector<float> out (voice.size());
        PsolaEngine e;
        e.prepare (rate, 512);

        alloc_counter::Scope scope;
        const int calls[] = { 512, 64, 1500, 511 };
        const float lowest[] = { 150.0f, 80.0f, 55.0f };
        size_t pos = 0;
        for (int k = 0; pos < voice.size(); ++k)
        {
            if (k % 30 == 29)
                e.setLowestHz (lowest[(k / 30) % 3]);
            e.setPitchRatio (k % 7 == 0 ? 0.7f : 1.4f);
            e.setFormantOffset (3.0f);
            e.setSourcePeriod (k % 11 == 10 ? 0.0f : (float) (rate / 196.0));
            const int n = (int) std::min<size_t> ((size_t) calls[k % 4], voice.size() - pos);
            e.process (voice.data() + pos, out.data() + pos, n);
            pos += (size_t) n;
            (void) e.getLatencySamples();
        }
        e.flush();
        EXPECT_EQ (scope.count(), 0u);
        EXPECT_GT (testsig::rms (out), 0.01f);
    }
}
