// The parameter listener sets a voice's lowest frequency ("voice_range") on its
// own thread, while the voice renders and while it is being prepared. Whatever
// the interleaving, every engine ends with the value stored last.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "PitchShifterVoice.h"
#include "TestSignals.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

/** An engine that remembers the lowest frequency it was given last. One call
    can be made to stop on its way in, as if its thread were preempted there,
    until the test lets it finish: the value it was called with then lands
    after whatever other threads did meanwhile. */
class LatchedEngine final : public PitchShiftEngine
{
public:
    void prepare (double, int) override {}
    void flush() override {}
    void setPitchRatio (float) override {}
    void setFormantOffset (float) override {}
    void process (const float*, float* out, int n) override { std::fill (out, out + n, 0.0f); }
    int getLatencySamples() const override { return 0; }
    const char* getName() const override { return "latched"; }

    void setLowestHz (float hz) override
    {
        if (stopNextCall.exchange (false))
        {
            reached.set_value();
            released.wait();
        }
        std::lock_guard<std::mutex> lock (mutex);
        last = hz;
    }

    /** The next call, from whichever thread, stops until release(). */
    void stopTheNextCall()
    {
        reached = {};
        release = {};
        stopped = reached.get_future();
        released = release.get_future().share();
        stopNextCall = true;
    }
    void waitUntilStopped() { stopped.wait(); }
    void letItFinish() { release.set_value(); }

    float lastHz()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return last;
    }

private:
    std::atomic<bool> stopNextCall { false };
    std::promise<void> reached, release;
    std::future<void> stopped;
    std::shared_future<void> released;
    std::mutex mutex;
    float last = 0.0f;
};

struct LatchedVoice
{
    LatchedVoice()
    {
        for (int slot = 1; slot <= 3; ++slot)
        {
            auto engine = std::make_unique<LatchedEngine>();
            engines[slot] = engine.get();
            voice.engines[(size_t) slot] = std::move (engine);
        }
    }
    void expectEveryEngineAt (float hz)
    {
        EXPECT_EQ (voice.lowestHz.load(), hz);
        for (int slot = 1; slot <= 3; ++slot)
            EXPECT_EQ (engines[slot]->lastHz(), hz) << "engine " << slot;
    }
    PitchShifterVoice voice;
    LatchedEngine* engines[4] = {};
};
/** Runs `call` on a thread of its own until it stops on its way into engine
    2, lets the listener (this thread) store `hz` meanwhile, then lets the
    call finish. */
void listenerStoresWhileStopped (LatchedVoice& v, const std::function<void()>& call, float hz)
{
    v.engines[2]->stopTheNextCall();
    std::thread stopped (call);
    v.engines[2]->waitUntilStopped();
    v.voice.setLowestHz (hz);
    v.engines[2]->letItFinish();
    stopped.join();
}
} // namespace

// The first prepare hands the engines the value it read before the listener
// stored a new one, and the listener, finding the voice not yet prepared,
// leaves the handing-on to prepare.
TEST (VoiceRange, ValueStoredDuringTheFirstPrepareReachesEveryEngine)
{
    LatchedVoice v;
    // Stopped while prepare hands 55 Hz to engine 2.
    listenerStoresWhileStopped (v, [&] { v.voice.prepare (kRate, kBlock); }, 150.0f);
    v.expectEveryEngineAt (150.0f);
}

// A second prepare hands on the value it read; the listener stores and hands
// on a new one while prepare is stopped on its way into an engine, whose
// stale call then lands last.
TEST (VoiceRange, ValueStoredDuringAnotherPrepareIsNotOverwrittenByTheStaleOne)
{
    LatchedVoice v;
    v.voice.prepare (kRate, kBlock);
    v.voice.setLowestHz (80.0f);
    v.expectEveryEngineAt (80.0f);

    // Stopped while prepare hands 80 Hz to engine 2.
    listenerStoresWhileStopped (v, [&] { v.voice.prepare (44100.0, kBlock); }, 150.0f);
    v.expectEveryEngineAt (150.0f);
}

// Two listeners (host automation and the editor, say): the one that stored
// first is stopped on its way into an engine while the other stores and hands
// on a newer value.
TEST (VoiceRange, TwoListenersEndAtTheValueStoredLast)
{
    LatchedVoice v;
    v.voice.prepare (kRate, kBlock);

    listenerStoresWhileStopped (v, [&] { v.voice.setLowestHz (150.0f); }, 80.0f);
    v.expectEveryEngineAt (80.0f);
}

// The same with the real engines, free-running: the listener changes the
// range as fast as it can while the voice is prepared at other rates and
// renders; the engines array is only touched once it is complete, and the
// last range set is the one in force.
TEST (VoiceRange, ListenerAgainstPrepareAndTheAudioThread)
{
    const auto in = testsig::vowel (220.0, kRate, 200 * kBlock);
    PitchShifterVoice v;
    v.engineType = 2;
    std::atomic<bool> done { false };
    std::thread listener ([&] {
        const float ranges[] = { 55.0f, 80.0f, 150.0f };
        for (int k = 0; ! done.load(); ++k)
            v.setLowestHz (ranges[k % 3]);
    });
    std::vector<float> out (in.size());
    for (int round = 0; round < 3; ++round)
    {
        v.prepare (round == 1 ? 44100.0 : kRate, kBlock);
        for (size_t i = 0; i < in.size(); i += kBlock)
        {
            v.targetRatio = 1.2f;
            v.sourcePeriod = (float) (kRate / 220.0);
            v.processBlock (in.data() + i, out.data() + i, kBlock);
        }
    }
    done = true;
    listener.join();
    for (float x : out)
        ASSERT_TRUE (std::isfinite (x));

    // The PSOLA engine's latency follows the range set last (48 kHz, 150 Hz).
    v.setLowestHz (150.0f);
    EXPECT_EQ (v.engines[2]->getLatencySamples(), 800);
}
