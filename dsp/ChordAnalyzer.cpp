/*
 * Implements the per-chunk key tracking. update recomputes the stability-derived constants when
 * they change, decays the histogram, and advances the timers. It then finds the best of 24 keys by
 * rotating the histogram against each profile and correlating it (detectKey, correlationWith,
 * pearson). Without a key it locks after firstKeyDelay of evidence; with one, a challenger
 * replaces it only through the margin and confirmation timing. setKey publishes the key and
 * rebuilds keyScale, which outOfKeyHeldPitchClasses reads.
 */
#include "ChordAnalyzer.h"

#include <climits>

#include "Rounding.h"

// Krumhansl-Kessler probe-tone ratings, index i = i semitones above the tonic.
const float ChordAnalyzer::kMajorProfile[12] = { 6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f,
                                                 2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f };
const float ChordAnalyzer::kMinorProfile[12] = { 6.33f, 2.68f, 3.52f, 5.38f, 2.60f, 3.53f,
                                                 2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f };

namespace
{
constexpr int kMajorDegrees[7] = { 0, 2, 4, 5, 7, 9, 11 };
constexpr int kMinorDegrees[7] = { 0, 2, 3, 5, 7, 8, 10 };

// Clamps only at the top; the callers add non-negative counts to non-negative totals, so the
// running sums stop at INT_MAX instead of wrapping negative.
int addSaturating (int a, int b) noexcept
{
    const long long sum = (long long) a + (long long) b;
    return sum > INT_MAX ? INT_MAX : (int) sum;
}
} // namespace

float ChordAnalyzer::pearson (const float* a, const float* b) const noexcept
{
    float sumA = 0.0f, sumB = 0.0f;
    for (int i = 0; i < 12; ++i)
    {
        sumA += a[i];
        sumB += b[i];
    }
    const float meanA = sumA / 12.0f;
    const float meanB = sumB / 12.0f;

    float num = 0.0f, sa = 0.0f, sb = 0.0f;
    for (int i = 0; i < 12; ++i)
    {
        const float da = a[i] - meanA;
        const float db = b[i] - meanB;
        num += da * db;
        sa += da * da;
        sb += db * db;
    }
    // sa or sb is zero when that vector is flat, for example an empty histogram, so it returns 0
    // rather than dividing by zero.
    const float denom = sa * sb;
    return denom > 0.0f ? num / std::sqrt (denom) : 0.0f;
}

void ChordAnalyzer::applyStability (float requested) noexcept
{
    float k;
    if (std::isnan (requested))
        k = stabilityApplied >= 0.0f ? stabilityApplied : kDefaultStability;
    else
        k = requested < 0.0f ? 0.0f : (requested > 1.0f ? 1.0f : requested);

    // The -1 sentinel never equals a clamped value, so the first call always computes; later calls
    // with an unchanged value cost nothing.
    if (k == stabilityApplied)
        return;
    stabilityApplied = k;

    // Factors in single precision, their products with the rate in double,
    // truncated to whole samples.
    const float decaySeconds = 2.0f * std::pow (6.0f, k);
    // The histogram falls to 5% of its weight over decaySeconds; the exponent is taken per sample.
    decayBase = (float) std::pow (0.05, 1.0 / ((double) decaySeconds * sampleRate));
    minChangeSamples = (int) ((double) (5.0f * k + 1.0f) * sampleRate);
    confirmSamples = (int) ((double) (3.75f * k + 0.25f) * sampleRate);
    switchMargin = 0.2f * k + 0.05f;
    voteCount = rounding::halfEven (2.0f * k) + 3;
    firstKeyDelay = (int) ((double) (0.29999998f * k + 0.15f) * sampleRate);
}

float ChordAnalyzer::correlationWith (int root, bool major) const noexcept
{
    float rotated[12];
    // For root 7 (G), rotated[0] is histogram[7], so profile index 0 lines up with G. root must be
    // 0..11.
    for (int i = 0; i < 12; ++i)
        rotated[i] = histogram[(root + i) % 12];
    return pearson (rotated, major ? kMajorProfile : kMinorProfile);
}

