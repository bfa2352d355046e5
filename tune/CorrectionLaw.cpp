#include "CorrectionLaw.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "ScaleSource.h"

int TargetScale::mask() const noexcept
{
    if (! valid)
        return 0;
    int m = 0;
    for (int k = 0; k < 12; ++k)
        if (pitchClasses[(size_t) k])
            m |= 1 << k;
    return m;
}

TargetScale TargetScale::forMode (int mode, int rootNote, int scaleType, int customNotes,
                                  const bool (&keyScale)[12], bool keyKnown) noexcept
{
    TargetScale scale;
    switch (mode)
    {
        case 3:
            scale.pitchClasses.fill (true);
            scale.valid = true;
            scale.chromatic = true;
            break;
        case 2:
            for (int k = 0; k < 12; ++k)
                scale.pitchClasses[(size_t) k] = (customNotes >> k & 1) != 0;
            scale.valid = true;
            break;
        case 1:
            scale.pitchClasses = ScaleSource::buildPreset (rootNote, scaleType);
            scale.valid = true;
            break;
        default:
            // Before the tracker has a key there is nothing to correct to; the
            // voice passes through untouched until one locks.
            if (keyKnown)
            {
                std::copy (std::begin (keyScale), std::end (keyScale), scale.pitchClasses.begin());
                scale.valid = true;
            }
            break;
    }
    return scale;
}

int CorrectionLaw::targetNote (float note, const TargetScale& scale) noexcept
{
    const int r = (int) std::round (note); // halves away from zero
    if (scale.chromatic)
        return r;

    int best = r;
    float bestDistance = 1.0e30f;
    // Thirteen neighbours hold every pitch class, so any non-empty scale has a
    // candidate here; rising order with a strict comparison sends ties down.
    for (int c = r - 6; c <= r + 6; ++c)
    {
        if (c < 0 || c > 127 || ! scale.pitchClasses[(size_t) (c % 12)])
            continue;
        const float distance = std::abs ((float) c - note);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = c;
        }
    }
    return best;
}

float CorrectionLaw::timeConstant (float retuneSpeed) noexcept
{
    return 0.001f * std::pow (400.0f, retuneSpeed);
}

CorrectionLaw::Step CorrectionLaw::correct (float hz, float dt, const TargetScale& scale, const Settings& s) noexcept
{
    const float octaves = std::log2 (hz / 440.0f);
    const float note = 12.0f * octaves + 69.0f;
    const float inputCents = 1200.0f * octaves;

    const int target = targetNote (note, scale);
    float wanted = ((float) (target - 69) * 100.0f - inputCents) * s.flexTune;

    // A pitch 1.5 % (about 26 cents) from where the note began is a new note,
    // also when it drifted there slowly.
    if (std::abs (hz - noteRefHz) / noteRefHz < 0.015f)
    {
        if (noteHeldChunks < INT_MAX)
            ++noteHeldChunks;
    }
    else
    {
        noteRefHz = hz;
        noteHeldChunks = 0;
    }

    const float held = (float) noteHeldChunks * dt;
    wanted *= 1.0f - s.humanize * std::min (1.0f, held / 0.3f);

    const float tau = timeConstant (s.retuneSpeed);
    appliedCents += (wanted - appliedCents) * dt / (tau + dt);
    // A state that is no number would stay so for good (every later step
    // adds to it): start again from no correction instead.
    if (! std::isfinite (appliedCents))
        appliedCents = 0.0f;

    float passThrough = 0.0f;
    if (s.natVibrato > 0.0f && hasPreviousCents)
    {
        const float centsPerSecond = std::abs (inputCents - previousCents) / std::max (dt, 0.000001f);
        passThrough = std::min (1.0f, centsPerSecond / 600.0f) * s.natVibrato;
    }
    float out = appliedCents * (1.0f - passThrough);
    if (! std::isfinite (out))
        out = 0.0f;

    previousCents = inputCents;
    hasPreviousCents = true;

    return { out, std::exp2 (out / 1200.0f), note, note + out / 100.0f };
}

CorrectionLaw::Step CorrectionLaw::relax (float dt) noexcept
{
    appliedCents -= appliedCents * dt / (0.08f + dt);
    if (! std::isfinite (appliedCents))
        appliedCents = 0.0f;
    hasPreviousCents = false;
    noteHeldChunks = 0;
    return {};
}

void CorrectionLaw::reset() noexcept
{
    appliedCents = 0.0f;
    noteRefHz = 440.0f;
    noteHeldChunks = 0;
    previousCents = 0.0f;
    // A set flag would measure the first pitch after preparation against
    // 0 cents, a huge jump that lets the whole chunk through uncorrected.
    hasPreviousCents = false;
}
