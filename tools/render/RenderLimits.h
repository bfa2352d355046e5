#pragma once

#include <juce_core/juce_core.h>

#include "WavInput.h"

/** What the render tool holds in memory, and the limit it keeps to. The
    input, the sidechain and the output are each held whole, as floats, and
    each holds at most WavInput::kMaxSamples samples (all channels together),
    1 GB: the input and the sidechain as resampled to the render's rate, the
    output as the input's frames in the output's channels (a mono input makes
    a stereo output of twice its samples). Pure functions. */
namespace RenderLimits
{
/** The frames `frames` become when resampled from one rate to another. */
juce::int64 resampledFrames (juce::int64 frames, double fromRate, double toRate);

/** An empty string, or one line naming the first of the three that would
    hold more than `limit` samples. */
juce::String check (juce::int64 frames, int inputChannels, int outputChannels, juce::int64 sidechainFrames,
                    int sidechainChannels, juce::int64 limit = WavInput::kMaxSamples);
} // namespace RenderLimits
