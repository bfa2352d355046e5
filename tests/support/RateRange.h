#pragma once

// Sample rates no host should give, which some will, and what either
// processor must do with them: from 8 kHz to 768 kHz it plays as usual;
// outside that range, and at a rate that is no number, it plays silence and
// reports no latency, and nothing below it (detector, engines, reverb) is
// prepared at that rate, which is what kept the reverb's delay lines from
// having no length at 100 Hz and overflowing at 2 MHz. Shared by the harmony
// and tune tests; run them under the sanitizer build too.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "TestSignals.h"

namespace ratetest
{
struct RateCase
{
    double rate;
    bool plays;
};

inline const std::vector<RateCase>& rateTable()
{
    static const std::vector<RateCase> table {
        { 0.0, false },     { -48000.0, false }, { std::numeric_limits<double>::quiet_NaN(), false },
        { std::numeric_limits<double>::infinity(), false }, { -std::numeric_limits<double>::infinity(), false },
        { 100.0, false },   { 7999.0, false },   { 8000.0, true },
        { 768000.0, true }, { 768001.0, false }, { 2.0e6, false },
    };
    return table;
}

/** Sets a plain value through the parameter, as a host does. */
inline void set (juce::AudioProcessor& p, const char* id, float plain)
{
    for (auto* candidate : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (candidate))
            if (ranged->getParameterID() == id)
                ranged->setValueNotifyingHost (ranged->convertTo0to1 (plain));
}

/** Stereo in and out, then the host's preparation. */
inline void prepare (juce::AudioProcessor& p, double rate, int block)
{
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    p.setBusesLayout (layout);
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

/** `in` on both inputs in blocks of `block`; both outputs, one after the other. */
inline std::vector<float> render (juce::AudioProcessor& p, const std::vector<float>& in, int block)
{
    const int n = (int) in.size();
    std::vector<float> out (2 * in.size());
    juce::AudioBuffer<float> buffer (std::max (p.getTotalNumInputChannels(), 2), block);
    juce::MidiBuffer midi;
    for (int start = 0; start < n; start += block)
    {
        const int m = std::min (block, n - start);
        buffer.setSize (buffer.getNumChannels(), m, false, false, true);
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, in.data() + start, m);
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + m, out.begin() + ch * n + start);
    }
    return out;
}

/** What the processor plays at `rate`: silence and no latency outside the
    range; inside, a delayed sound at about the input's level on both sides
    (after the latency and 0.1 s of settling). */
inline void expectPlaysAsTheRateAllows (juce::AudioProcessor& p, double rate, bool plays)
{
    SCOPED_TRACE (testing::Message() << "rate " << rate);
    const double signalRate = plays ? rate : 48000.0;
    const int n = (int) (0.25 * signalRate);
    const auto in = testsig::sine (196.0, signalRate, n, 0.4f); // a vowel at 768 kHz takes seconds to make
    const auto out = render (p, in, 512);
    if (! plays)
    {
        EXPECT_EQ (p.getLatencySamples(), 0);
        EXPECT_EQ (testsig::peakAbs (out), 0.0f);
        return;
    }
    const int latency = p.getLatencySamples();
    EXPECT_GT (latency, 0);
    for (float v : out)
        ASSERT_TRUE (std::isfinite (v));
    const int from = latency + (int) (0.1 * rate);
    ASSERT_LT (from, n);
    for (int ch = 0; ch < 2; ++ch)
    {
        const std::vector<float> side (out.begin() + ch * n, out.begin() + (ch + 1) * n);
        const float ratio = testsig::rms (side, from, n) / testsig::rms (in, from - latency, n - latency);
        EXPECT_GT (ratio, 0.4f) << "channel " << ch;
        EXPECT_LT (ratio, 2.5f) << "channel " << ch;
    }
}

/** Every rate of the table on a fresh processor from make() (which should
    choose the live engine, the cheapest at 768 kHz); then one
    processor taken from a usable rate to each unusable one and back, with
    engine and range changes and a release in between (the latency they
    report must stay 0: the voices were not left prepared at the old rate). */
template <typename Make>
void checkEveryRate (Make&& make)
{
    for (const auto& c : rateTable())
    {
        auto p = make();
        prepare (*p, c.rate, 512);
        expectPlaysAsTheRateAllows (*p, c.rate, c.plays);
    }

    auto p = make();
    for (const auto& c : rateTable())
    {
        if (c.plays)
            continue;
        prepare (*p, 48000.0, 512);
        expectPlaysAsTheRateAllows (*p, 48000.0, true);
        prepare (*p, c.rate, 512);
        set (*p, "engine", 0.0f);
        set (*p, "voice_range", 0.0f);
        p->releaseResources();
        expectPlaysAsTheRateAllows (*p, c.rate, false);
        set (*p, "engine", 2.0f);
        set (*p, "voice_range", 1.0f);
    }
}
} // namespace ratetest
