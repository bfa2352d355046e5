/*
 * Turns the host's input into one clean lead channel and springs momentary switches back. monoLead
 * mixes or copies into the caller's buffer, then cleans it with zeroNonFinite; returnSwitchToOff
 * stands apart, for the message thread.
 */
#include "ProcessorSupport.h"

#include <algorithm>
#include <cmath>

namespace ProcessorSupport
{
void zeroNonFinite (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;
}

void monoLead (const juce::AudioBuffer<float>& buffer, int channels, float* mono, int n) noexcept
{
    // Limiting to the buffer's own channel count keeps a larger count from reading channels it
    // lacks.
    channels = std::min (channels, buffer.getNumChannels());
    if (channels >= 2)
    {
        const float* left = buffer.getReadPointer (0);
        const float* right = buffer.getReadPointer (1);
        for (int i = 0; i < n; ++i)
            mono[i] = (left[i] + right[i]) * 0.5f;
    }
    else if (channels == 1)
    {
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, mono);
    }
    else
    {
        std::fill (mono, mono + n, 0.0f);
    }
    // Cleaning runs after mixing, because half the sum of a finite and an infinite sample is still
    // infinite.
    zeroNonFinite (mono, n);
}

void returnSwitchToOff (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId)
{
    if (auto* parameter = tree.getParameter (parameterId))
    {
        parameter->beginChangeGesture();
        // 0 is the bottom of the normalised range, which is off.
        parameter->setValueNotifyingHost (0.0f);
        parameter->endChangeGesture();
    }
}
} // namespace ProcessorSupport
