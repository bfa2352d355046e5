#include "HarmonyReverb.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::Reverb::Parameters parametersFor (float amount, float size)
{
    juce::Reverb::Parameters p;
    p.roomSize = std::clamp (size, 0.0f, 1.0f);
    p.damping = 0.45f;
    p.wetLevel = 0.6f * std::max (0.0f, amount);
    p.dryLevel = 0.0f; // the bus keeps its own signal; see the class comment
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    return p;
}
} // namespace

HarmonyReverb::HarmonyReverb()
{
    // The reverb's gains glide from their last values; starting from JUCE's
    // defaults would let a dry signal leak into the first 10 ms.
    reverb.setParameters (parametersFor (0.0f, 0.5f));
}

void HarmonyReverb::prepare (double newSampleRate, int maxChunk)
{
    sampleRate = newSampleRate;
    wetLeft.assign ((size_t) std::max (1, maxChunk), 0.0f);
    wetRight.assign ((size_t) std::max (1, maxChunk), 0.0f);
    reverb.setParameters (parametersFor (0.0f, 0.5f));
    reverb.setSampleRate (sampleRate); // also settles the gains on the values just set
    reverb.reset();
}

bool HarmonyReverb::process (float* left, float* right, int n, float amount, float size) noexcept
{
    // A chunk of no samples moves no time: the tail count stays.
    if (n <= 0)
        return false;

    if (amount > 0.0f)
    {
        tailLeft = (long long) std::llround (kTailSeconds * sampleRate);
    }
    else
    {
        if (tailLeft <= 0)
            return false;
        tailLeft = std::max (0LL, tailLeft - n);
        amount = 0.0f;
    }

    n = std::min (n, (int) wetLeft.size());
    std::copy (left, left + n, wetLeft.data());
    std::copy (right, right + n, wetRight.data());
    reverb.setParameters (parametersFor (amount, size));
    reverb.processStereo (wetLeft.data(), wetRight.data(), n);
    for (int j = 0; j < n; ++j)
    {
        left[j] += wetLeft[(size_t) j];
        right[j] += wetRight[(size_t) j];
    }
    return true;
}
