#include "PitchDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The difference function is compared bit for bit with a plain loop: no fused
// multiply-adds, whatever the compiler's default.
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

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

// One lag's sum, in index order: the definition every faster path must match.
inline float differenceAt (const float* frame, int halfWindow, int tau) noexcept
{
    float sum = 0.0f;
    for (int i = 0; i < halfWindow; ++i)
    {
        const float d = frame[i] - frame[i + tau];
        sum += d * d;
    }
    return sum;
}

void differenceScalar (const float* frame, int halfWindow, int firstTau, int maxLag, float* difference) noexcept
{
    for (int tau = firstTau; tau <= maxLag; ++tau)
        difference[tau] = differenceAt (frame, halfWindow, tau);
}

#if defined(__GNUC__) // GCC and Clang: portable vector extensions (SSE, AVX, NEON)
#define SV_PITCH_VECTORS 1

template <int Bytes> struct VectorOf;
template <> struct VectorOf<16> { typedef float type __attribute__ ((vector_size (16))); };
template <> struct VectorOf<32> { typedef float type __attribute__ ((vector_size (32))); };

// Lags tau0 .. tau0 + lanes x numVectors - 1 at once: every lane is one lag
// with its own accumulator, so each lag is still summed in index order, and
// the independent accumulators hide the adder's latency.
template <int Bytes, int NumVectors>
__attribute__ ((always_inline)) inline void differenceBlock (const float* frame, int halfWindow, int tau0, float* difference) noexcept
{
    using Vec = typename VectorOf<Bytes>::type;
    constexpr int lanes = Bytes / (int) sizeof (float);

    Vec acc[NumVectors];
    for (int v = 0; v < NumVectors; ++v)
        acc[v] = Vec {};

    const float* lagged = frame + tau0;
    for (int i = 0; i < halfWindow; ++i)
    {
        const float x = frame[i];
        for (int v = 0; v < NumVectors; ++v)
        {
            Vec y;
            std::memcpy (&y, lagged + i + v * lanes, sizeof (y));
            const Vec d = x - y;
            acc[v] = acc[v] + d * d;
        }
    }
    std::memcpy (difference + tau0, acc, sizeof (acc));
}

template <int Bytes, int NumVectors>
__attribute__ ((always_inline)) inline void differenceBlocks (const float* frame, int halfWindow, int maxLag, float* difference) noexcept
{
    constexpr int width = Bytes / (int) sizeof (float) * NumVectors;
    difference[0] = 0.0f;
    if (maxLag < width)
    {
        differenceScalar (frame, halfWindow, 1, maxLag, difference);
        return;
    }
    int tau = 1;
    for (; tau + width - 1 <= maxLag; tau += width)
        differenceBlock<Bytes, NumVectors> (frame, halfWindow, tau, difference);
    // The remaining lags: one more block ending at maxLag. It recomputes a few
    // lags already done, with the same operations and so the same values.
    if (tau <= maxLag)
        differenceBlock<Bytes, NumVectors> (frame, halfWindow, maxLag - width + 1, difference);
}

#if defined(__x86_64__) || defined(__i386__)
#define SV_PITCH_AVX 1
__attribute__ ((target ("avx"))) void differenceAvx (const float* frame, int halfWindow, int maxLag, float* difference) noexcept
{
    differenceBlocks<32, 4> (frame, halfWindow, maxLag, difference);
}

bool cpuHasAvx() noexcept
{
    static const bool hasAvx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx") != 0;
    }();
    return hasAvx;
}
#endif
#endif
} // namespace

PitchDetector::PitchDetector() = default;
PitchDetector::~PitchDetector() = default;

void PitchDetector::computeDifference4Lanes (const float* frame, int halfWindow, int maxLag, float* difference) noexcept
{
#if SV_PITCH_VECTORS
    differenceBlocks<16, 4> (frame, halfWindow, maxLag, difference);
#else
    difference[0] = 0.0f;
    differenceScalar (frame, halfWindow, 1, maxLag, difference);
#endif
}

void PitchDetector::computeDifference (const float* frame, int halfWindow, int maxLag, float* difference) noexcept
{
#if SV_PITCH_AVX
    if (cpuHasAvx())
    {
        differenceAvx (frame, halfWindow, maxLag, difference);
        return;
    }
#endif
    computeDifference4Lanes (frame, halfWindow, maxLag, difference);
}

void PitchDetector::applyRange (int range) noexcept
{
    const int r = (range >= 0 && range <= 2) ? range : 1;
    minLag = (int) (sampleRate / kHighestHz[r]);
    maxLag = (int) (sampleRate / kLowestHz[r]);
    windowSize = std::min (2 * std::max (maxLag, 256), bufferSize);
    halfWindow = windowSize / 2;
}

void PitchDetector::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const int lag55 = (int) (sampleRate / 55.0);
    bufferSize = std::max (2 * lag55, 2048);

    // Sized for the longest lag of any range, so a range change never resizes.
    ring.assign ((size_t) bufferSize, 0.0f);
    frame.assign ((size_t) bufferSize, 0.0f);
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

#if SV_PITCH_AVX
    cpuHasAvx(); // settle the CPU check here rather than on the audio thread
#endif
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

    computeDifference (frame.data(), halfWindow, maxLag, difference.data());

    float* const d = normalised.data();
    d[0] = 1.0f;
    float running = 0.0f;
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        running += difference[(size_t) tau];
        d[tau] = running > 0.0f ? difference[(size_t) tau] * (float) tau / running : 1.0f;
    }

    bool accepted = false;
    float f = 0.0f;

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
        confidence = 1.0f - d[best];
    }
    else
    {
        best = minLag;
        for (int tau = minLag + 1; tau <= maxLag; ++tau)
            if (d[tau] < d[best])
                best = tau;
        confidence = 1.0f - d[best];
        if (confidence < kMinConfidence)
        {
            confidence = 0.0f;
            best = -1;
        }
    }

    if (best >= 0)
    {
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
        if (period >= shortest && period <= longest)
        {
            f = (float) (sampleRate / (double) period);
            accepted = f > 0.0f && confidence >= kMinConfidence;
        }
    }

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
