// The listener and the message thread ask an engine for its latency at any
// time, also while prepare rebuilds it for a new rate or the listener changes
// the voice range: every answer is one the engine can really give (0 before
// the first prepare), and the last one matches the last settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "PsolaEngine.h"
#include "SignalsmithEngine.h"
#include "TestSignals.h"
#include "VocoderEngine.h"

namespace
{
constexpr double kRates[] = { 44100.0, 48000.0, 96000.0 };

/** Runs step(k) for k = 0, 1, ... at least `minimum` times and until the
    other thread has counted `overlap` more reads than when the first step
    began, so that its reads really fall among the steps however the two
    threads are scheduled. Returns the number of steps run. */
int runAmongReads (const std::atomic<long>& reads, int minimum, long overlap, const std::function<void (int)>& step)
{
    const long before = reads.load();
    int k = 0;
    for (; k < minimum || reads.load() < before + overlap; ++k)
        step (k);
    return k;
}

/** Spins until the other thread has read at least once: it is running before
    the first prepare, so the reads of an unprepared engine are covered too. */
void waitForFirstRead (const std::atomic<long>& reads)
{
    while (reads.load() == 0)
        std::this_thread::yield();
}

/** Another thread asking an engine for its latency as fast as it can from
    construction to stop(), counting the answers outside `allowed`. */
class LatencyReader
{
public:
    LatencyReader (const PitchShiftEngine& e, std::set<int> allowedAnswers)
        : engine (e), allowed (std::move (allowedAnswers)), thread ([this] { run(); })
    {
        waitForFirstRead (reads);
    }
    ~LatencyReader() { stop(); }

    /** Returns how many answers were not allowed. */
    int stop()
    {
        done = true;
        if (thread.joinable())
            thread.join();
        return strange.load();
    }

    std::atomic<long> reads { 0 };

private:
    void run()
    {
        while (! done.load())
        {
            if (allowed.count (engine.getLatencySamples()) == 0)
                ++strange;
            ++reads;
        }
    }

    const PitchShiftEngine& engine;
    const std::set<int> allowed;
    std::atomic<bool> done { false };
    std::atomic<int> strange { 0 };
    std::thread thread; // last: it starts running in the constructor
};
} // namespace

TEST (LatencyReads, SignalsmithWhilePrepareReconfiguresTheLibrary)
{
    std::set<int> allowed { 0 };
    int latencies[3] = {};
    for (int k = 0; k < 3; ++k)
    {
        SignalsmithEngine e;
        e.prepare (kRates[k], 512);
        latencies[k] = e.getLatencySamples();
        allowed.insert (latencies[k]);
    }

    SignalsmithEngine e;
    LatencyReader reader (e, allowed);
    const int steps = runAmongReads (reader.reads, 60, 1000, [&] (int k) { e.prepare (kRates[k % 3], 512); });
    EXPECT_EQ (reader.stop(), 0);
    EXPECT_EQ (e.getLatencySamples(), latencies[(steps - 1) % 3]);
}

// Reading the latency through the vocoder being destroyed would be a use
// after free (the address sanitizer build catches that).
TEST (LatencyReads, VocoderWhilePrepareRebuildsTheVocoder)
{
    VocoderEngine e;
    LatencyReader reader (e, { 0, 2047, 4095 });
    const int steps = runAmongReads (reader.reads, 40, 1000, [&] (int k) { e.prepare (k % 2 == 0 ? 48000.0 : 96000.0, 512); });
    EXPECT_EQ (reader.stop(), 0);
    EXPECT_EQ (e.getLatencySamples(), (steps - 1) % 2 == 0 ? 2047 : 4095);
}

// The listener changes the range and reads the latency while the audio side
// re-prepares at other rates and processes.
TEST (LatencyReads, PsolaWhileTheListenerChangesTheRange)
{
    const float lowest[] = { 55.0f, 80.0f, 150.0f, 40.0f, std::numeric_limits<float>::quiet_NaN() };
    auto settledLatency = [] (double rate, float hz) {
        PsolaEngine calm;
        calm.prepare (rate, 512);
        calm.setLowestHz (hz);
        return calm.getLatencySamples();
    };
    std::set<int> valid;
    for (double rate : kRates)
        for (float hz : lowest)
            valid.insert (settledLatency (rate, hz));

    PsolaEngine e;
    std::atomic<bool> done { false };
    std::atomic<int> invalidReads { 0 };
    std::atomic<float> lastHz { 55.0f };
    std::atomic<long> reads { 0 };
    std::thread listener ([&] {
        bool seenPrepared = false;
        for (int k = 0; ! done.load(); ++k)
        {
            const float hz = lowest[k % 5];
            e.setLowestHz (hz);
            lastHz = hz;
            for (int r = 0; r < 20; ++r, ++reads)
            {
                const int latency = e.getLatencySamples();
                if (latency == 0 ? seenPrepared : valid.count (latency) == 0)
                    ++invalidReads;
                seenPrepared = seenPrepared || latency != 0;
            }
        }
    });

    waitForFirstRead (reads);
    const auto in = testsig::vowel (200.0, 96000.0, 20 * 512);
    std::vector<float> out (in.size());
    double lastRate = 0.0;
    runAmongReads (reads, 60, 2000, [&] (int round) {
        lastRate = kRates[round % 3];
        e.prepare (lastRate, round % 2 ? 256 : 512);
        for (size_t i = 0; i < in.size(); i += 256)
        {
            e.setPitchRatio (1.2f);
            e.setSourcePeriod ((float) (lastRate / 200.0));
            e.process (in.data() + i, out.data() + i, 256);
        }
    });
    done = true;
    listener.join();

    EXPECT_EQ (invalidReads.load(), 0);
    const int latency = e.getLatencySamples();
    EXPECT_EQ (latency, settledLatency (lastRate, lastHz.load()));

    // And the engine is sound: without a period, a plain delay of that latency.
    e.flush();
    std::vector<float> dry (in.size());
    for (size_t i = 0; i < in.size(); i += 256)
    {
        e.setSourcePeriod (0.0f);
        e.process (in.data() + i, dry.data() + i, 256);
    }
    for (size_t i = 0; i < dry.size(); ++i)
        ASSERT_EQ (dry[i], (long) i >= latency ? in[i - (size_t) latency] : 0.0f) << i;
}
