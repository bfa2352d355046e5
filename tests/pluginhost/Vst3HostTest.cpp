// The VST3 build loaded by a host of our own, built on JUCE's plug-in hosting
// classes: what Ardour's scripting does not reach. A chord on the sidechain
// bus steers the harmonies; the latency the host is told follows "engine" and
// is the delay the host hears; and saved state comes back in a new instance.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

#include "Measure.h"
#include "TestSignals.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

std::unique_ptr<juce::AudioPluginInstance> load()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, SONVERO_VST3_BUNDLE);
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], kRate, kBlock, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;
    return nullptr;
}

// A choice or float by the name the host shows and the plain value's position
// in its range.
void set (juce::AudioPluginInstance& p, const juce::String& name, float normalised)
{
    auto* param = parameter (p, name);
    ASSERT_NE (param, nullptr) << name;
    param->beginChangeGesture();
    param->setValueNotifyingHost (normalised);
    param->endChangeGesture();
}

float choice (int index, int count) { return (float) index / (float) (count - 1); }

// Runs main (both channels) and sidechain (both channels; empty = silence)
// through the instance in blocks; returns the left output.
std::vector<float> render (juce::AudioPluginInstance& p, const std::vector<float>& main, const std::vector<float>& side)
{
    const int ins = p.getTotalNumInputChannels(), outs = p.getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer (std::max (ins, outs), kBlock);
    juce::MidiBuffer midi;
    std::vector<float> out (main.size());
    for (size_t start = 0; start + kBlock <= main.size(); start += kBlock)
    {
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, main.data() + start, kBlock);
        for (int ch = 2; ch < ins && ! side.empty(); ++ch)
            buffer.copyFrom (ch, 0, side.data() + start, kBlock);
        p.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock, out.data() + start);
    }
    return out;
}

void prepare (juce::AudioPluginInstance& p)
{
    p.setRateAndBufferSizeDetails (kRate, kBlock);
    p.prepareToPlay (kRate, kBlock);
}

double hzOfNote (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }
} // namespace

TEST (Vst3Host, TheSidechainBusSteersTheHarmonies)
{
    auto p = load();
    ASSERT_NE (p, nullptr) << "cannot load " << SONVERO_VST3_BUNDLE;
    auto layout = p->getBusesLayout();
    ASSERT_EQ (layout.inputBuses.size(), 2);
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (p->setBusesLayout (layout)) << "the host cannot enable the sidechain";
    EXPECT_EQ (p->getBus (true, 1)->getName(), juce::String ("Sidechain"));
    EXPECT_EQ (p->getTotalNumInputChannels(), 4);

    set (*p, "Scale Mode", choice (3, 4));     // Chromatic
    set (*p, "Key Source", choice (1, 3));     // Audio
    set (*p, "Voice 2", choice (4, 5));        // Off
    set (*p, "V1 Pan", 0.5f);
    set (*p, "Mix", 1.0f);
    prepare (*p);

    const int length = (int) (3 * kRate);
    const auto sung = testsig::vowel (hzOfNote (64), kRate, length); // E4
    std::vector<float> keys ((size_t) length, 0.0f);                  // A minor
    for (double note : { 57.0, 60.0, 64.0 })
    {
        const auto s = testsig::sine (hzOfNote (note), kRate, length, 0.1f);
        for (size_t i = 0; i < keys.size(); ++i)
            keys[i] += s[i];
    }
    const int latency = p->getLatencySamples();
    const auto out = render (*p, sung, keys);
    const double hz = measure::fundamentalHz (out, kRate, (int) (2.0 * kRate) + latency, (int) (2.8 * kRate) + latency, 200, 800);
    EXPECT_LT (std::abs (measure::cents (hz, hzOfNote (69))), 10.0) << "voice 1 over A minor: A4, heard " << hz << " Hz";
    p->releaseResources();
}

TEST (Vst3Host, LatencyFollowsTheEngineAndIsTheDelayHeard)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    for (const char* id : { "Voice 1", "Voice 2" })
        set (*p, id, choice (4, 5)); // every voice off
    set (*p, "Mix", 0.0f);
    prepare (*p);

    const auto click = testsig::impulse ((int) kRate, 4000, 0.5f);
    int previous = -1;
    for (int engine : { 2, 0, 1, 3 }) // Live, Studio, Signalsmith, Auto (playing live: Live); each a new latency
    {
        const int before = p->getLatencySamples();
        set (*p, "Engine", choice (engine, 4));
        // The plug-in tells the host of a new latency through the message
        // thread, as every VST3 host hears of it.
        for (int i = 0; i < 200 && p->getLatencySamples() == before; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        const int latency = p->getLatencySamples();
        const auto out = render (*p, click, {});
        int at = 0;
        for (size_t j = 0; j < out.size(); ++j)
            if (std::abs (out[j]) > std::abs (out[(size_t) at]))
                at = (int) j;
        EXPECT_EQ (at - 4000, latency) << "engine " << engine;
        EXPECT_GT (latency, 0);
        EXPECT_NE (latency, previous) << "engine " << engine << " reports the latency of the one before";
        previous = latency;
    }
    p->releaseResources();
}

TEST (Vst3Host, StateComesBackInANewInstance)
{
    auto a = load();
    ASSERT_NE (a, nullptr);
    set (*a, "Engine", choice (0, 4));
    set (*a, "Voice 3", choice (1, 5));
    set (*a, "Mix", 0.25f);
    set (*a, "Custom Notes", 1234.0f / 4095.0f);
    juce::MemoryBlock state;
    a->getStateInformation (state);

    auto b = load();
    ASSERT_NE (b, nullptr);
    b->setStateInformation (state.getData(), (int) state.getSize());
    for (const char* name : { "Engine", "Voice 3", "Mix", "Custom Notes", "Voice 1", "Lead Gain" })
    {
        auto* pa = parameter (*a, name);
        auto* pb = parameter (*b, name);
        ASSERT_TRUE (pa != nullptr && pb != nullptr) << name;
        EXPECT_NEAR (pb->getValue(), pa->getValue(), 1e-6) << name;
    }
    // And it behaves like the instance it came from: the Studio latency.
    prepare (*a);
    prepare (*b);
    EXPECT_EQ (b->getLatencySamples(), a->getLatencySamples());
}