ChordAnalyzer::KeyGuess ChordAnalyzer::detectKey() const noexcept
{
    // Strictly greater wins, so ties go to the lower root and then to major.
    KeyGuess best { 0, true, -2.0f };
    for (int root = 0; root < 12; ++root)
    {
        for (int mode = 0; mode < 2; ++mode)
        {
            const bool major = mode == 0;
            const float r = correlationWith (root, major);
            if (r > best.correlation)
                best = { root, major, r };
        }
    }
    return best;
}

void ChordAnalyzer::setKey (int root, bool major) noexcept
{
    keyRoot = root;
    keyMajor = major;
    // A minor packs as 9 and D major as 0x102.
    packedKey.store (root | (major ? 0x100 : 0), std::memory_order_relaxed);
    // Restarts the minimum-change interval, so no new change can follow sooner than
    // minChangeSamples.
    samplesSinceChange = 0;
    candidateRoot = -1;
    candidateSamples = 0;
    for (auto& s : keyScale)
        s = false;
    const int* degrees = major ? kMajorDegrees : kMinorDegrees;
    for (int d = 0; d < 7; ++d)
        keyScale[(root + degrees[d]) % 12] = true;
    hasKey.store (true, std::memory_order_relaxed);
}

int ChordAnalyzer::outOfKeyHeldPitchClasses() const noexcept
{
    bool held[12] = {};
    // Counts pitch classes, not notes: a held C3 and C4 count once.
    for (int note = 0; note < 128; ++note)
        if (heldNotes[note])
            held[note % 12] = true;

    int count = 0;
    for (int pc = 0; pc < 12; ++pc)
        if (held[pc] && ! keyScale[pc])
            ++count;
    return count;
}

void ChordAnalyzer::update (int n) noexcept
{
    // A negative count is no time at all: it would make the histogram grow
    // instead of decay and run the countdowns past the int range.
    if (n < 0)
        n = 0;

    applyStability (stability.load (std::memory_order_relaxed));

    // Weights added earlier in this chunk decay with the rest.
    const float decay = std::pow (decayBase, (float) n);
    for (auto& h : histogram)
        h *= decay;

    samplesSinceChange = addSaturating (samplesSinceChange, n);

    if (redetectCountdown > 0)
    {
        redetectCountdown -= n;
        if (redetectCountdown <= 0)
            redetecting.store (false, std::memory_order_relaxed);
    }

    const bool keyKnown = hasKey.load (std::memory_order_relaxed);
    if (keyKnown && holdKey.load (std::memory_order_relaxed))
    {
        candidateRoot = -1;
        candidateSamples = 0;
        return;
    }

    const KeyGuess best = detectKey();

    if (! keyKnown)
    {
        float sum = 0.0f;
        for (const float h : histogram)
            sum += h;
        // Too little evidence makes the first-lock countdown idle, so it restarts in full when
        // notes return.
        if (sum < 0.05f)
        {
            firstKeyCountdown = -1;
            return;
        }

        if (firstKeyCountdown < 0)
            firstKeyCountdown = firstKeyDelay;
        firstKeyCountdown -= n;

        // The countdown must run out and the fit must be positive; otherwise it keeps counting
        // down past zero until the correlation exceeds 0.1.
        if (best.correlation > 0.1f && firstKeyCountdown < 1)
        {
            setKey (best.root, best.major);
            firstKeyCountdown = -1;
            redetectCountdown = 0;
            redetecting.store (false, std::memory_order_relaxed);
        }
        return;
    }

    const float threshold = correlationWith (keyRoot, keyMajor) + switchMargin;
    // Only the same root and mode keep accumulating; a different challenger restarts at this
    // chunk's n.
    if (best.correlation > threshold && best.root == candidateRoot && best.major == candidateMajor)
    {
        candidateSamples = addSaturating (candidateSamples, n);
    }
    else if (best.correlation > threshold)
    {
        candidateRoot = best.root;
        candidateMajor = best.major;
        candidateSamples = n;
    }
    else
    {
        candidateRoot = -1;
        candidateSamples = 0;
        return;
    }

    // Several held notes outside the key are strong evidence of a key change.
    const int required = outOfKeyHeldPitchClasses() < voteCount ? confirmSamples : confirmSamples / 4;
    if (samplesSinceChange >= minChangeSamples && candidateSamples >= required)
        setKey (candidateRoot, candidateMajor);
}
