#pragma once

// Drives a TunerProcessor as the standalone wrapper or a host would: a bus
// layout, the rate and block size, then blocks of audio with their MIDI. What
// the tune tests share.
#include <cmath>
#include <vector>

#include "TunerProcessor.h"

namespace tunetest
{
/** Sets a parameter to a plain value (a choice's index) the way the editor
    or a host does, through the parameter object. */
inline void set (TunerProcessor& p, const char* id, float plain)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

/** Mono or stereo input, stereo output, then the wrapper's preparation. */
inline void prepare (TunerProcessor& p, double rate, int block, int inputs = 1)
{
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (0) = inputs == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    p.setBusesLayout (layout);
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

/** What the editor would see after each block. */
struct Telemetry
{
    float pitchHz, correctionCents;
    bool correcting, scaleValid;
    int targetMask;
};

struct Rendered
{
    std::vector<float> left, right;
    std::vector<Telemetry> blocks;
};

/** Runs `in` (fed to every input channel, or only to the left one when
    leftOnly) through the processor in blocks of `block` samples with the MIDI
    of `midi` (positions relative to the start of `in`). */
inline Rendered render (TunerProcessor& p, const std::vector<float>& in, int block,
                        const juce::MidiBuffer& midi = {}, bool leftOnly = false)
{
    Rendered r;
    r.left.resize (in.size());
    r.right.resize (in.size());
    const int inputs = p.getTotalNumInputChannels();
    juce::AudioBuffer<float> buffer (std::max (2, inputs), block);
    juce::MidiBuffer blockMidi;
    for (size_t start = 0; start < in.size(); start += (size_t) block)
    {
        const int n = (int) std::min<size_t> ((size_t) block, in.size() - start);
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        buffer.clear();
        for (int ch = 0; ch < inputs; ++ch)
            if (ch == 0 || ! leftOnly)
                buffer.copyFrom (ch, 0, in.data() + start, n);
        blockMidi.clear();
        blockMidi.addEvents (midi, (int) start, n, -(int) start);
        p.processBlock (buffer, blockMidi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, r.left.begin() + (long) start);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, r.right.begin() + (long) start);
        r.blocks.push_back ({ p.pitchHz.load(), p.correctionCents.load(), p.correcting.load(), p.scaleValid.load(),
                              p.targetMask.load() });
    }
    return r;
}

inline double hzOf (double note)
{
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}

/** A pitch contour: each note held for `seconds`, as f0 per sample. */
inline std::vector<double> notesContour (const std::vector<double>& notes, double seconds, double rate)
{
    std::vector<double> f0;
    for (double note : notes)
        f0.insert (f0.end(), (size_t) (seconds * rate), hzOf (note));
    return f0;
}
} // namespace tunetest
