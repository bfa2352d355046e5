#pragma once

#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "CpuTime.h"

/** Times a processor's blocks over `in`: the first second is warm-up and not
    counted; the input goes to the first `channels` channels of a stereo
    buffer. Each of `passes` runs starts from a fresh processor that
    `prepare (processor)` sets up and prepares (see BlockTimes). */
template <typename Processor, typename Prepare>
BlockTimes::Figures timeProcessor (const std::vector<float>& in, int total, double rate, int block, int channels, int passes,
                                   Prepare&& prepare)
{
    const int warmup = (int) rate;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    BlockTimes times;
    for (int pass = 0; pass < passes; ++pass)
    {
        Processor processor;
        prepare (processor);
        times.nextPass();
        for (int pos = 0; pos + block <= total; pos += block)
        {
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, in.data() + pos, block);
            times.time (pos >= warmup, [&] { processor.processBlock (buffer, midi); });
        }
    }
    return times.figures (block, rate);
}
