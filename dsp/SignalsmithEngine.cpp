#include "SignalsmithEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// The lowest voice frequency any voice range expects, and the shortest period
// that is a voice rather than detector noise: the PSOLA engine's bounds.
constexpr double kLowestVoiceHz = 55.0;
constexpr float kShortestPeriod = 8.0f;
} // namespace

int SignalsmithEngine::blockSamplesFor (double sampleRate)
{
    return std::max ((int) (sampleRate * 0.03), 64);
}

int SignalsmithEngine::intervalSamplesFor (double sampleRate)
{
    return std::max ((int) (sampleRate * 0.0075), 16);
}

bool SignalsmithEngine::splitsComputationAt (double sampleRate)
{
    return sampleRate > 100000.0;
}

int SignalsmithEngine::slotSilenceFor (double sampleRate, int slot, int count)
{
    count = std::max (count, 1);
    slot = std::max (slot, 0) % count;
    // 64 bits: the slot times the interval may pass the int range for a huge count.
    return (int) ((int64_t) slot * intervalSamplesFor (sampleRate) / count);
}

void SignalsmithEngine::setFrameSlot (int slot, int count)
{
    // Kept as given; prepare normalises it.
    frameSlot = slot;
    frameCount = count;
}

void SignalsmithEngine::restartStretcher()
{
    stretcher.reset();
    stretcher.skipSilence (slotSilence);
}

void SignalsmithEngine::prepare (double sampleRate, int maxBlockSize)
{
    (void) maxBlockSize; // the library takes any count per call

    // A rate that is no number would become an undefined integer conversion.
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        sampleRate = 44100.0;

    stretcher.configure (blockSamplesFor (sampleRate), intervalSamplesFor (sampleRate), splitsComputationAt (sampleRate));
    slotSilence = slotSilenceFor (sampleRate, frameSlot, frameCount);
    restartStretcher();

    // Read the figure while nothing else may call into the library, and publish
    // it for other threads; until now they have seen the previous figure.
    latencySamples.store (stretcher.inputLatency() + stretcher.outputLatency(), std::memory_order_release);

    pitchRatio = 1.0f;
    appliedFormant = 1.0e9f;
    appliedRatio = -1.0f;
    formantBase = 0.0f;
    appliedFormantBase = -1.0f;
    longestPeriod = (float) std::ceil (sampleRate / kLowestVoiceHz);
    prepared.store (true, std::memory_order_release);
}

void SignalsmithEngine::flush()
{
    if (! prepared.load (std::memory_order_acquire))
        return;
    restartStretcher();
    // The next note starts as after prepare: without a period until the voice
    // gives one (handed to the library with the next block).
    formantBase = 0.0f;
}

void SignalsmithEngine::setPitchRatio (float ratio)
{
    pitchRatio = std::isfinite (ratio) ? std::clamp (ratio, kLowestPitchRatio, kHighestPitchRatio) : 1.0f;
}

void SignalsmithEngine::setFormantOffset (float semitones)
{
    formantSemitones = std::isfinite (semitones) ? std::clamp (semitones, -kMaxFormantSemitones, kMaxFormantSemitones) : 0.0f;
}

void SignalsmithEngine::setSourcePeriod (float periodSamples)
{
    // NaN fails both comparisons.
    if (periodSamples >= kShortestPeriod && periodSamples <= longestPeriod)
        formantBase = 1.0f / periodSamples;
}

void SignalsmithEngine::process (const float* input, float* output, int numSamples)
{
    if (numSamples <= 0)
        return;

    if (! prepared.load (std::memory_order_acquire))
    {
        std::fill (output, output + numSamples, 0.0f);
        return;
    }

    if (pitchRatio != appliedRatio)
    {
        stretcher.setTransposeFactor (pitchRatio);
        appliedRatio = pitchRatio;
    }

    if (formantSemitones != appliedFormant)
    {
        stretcher.setFormantFactor ((float) std::pow (2.0, (double) formantSemitones / 12.0), true);
        appliedFormant = formantSemitones;
    }

    if (formantBase != appliedFormantBase)
    {
        stretcher.setFormantBase (formantBase);
        appliedFormantBase = formantBase;
    }

    stretcher.process (input, output, numSamples);
}

int SignalsmithEngine::getLatencySamples() const
{
    return latencySamples.load (std::memory_order_acquire);
}
