#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Small pieces both processors need at the edges of their audio path. */
namespace ProcessorSupport
{
/** Replaces every infinite or not-a-number sample by 0, so that no analyser
    or engine ever sees one (a single NaN would otherwise ring through an
    engine's history for thousands of samples). Audio thread. */
void zeroNonFinite (float* samples, int numSamples) noexcept;

/** The sung lead as one channel: the average of the first two of `channels`
    input channels of `buffer` (further ones ignored), the one channel as it
    is, or silence without any; non-finite samples become 0. Writes n samples
    to mono. Audio thread. */
void monoLead (const juce::AudioBuffer<float>& buffer, int channels, float* mono, int n) noexcept;

/** Returns a momentary on/off parameter to off with host notification, inside
    one change gesture, so that hosts and editors see the switch spring back.
    Nothing when the tree has no such parameter. Message thread. */
void returnSwitchToOff (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId);
} // namespace ProcessorSupport
