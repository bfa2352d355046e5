// The key tracker and the chroma analyser run on the audio thread: once
// prepared, nothing they do per chunk may touch the heap.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "AllocationCounter.h"
#include "ChordAnalyzer.h"
#include "ChromaAnalyzer.h"
#include "TestSignals.h"

TEST (AnalyserAllocation, KeyTrackerChunksAllocateNothing)
{
    ChordAnalyzer a;
    a.prepare (48000.0);

    // Opened only after prepare, so the count covers just the per-chunk work below.
    alloc_counter::Scope scope;
    // Each fiftieth chunk takes the next of these eight messages, so all eight repeat every 400
    // chunks: note-ons on channels 1 and 2, a note-off, all-notes-off (controller 123), a pitch
    // bend and a note-on with velocity 0.
    const uint8_t messages[][3] = { { 0x90, 60, 100 }, { 0x90, 64, 100 }, { 0x91, 67, 90 }, { 0x80, 64, 0 },
                                    { 0x90, 66, 100 }, { 0xB0, 123, 0 }, { 0xE0, 0, 64 }, { 0x90, 70, 0 } };
    const float chroma[12] = { 0.3f, 0, 0.1f, 0, 0.2f, 0.1f, 0, 0.2f, 0, 0.1f, 0, 0 };
    for (int i = 0; i < 4000; ++i)
    {
        if (i % 50 == 0)
            a.handleMidiMessage (messages[(i / 50) % 8], 3);
        if (i % 7 == 0)
            a.addChroma (chroma, 0.05f);
        // The stability change, the hold and then the reset come at separate points, so each is
        // exercised while chunks keep arriving.
        if (i == 1000)
            a.stability = 0.1f; // constants recomputed on the audio thread
        if (i == 2000)
            a.holdKey = true;
        if (i == 2500)
        {
            a.holdKey = false;
            a.resetKey();
        }
        // Every third chunk is 128 samples long and the rest are 512.
        a.update (i % 3 == 0 ? 128 : 512);
    }
    // After the reset at 2500, the remaining 1500 chunks must bring a key back.
    EXPECT_TRUE (a.hasKey.load());
    EXPECT_EQ (scope.count(), 0u);
}

TEST (AnalyserAllocation, ChromaAnalysisAllocatesNothing)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        ChromaAnalyzer c;
        c.prepare (rate);
        const auto x = testsig::noise ((int) rate * 2, 0.3f, 5);

        alloc_counter::Scope scope;
        int analyses = 0;
        // A trailing piece shorter than 256 samples is never processed.
        for (size_t pos = 0; pos + 256 <= x.size(); pos += 256)
        {
            if (c.process (x.data() + pos, 256, true))
            {
                ++analyses;
                const auto notes = c.getActiveNotes (0.25f, 4);
                (void) notes;
            }
        }
        // Two seconds of noise must finish more than ten analyses.
        EXPECT_GT (analyses, 10);
        EXPECT_EQ (scope.count(), 0u);
    }
}
