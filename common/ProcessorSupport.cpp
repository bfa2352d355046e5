#include "ProcessorSupport.h"

#include <cmath>

namespace ProcessorSupport
{
void zeroNonFinite (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;
}

void returnSwitchToOff (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId)
{
    if (auto* parameter = tree.getParameter (parameterId))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (0.0f);
        parameter->endChangeGesture();
    }
}
} // namespace ProcessorSupport
