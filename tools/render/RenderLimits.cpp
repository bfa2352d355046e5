/*
 * Computes buffer lengths after resampling and checks the input, sidechain and output against one
 * sample limit, reporting the first that is over it.
 */
#include "RenderLimits.h"

#include <cmath>

namespace RenderLimits
{
// Rounds up: 10 frames from 48000 to 44100 Hz give 10 / 1.088 = 9.19, so 10.
juce::int64 resampledFrames (juce::int64 frames, double fromRate, double toRate)
{
    if (fromRate == toRate || frames == 0)
        return frames;
    // The same arithmetic as the resampler's step, so that a length the
    // check let through is the length resampling makes.
    return (juce::int64) std::ceil ((double) frames / (fromRate / toRate));
}

juce::String check (juce::int64 frames, int inputChannels, int outputChannels, juce::int64 sidechainFrames,
                    int sidechainChannels, juce::int64 limit)
{
    const struct
    {
        const char* name;
        juce::int64 frames;
        int channels;
    } buffers[] = { { "the input", frames, inputChannels },
                    { "the sidechain", sidechainFrames, sidechainChannels },
                    { "the output", frames, outputChannels } };
    // The limit is divided instead of multiplying frames by channels, so the test itself cannot
    // overflow, and a buffer of no channels (no sidechain) is skipped; with a limit of 2^28 and 3
    // channels, 89478486 frames fail.
    for (const auto& b : buffers)
        if (b.channels > 0 && b.frames > limit / b.channels)
            return juce::String (b.name) + " would hold " + juce::String (b.frames * b.channels) + " samples ("
                   + juce::String (b.frames) + " frames of " + juce::String (b.channels)
                   + (b.channels == 1 ? " channel" : " channels") + "); render holds at most " + juce::String (limit)
                   + " samples (all channels together) in each of its input, sidechain and output";
    return {};
}
} // namespace RenderLimits
