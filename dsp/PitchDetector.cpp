#include "PitchDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
// Highest and lowest frequency searched by each voice range (Low, Mid, High).
constexpr double kHighestHz[] = { 500.0, 1000.0, 1600.0 };
constexpr double kLowestHz[] = { 55.0, 80.0, 150.0 };

constexpr float kThreshold = 0.15f;      // first dip of d' below this is the period
constexpr float kMinConfidence = 0.55f;  // weaker detections are rejected
constexpr float kHeldConfidence = 0.44f; // just below the processors' default gate
constexpr float kSmoothingSeconds = 0.018f;
constexpr float kHoldSeconds = 0.12f;
constexpr float kFloatEpsilon = 1.1920929e-7f;
} // namespace

PitchDetector::PitchDetector() = default;
PitchDetector::~PitchDetector() = default;

PitchDetector::Estimate PitchDetector::estimatePeriod (const float* difference, int minLag, int maxLag, float* normalised) noexcept
{
    float* const d = normalised;
    d[0] = 1.0f;
    float running = 0.0f;
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        running += difference[tau];
        d[tau] = running > 0.0f ? difference[tau] * (float) tau / running : 1.0f;
    }

    Estimate result;
    int best = -1;
    for (int tau = minLag; tau <= maxLag; ++tau)
    {
        if (d[tau] < kThreshold)
        {
            best = tau;
            break;
        }
    }

    if (best >= 0)
    {
        // Slide to the bottom of the dip.
        while (best < maxLag && d[best + 1] < d[best])
            ++best;
        result.confidence = 1.0f - d[best];
    }
    else
    {
        best = minLag;
        for (int tau = minLag + 1; tau <= maxLag; ++tau)
            if (d[tau] < d[best])
                best = tau;
        result.confidence = 1.0f - d[best];
        if (! (result.confidence >= kMinConfidence))
            return {};
    }

    float period = (float) best;
    if (best > 0 && best < maxLag)
    {
        const float a = d[best - 1], b = d[best], c = d[best + 1];
        const float den = 2.0f * (a - 2.0f * b + c);
        if (! (std::abs (den) < kFloatEpsilon))
        {
            // A true minimum (a > b <= c) moves by at most half a lag. Where the
            // three points are no minimum, as at the edge of the searched range,
            // the vertex can lie anywhere, even at a negative or zero lag: it
            // may move the estimate by no more than one lag. A NaN stays NaN
            // and is rejected below.
            float offset = (a - c) / den;
            if (offset > 1.0f)
                offset = 1.0f;
            else if (offset < -1.0f)
                offset = -1.0f;
            period = (float) best + offset;
        }
    }

    // Only periods within the searched lags (one lag of slack for the
    // refinement, and never below one sample) count as a pitch.
    const float shortest = (float) std::max (minLag - 1, 1);
    const float longest = (float) (maxLag + 1);
    if (! (period >= shortest && period <= longest && result.confidence >= kMinConfidence))
        return {};
    result.period = period;
    return result;
}

void PitchDetector::applyRange (int range) noexcept
{
    const int r = (range >= 0 && range <= 2) ? range : 1;
    minLag = (int) (sampleRate / kHighestHz[r]);
    maxLag = (int) (sampleRate / kLowestHz[r]);
    windowSize = std::min (2 * std::max (maxLag, 256), bufferSize);
    halfWindow = windowSize / 2;
}

int PitchDetector::spanOfRange (int range) noexcept
{
    applyRange (range);
    return halfWindow + maxLag;
}

void PitchDetector::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const int lag55 = (int) (sampleRate / 55.0);
    bufferSize = std::max (2 * lag55, 2048);

    // Sized for the longest lag of any range, so a range change never resizes.
    ring.assign ((size_t) bufferSize, 0.0f);
    frame.assign ((size_t) bufferSize, 0.0f);
    // Transforms for each range's frame (this leaves the lag fields at High's).
    differenceFunction.prepare ({ spanOfRange (0), spanOfRange (1), spanOfRange (2) });
    difference.assign ((size_t) lag55 + 1, 0.0f);
    normalised.assign ((size_t) lag55 + 1, 0.0f);

    appliedRange = voiceRange.load (std::memory_order_relaxed);
    applyRange (appliedRange);

    ringPos = 0;
    ringFull = false;
    frequency = 0.0f;
    holdCount = 0;
    confidence = 0.0f;

    hop = std::max (1, (int) (sampleRate * (double) 0.006f));
    hopCounter = 0;
}

void PitchDetector::process (const float* mono, int n) noexcept
{
    if (ring.empty() || n < 0)
        return; // not prepared

    for (int done = 0; done < n;)
    {
        const int count = std::min (n - done, bufferSize - ringPos);
        std::copy (mono + done, mono + done + count, ring.begin() + ringPos);
        done += count;
        ringPos += count;
        if (ringPos == bufferSize)
        {
            ringPos = 0;
            ringFull = true;
        }
    }

    if (! ringFull)
    {
        confidence = 0.0f;
        return;
    }

    const int range = voiceRange.load (std::memory_order_relaxed);
    if (range != appliedRange)
    {
        appliedRange = range;
        applyRange (range);
    }

    hopCounter += n;
    if (hopCounter < hop)
        return;
    const int elapsed = hopCounter;
    hopCounter = 0;
    detect (elapsed);
}

void PitchDetector::detect (int elapsed) noexcept
{
    // The last windowSize samples, oldest first.
    const int start = ((ringPos - windowSize) % bufferSize + bufferSize) % bufferSize;
    const int first = std::min (bufferSize - start, windowSize);
    std::copy (ring.begin() + start, ring.begin() + start + first, frame.begin());
    std::copy (ring.begin(), ring.begin() + (windowSize - first), frame.begin() + first);

    differenceFunction.compute (frame.data(), halfWindow, maxLag, difference.data());
    const auto estimate = estimatePeriod (difference.data(), minLag, maxLag, normalised.data());
    confidence = estimate.confidence;
    const bool accepted = estimate.period > 0.0f;
    const float f = accepted ? (float) (sampleRate / (double) estimate.period) : 0.0f;

    if (accepted)
    {
        const float dt = (float) elapsed / (float) sampleRate;
        if (frequency > 0.0f)
        {
            const float a = dt / (dt + kSmoothingSeconds);
            frequency = frequency * (1.0f - a) + a * f;
        }
        else
        {
            frequency = f; // the first detection after silence is taken as it is
        }
        holdCount = (int) ((float) sampleRate * kHoldSeconds / (float) elapsed);
        return;
    }

    if (holdCount > 0)
    {
        --holdCount;
        confidence = kHeldConfidence;
    }
    else
    {
        frequency = 0.0f;
        confidence = 0.0f;
    }
}
