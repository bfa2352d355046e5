// What a host learns from the harmony processor before any audio runs: its
// name, programs, MIDI flags and the bus layouts it takes; and that a block
// comes out on the main output.
#include <gtest/gtest.h>

#include "PluginProcessor.h"

namespace
{
using Set = juce::AudioChannelSet;

// Buses are added in the order given: the first input is the main input and the second the
// sidechain, as the cases below use them.
juce::AudioProcessor::BusesLayout layoutOf (std::vector<Set> inputs, std::vector<Set> outputs)
{
    juce::AudioProcessor::BusesLayout layout;
    for (const auto& s : inputs)
        layout.inputBuses.add (s);
    for (const auto& s : outputs)
        layout.outputBuses.add (s);
    return layout;
}
} // namespace

TEST (HarmonyProcessorFrame, IdentifiesItselfToHosts)
{
    // createPluginFilter is the factory entry point; the unique_ptr takes ownership of what it
    // returns.
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    // Stops here unless the factory built the harmony processor itself, since the checks below
    // assume it.
    ASSERT_NE (dynamic_cast<HarmonyEngineProcessor*> (processor.get()), nullptr);

    EXPECT_EQ (processor->getName(), juce::String ("Sonvero"));
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), juce::String ("Default"));
    // Index 7 is past the single program and still reads "Default", so that name does not depend
    // on the index.
    EXPECT_EQ (processor->getProgramName (7), juce::String ("Default"));
    EXPECT_TRUE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_FALSE (processor->isMidiEffect());
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_FALSE (processor->supportsDoublePrecisionProcessing());

    // Buses as constructed: stereo in and out, a stereo sidechain that is off.
    ASSERT_EQ (processor->getBusCount (true), 2);
    // Two input buses (main and sidechain) and one output bus; the getBus calls below rely on
    // these counts.
    ASSERT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), juce::String ("Input"));
    EXPECT_EQ (processor->getBus (false, 0)->getName(), juce::String ("Output"));
    EXPECT_EQ (processor->getBus (true, 1)->getName(), juce::String ("Sidechain"));
    EXPECT_EQ (processor->getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (processor->getBus (false, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (processor->getBus (true, 1)->getDefaultLayout(), Set::stereo());
    EXPECT_TRUE (processor->getBus (true, 0)->isEnabled());
    // The sidechain starts disabled and is also disabled by default, so a host must switch it on.
    EXPECT_FALSE (processor->getBus (true, 1)->isEnabled());
    EXPECT_FALSE (processor->getBus (true, 1)->isEnabledByDefault());
}

TEST (HarmonyProcessorFrame, BusLayouts)
{
    struct Case
    {
        const char* what;
        std::vector<Set> inputs, outputs;
        bool accepted;
    };
    // Read together: the output must be stereo and the main input mono or stereo. The sidechain
    // may be disabled, mono or stereo, but not 5.1. A sidechain with the main input disabled is
    // refused.
    const Case table[] = {
        { "stereo in, stereo out", { Set::stereo() }, { Set::stereo() }, true },
        { "mono in, stereo out", { Set::mono() }, { Set::stereo() }, true },
        { "stereo in, mono out", { Set::stereo() }, { Set::mono() }, false },
        { "mono in, mono out", { Set::mono() }, { Set::mono() }, false },
        { "no input bus", {}, { Set::stereo() }, false },
        { "main input disabled", { Set::disabled() }, { Set::stereo() }, false },
        { "5.1 main input", { Set::create5point1() }, { Set::stereo() }, false },
        { "no output bus", { Set::stereo() }, {}, false },
        { "quad output", { Set::stereo() }, { Set::quadraphonic() }, false },
        { "sidechain disabled", { Set::stereo(), Set::disabled() }, { Set::stereo() }, true },
        { "sidechain mono", { Set::stereo(), Set::mono() }, { Set::stereo() }, true },
        { "sidechain stereo", { Set::stereo(), Set::stereo() }, { Set::stereo() }, true },
        { "mono main, stereo sidechain", { Set::mono(), Set::stereo() }, { Set::stereo() }, true },
        { "sidechain 5.1", { Set::stereo(), Set::create5point1() }, { Set::stereo() }, false },
        { "sidechain without main input", { Set::disabled(), Set::stereo() }, { Set::stereo() }, false },
    };

    // A single processor answers every case in turn.
    HarmonyEngineProcessor processor;
    for (const auto& c : table)
        EXPECT_EQ (processor.isBusesLayoutSupported (layoutOf (c.inputs, c.outputs)), c.accepted) << c.what;
}

// With the harmonies out of the mix, the lead (the main input's channel
// average) reaches both outputs, the sidechain never does, and whatever the
// output-only channels held before is overwritten.
TEST (HarmonyProcessorFrame, MainInputReachesBothOutputsAndTheSidechainDoesNot)
{
    struct Case
    {
        Set main, sidechain;
    };
    // Every entry must be a layout that BusLayouts accepts, or setBusesLayout below fails the
    // case.
    const Case table[] = {
        { Set::stereo(), Set::disabled() },
        { Set::mono(), Set::disabled() },
        { Set::stereo(), Set::stereo() },
        { Set::mono(), Set::stereo() },
        { Set::mono(), Set::mono() },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE ((c.main.getDescription() + " main, " + c.sidechain.getDescription() + " sidechain").toStdString());
        HarmonyEngineProcessor processor;
        // setBusesLayout returns false for a refused layout, so the assertion stops the case
        // before any processing.
        ASSERT_TRUE (processor.setBusesLayout (layoutOf ({ c.main, c.sidechain }, { Set::stereo() })));
        auto* mix = processor.apvts.getParameter ("mix");
        // A mix of 0 takes the harmonies out, leaving only the lead on the output.
        mix->setValueNotifyingHost (0.0f);
        processor.prepareToPlay (48000.0, 64);
        // Enough 64-sample blocks to pass the reported latency, plus two. For example, a latency
        // of 1000 samples gives 1000 / 64 = 15, plus 2, so 17 blocks.
        const int blocksToFillTheDelay = processor.getLatencySamples() / 64 + 2;

        const int mainIn = c.main.size();
        const int totalIn = processor.getTotalNumInputChannels();
        // Sidechain channels follow the main channels in the buffer, so the total is the sum of
        // the two.
        ASSERT_EQ (totalIn, mainIn + c.sidechain.size());

        // Input channel k holds the constant k + 1; output-only channels hold junk.
        const int n = 64;
        // At least two channels, so output channels 0 and 1 exist even for a mono main input with
        // the sidechain off (one input channel in all).
        juce::AudioBuffer<float> buffer (juce::jmax (totalIn, 2), n);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, ch < totalIn ? (float) (ch + 1) : 1.0e6f);

        juce::MidiBuffer midi;
        for (int b = 0; b < blocksToFillTheDelay; ++b)
        {
            // The buffer is refilled before each block because processBlock writes its output into
            // the same buffer.
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, ch < totalIn ? (float) (ch + 1) : 1.0e6f);
            processor.processBlock (buffer, midi);
        }

        // A stereo main input holds 1 and 2, averaging 1.5, and a mono main input holds 1.
        // Sidechain channels hold 3 or more, so any leak would move the value.
        const float lead = mainIn == 2 ? 1.5f : 1.0f;
        for (int i = 0; i < n; ++i)
        {
            // Exact equality, which holds only once the delay is full and with nothing but the
            // lead reaching the output.
            EXPECT_EQ (buffer.getSample (0, i), lead);
            EXPECT_EQ (buffer.getSample (1, i), lead);
        }
        // Each case builds its own processor, so resources are released at the end of each case.
        processor.releaseResources();
    }
}
