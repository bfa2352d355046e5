#include "VoiceLevelMatch.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kFollowSeconds = 0.5f;         // long enough to hold through syllables and vibrato
constexpr float kGainSeconds = 0.1f;           // how fast a gain takes up a new ratio
constexpr float kQuietestLead = 0.001f * 0.001f; // mean square of a lead at -60 dBFS RMS
constexpr float kLargestGain = 3.0f;           // 9.5 dB: the reach for any lead
constexpr float kLargestGainSung = 10.0f;      // 20 dB: the reach for a lead sung at -40 dBFS or louder
constexpr float kWhole = 0.01f;                // a share this close to 0 or 1 is whole
constexpr float kSteadySeconds = 0.03f;        // past most of what an engine smears of a note's end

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
    sungNotes = unsung = {};
    applied = 1.0f;
    lastWhole = -1;
    wholeSamples = 0;
    sinceStart = 0;
    lastLatency = 0;
}

void VoiceLevelMatch::restart() noexcept
{
    sinceStart = 0;
}

float VoiceLevelMatch::follow (const float* lead, const float* voice, int n, double sampleRate, int latency,
                               bool singing, float sung) noexcept
{
    if (n < 1 || ! (sampleRate > 0.0))
        return applied;

    sung = sung >= 0.0f ? std::min (sung, 1.0f) : 0.0f; // NaN counts as nothing sung

    // A chunk is learned from once the output has been wholly sung, or
    // wholly not, for a while: what the engines smear over a few
    // milliseconds of a note's end must not count as a consonant's level.
    const int whole = sung >= 1.0f - kWhole ? 1 : sung <= kWhole ? 0 : -1;
    const bool steady = whole >= 0 && whole == lastWhole && wholeSamples >= (long long) (kSteadySeconds * sampleRate);
    wholeSamples = whole == lastWhole ? wholeSamples + n : 0;
    lastWhole = whole;

    // A new latency (a change of engine, or of the live engine's voice
    // range) means the engine started again from silence.
    if (latency != lastLatency)
    {
        lastLatency = latency;
        sinceStart = 0;
    }
    const bool settled = sinceStart >= 2 * (long long) std::max (latency, 0);
    sinceStart += n;

    Match* learning = whole == 1 ? &sungNotes : &unsung;
    if (steady && singing && settled)
    {
        const float leadSquare = meanSquare (lead, n);
        if (leadSquare > kQuietestLead)
            learning->learn (leadSquare, meanSquare (voice, n), (float) n / (float) sampleRate);
    }

    applied = std::pow (sungNotes.gain, sung) * std::pow (unsung.gain, 1.0f - sung);
    return applied;
}

void VoiceLevelMatch::Match::learn (float leadSquare, float voiceSquare, float dt) noexcept
{
    // The followers start as the plain mean of what they have learned, so the
    // first chunks after a preparation are not weighed against an empty past.
    const float a = dt / (dt + std::min (learnedSeconds, kFollowSeconds));
    learnedSeconds += dt;
    leadPower += (leadSquare - leadPower) * a;
    voicePower += (voiceSquare - voicePower) * a;
    if (! (voicePower > 0.0f))
        return;

    // An engine that keeps the formants of a high voice shifted far up can
    // lose 15 dB (the partial that carries the voice moves off its formant),
    // so a clearly sung lead lets the gain reach 20 dB. The reach never
    // exceeds how far the lead stands above the quietest lead learned from:
    // nothing quieter than that is lifted to the lead's level, and a faint
    // lead keeps 9.5 dB.
    const float reach = std::clamp (std::sqrt (leadPower / kQuietestLead), kLargestGain, kLargestGainSung);
    const float wanted = std::clamp (std::sqrt (leadPower / voicePower), 1.0f / reach, reach);
    gain += (wanted - gain) * (dt / (dt + kGainSeconds));
}
