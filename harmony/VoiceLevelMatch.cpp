#include "VoiceLevelMatch.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kFollowSeconds = 0.5f;         // long enough to hold through syllables and vibrato
constexpr float kGainSeconds = 0.1f;           // how fast the gain takes up a new ratio
constexpr float kQuietestLead = 0.001f * 0.001f; // mean square of a lead at -60 dBFS RMS
constexpr float kLargestGain = 3.0f;           // 9.5 dB: the reach for any lead
constexpr float kLargestGainSung = 10.0f;      // 20 dB: the reach for a lead sung at -40 dBFS or louder

float meanSquare (const float* x, int n) noexcept
{
    float sum = 0.0f;
    for (int j = 0; j < n; ++j)
        sum += x[j] * x[j];
    return sum / (float) n;
}
} // namespace

void VoiceLevelMatch::reset() noexcept
{
    leadPower = voicePower = learnedSeconds = 0.0f;
    gainNow = 1.0f;
    sinceStart = 0;
    lastLatency = 0;
}

void VoiceLevelMatch::restart() noexcept
{
    sinceStart = 0;
}

float VoiceLevelMatch::follow (const float* lead, const float* voice, int n, double sampleRate, int latency,
                               bool singing) noexcept
{
    if (n < 1 || ! (sampleRate > 0.0))
        return gainNow;

    // A new latency (a change of engine, or of the live engine's voice
    // range) means the engine started again from silence.
    if (latency != lastLatency)
    {
        lastLatency = latency;
        sinceStart = 0;
    }
    const bool settled = sinceStart >= 2 * (long long) std::max (latency, 0);
    sinceStart += n;
    if (! singing || ! settled)
        return gainNow;

    const float leadSquare = meanSquare (lead, n);
    if (! (leadSquare > kQuietestLead))
        return gainNow;

    // The followers start as the plain mean of what they have learned, so the
    // first chunks after a preparation are not weighed against an empty past.
    const float dt = (float) n / (float) sampleRate;
    const float a = dt / (dt + std::min (learnedSeconds, kFollowSeconds));
    learnedSeconds += dt;
    leadPower += (leadSquare - leadPower) * a;
    voicePower += (meanSquare (voice, n) - voicePower) * a;
    if (! (voicePower > 0.0f))
        return gainNow;

    // An engine that keeps the formants of a high voice shifted far up can
    // lose 15 dB (the partial that carries the voice moves off its formant),
    // so a clearly sung lead lets the gain reach 20 dB. The reach never
    // exceeds how far the lead stands above the quietest lead learned from:
    // nothing quieter than that is lifted to the lead's level, and a faint
    // lead keeps 9.5 dB.
    const float reach = std::clamp (std::sqrt (leadPower / kQuietestLead), kLargestGain, kLargestGainSung);
    const float wanted = std::clamp (std::sqrt (leadPower / voicePower), 1.0f / reach, reach);
    gainNow += (wanted - gainNow) * (dt / (dt + kGainSeconds));
    return gainNow;
}
