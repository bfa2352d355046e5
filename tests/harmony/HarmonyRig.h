#pragma once

// Drives a HarmonyEngineProcessor the way a host does (bus layout, parameter
// changes through the tree, preparation, blocks with MIDI and a sidechain)
// and hands back what came out. Shared by the harmony tests and the
// allocation test.
#include <cmath>
#include <utility>
#include <vector>

#include "PluginProcessor.h"

namespace rig
{
constexpr double kPi = 3.14159265358979323846;

/** A sung-sounding line: a pulse-like source under three vowel formants,
    continuous in phase across note changes, each note `seconds` long, with
    a 20 ms fade at the very start. Peak about 0.5. */
inline std::vector<float> sungNotes (const std::vector<double>& notes, double seconds, double rate)
{
    const int perNote = (int) std::lround (seconds * rate);
    std::vector<float> out ((size_t) perNote * notes.size());
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double f0 = 440.0 * std::pow (2.0, (notes[i / (size_t) perNote] - 69.0) / 12.0);
        phase += f0 / rate;
        phase -= std::floor (phase);
        double s = 0.0;
        for (int h = 1; h * f0 < 5000.0; ++h)
        {
            const double f = h * f0;
            const double formants = 1.0 / (1.0 + std::pow ((f - 700.0) / 130.0, 2.0))
                                    + 0.5 / (1.0 + std::pow ((f - 1200.0) / 150.0, 2.0))
                                    + 0.2 / (1.0 + std::pow ((f - 2600.0) / 200.0, 2.0)) + 0.02;
            s += formants / std::sqrt ((double) h) * std::sin (2.0 * kPi * h * phase + 0.37 * h * h);
        }
        out[i] = (float) (0.22 * s * std::min (1.0, (double) i / (0.02 * rate)));
    }
    return out;
}

struct MidiEvent
{
    int sample;
    juce::MidiMessage message;
};

inline std::vector<MidiEvent> heldChord (std::initializer_list<int> notes, int from, int to)
{
    std::vector<MidiEvent> events;
    for (int n : notes)
        events.push_back ({ from, juce::MidiMessage::noteOn (1, n, (juce::uint8) 100) });
    for (int n : notes)
        events.push_back ({ to, juce::MidiMessage::noteOff (1, n) });
    return events;
}

struct Output
{
    std::vector<float> left, right;
};

class Rig
{
public:
    HarmonyEngineProcessor processor;
    double rate;
    int block;
    std::vector<int> blockPattern; // host block sizes to cycle through; empty: always `block`

    /** sidechainChannels: 0 leaves the sidechain bus off. */
    Rig (double sampleRate, int blockSize, int mainChannels = 1, int sidechainChannels = 0)
        : rate (sampleRate), block (blockSize)
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (0) = mainChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses.getReference (1) = sidechainChannels == 0   ? juce::AudioChannelSet::disabled()
                                             : sidechainChannels == 1 ? juce::AudioChannelSet::mono()
                                                                      : juce::AudioChannelSet::stereo();
        processor.setBusesLayout (layout);
    }

    /** A plain value (a choice's index, dB for "lead_gain"), through the tree
        as a host or the editor would set it. */
    void set (const char* id, float plain)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    void prepare() { prepare (block); }

    /** Preparation for a maximum block other than the blocks render uses. */
    void prepare (int announcedBlock)
    {
        processor.setRateAndBufferSizeDetails (rate, announcedBlock);
        processor.prepareToPlay (rate, announcedBlock);
    }

    int latency() const { return processor.getLatencySamples(); }

    /** Runs `main` (and the sidechain, channels alike) in host blocks of
        `block` samples; `afterBlock` (if any) is called with the block index
        after each block. */
    template <typename AfterBlock>
    Output render (const std::vector<float>& main, const std::vector<MidiEvent>& midi,
                   const std::vector<float>& sidechain, AfterBlock&& afterBlock)
    {
        const int ins = processor.getMainBusNumInputChannels();
        const int sideIns = processor.getTotalNumInputChannels() - ins;
        const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        Output out { std::vector<float> (main.size()), std::vector<float> (main.size()) };
        int longest = block;
        for (int b : blockPattern)
            longest = std::max (longest, b);
        juce::AudioBuffer<float> buffer (channels, longest);
        juce::MidiBuffer events;
        for (size_t start = 0, index = 0; start < main.size(); ++index)
        {
            const int want = blockPattern.empty() ? block : blockPattern[index % blockPattern.size()];
            const int n = (int) std::min<size_t> ((size_t) want, main.size() - start);
            buffer.setSize (channels, n, false, false, true);
            buffer.clear();
            for (int ch = 0; ch < ins; ++ch)
                buffer.copyFrom (ch, 0, main.data() + start, n);
            for (int ch = 0; ch < sideIns && ! sidechain.empty(); ++ch)
                buffer.copyFrom (ins + ch, 0, sidechain.data() + start, std::min (n, (int) (sidechain.size() - start)));
            events.clear();
            for (const auto& e : midi)
                if (e.sample >= (int) start && e.sample < (int) start + n)
                    events.addEvent (e.message, e.sample - (int) start);
            processor.processBlock (buffer, events);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.left.data() + start);
            std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, out.right.data() + start);
            afterBlock ((int) index);
            start += (size_t) n;
        }
        return out;
    }

    Output render (const std::vector<float>& main, const std::vector<MidiEvent>& midi = {},
                   const std::vector<float>& sidechain = {})
    {
        return render (main, midi, sidechain, [] (int) {});
    }
};
} // namespace rig
