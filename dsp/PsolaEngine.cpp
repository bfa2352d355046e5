#include "PsolaEngine.h"

#include <algorithm>
#include <array>
#include <cmath>

static_assert (std::atomic<double>::is_always_lock_free && std::atomic<float>::is_always_lock_free
                   && std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
               "the engine's cross-thread values must be lock-free atomics");

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kHannSize = 4096;
constexpr float kMinLowestHz = 55.0f;
constexpr float kMinPeriod = 8.0f; // shorter "periods" are detector noise, not a voice

/** One Hann window shared by every engine, built on first use and kept until
    the program ends. A function-local static makes the one-time construction
    safe when several engines are prepared on different threads, and it lives
    in static storage, so process never allocates for it. */
const std::array<float, kHannSize>& hannTable()
{
    static const std::array<float, kHannSize> table = [] {
        std::array<float, kHannSize> t {};
        for (int i = 0; i < kHannSize; ++i)
            t[(size_t) i] = 0.5f * (1.0f - (float) std::cos (2.0 * kPi * i / (double) (kHannSize - 1)));
        return t;
    }();
    return table;
}

/** Largest usable period in samples for a lowest frequency (at least 55 Hz). */
int periodLimit (double sampleRate, float lowestHz)
{
    return (int) std::ceil (sampleRate / std::max ((double) lowestHz, (double) kMinLowestHz));
}

/** Nearest integer, halves away from zero. */
int64_t roundHalfAway (double x) { return (int64_t) std::llround (x); }
} // namespace

void PsolaEngine::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate.store (newSampleRate);
    maxBlock = std::max (maxBlockSize, 1);

    // Sized for the lowest frequency allowed at all, so that a later
    // setLowestHz never has to resize anything.
    const int64_t needed = 2 * (int64_t) maxBlock + 8 * (int64_t) std::ceil (newSampleRate / (double) kMinLowestHz);
    int64_t size = 1;
    while (size < needed)
        size <<= 1;
    ringSize = (int) size;
    ringMask = size - 1;
    inputRing.assign ((size_t) ringSize, 0.0f);
    outputRing.assign ((size_t) ringSize, 0.0f);
    weightRing.assign ((size_t) ringSize, 0.0f);

    gainStep = 1.0f / std::max ((float) (newSampleRate * 0.01), 1.0f); // 10 ms crossfade

    hannTable();

    // A lowest frequency set before prepare is kept; otherwise start at 55 Hz.
    // compare_exchange, so that a value the listener stores meanwhile wins.
    float hz = lowestHz.load();
    if (! (hz > 0.0f))
        lowestHz.compare_exchange_strong (hz, kMinLowestHz);

    // The period limit and latency must be in place before anyone can see the
    // engine as prepared: getLatencySamples may be running on another thread.
    publishLimits();
    prepared.store (true, std::memory_order_release);

    flushRequested.store (false);
    flush();
}

void PsolaEngine::flush()
{
    std::fill (inputRing.begin(), inputRing.end(), 0.0f);
    std::fill (outputRing.begin(), outputRing.end(), 0.0f);
    std::fill (weightRing.begin(), weightRing.end(), 0.0f);
    writeCount = 0;
    readPos = 0;
    nextSynthesisMark = 0.0;
    sourcePeriod = 0.0f;
    lastPeriod = 0.0f;
    analysisMark = 0.0;
    hasAnalysisMark = false;
    wetGain = 0.0f;
}

void PsolaEngine::setPitchRatio (float r)
{
    if (! std::isfinite (r))
        r = 1.0f;
    ratio = r < 0.5f ? 0.5f : (r > 2.0f ? 2.0f : r);
}

void PsolaEngine::setFormantOffset (float)
{
    // Grains keep the input's spectral envelope; there is nothing to shift.
}

void PsolaEngine::setSourcePeriod (float p)
{
    // NaN and infinities fail these comparisons too, but say so explicitly:
    // they must never become a period.
    if (std::isfinite (p) && p > 0.0f && p <= (float) maxPeriod.load (std::memory_order_relaxed))
    {
        sourcePeriod = p;
        lastPeriod = p;
    }
    else
    {
        // No usable period: fade to dry, but keep lastPeriod so the fade-out
        // still runs through grains of the note that was sung.
        sourcePeriod = 0.0f;
    }
}

void PsolaEngine::setLowestHz (float hz)
{
    if (! std::isfinite (hz) || hz < kMinLowestHz)
        hz = kMinLowestHz;
    if (lowestHz.exchange (hz) == hz)
        return;
    publishLimits();
    // The rings belong to the audio thread: it clears them itself before it
    // renders anything with the new geometry.
    flushRequested.store (true, std::memory_order_release);
}

void PsolaEngine::publishLimits()
{
    // prepare and setLowestHz may run on different threads at the same time.
    // Whoever stores last re-reads its inputs afterwards and recomputes if they
    // moved, so the published pair ends up matching the final rate and lowest
    // frequency instead of whichever thread happened to finish last.
    for (;;)
    {
        const double sr = sampleRate.load();
        const float hz = lowestHz.load();
        const int period = periodLimit (sr, hz);
        maxPeriod.store (period);
        latency.store ((5 * period) / 2);
        if (sr == sampleRate.load() && hz == lowestHz.load())
            return;
    }
}

int PsolaEngine::getLatencySamples() const
{
    return prepared.load (std::memory_order_acquire) ? latency.load (std::memory_order_acquire) : 0;
}

const char* PsolaEngine::getName() const { return "PSOLA"; }

float PsolaEngine::inputAt (int64_t position) const noexcept
{
    return (position >= 0 && position < writeCount) ? inputRing[(size_t) (position & ringMask)] : 0.0f;
}

void PsolaEngine::process (const float* input, float* output, int numSamples)
{
    if (! prepared.load (std::memory_order_acquire))
    {
        std::fill (output, output + std::max (numSamples, 0), 0.0f);
        return;
    }
    if (numSamples < 1)
        return;

    // Sub-blocks keep every ring access inside what prepare sized, and make a
    // long call sound exactly like the same audio in maxBlock-sized calls.
    for (int offset = 0; offset < numSamples; offset += maxBlock)
        processSubBlock (input + offset, output + offset, std::min (numSamples - offset, maxBlock));
}

void PsolaEngine::processSubBlock (const float* input, float* output, int len)
{
    // A new lowest frequency changes the geometry: start again from silence
    // before using it, so no sub-block ever mixes two geometries. The flush also
    // drops the period set for this call; the rest of the call runs unvoiced.
    if (flushRequested.exchange (false, std::memory_order_acq_rel))
        flush();
    const int periodMax = maxPeriod.load (std::memory_order_acquire);
    const int L = latency.load (std::memory_order_acquire);

    for (int i = 0; i < len; ++i)
        inputRing[(size_t) ((writeCount + i) & ringMask)] = input[i];
    writeCount += len;

    const float P = std::min ((float) periodMax, sourcePeriod > 0.0f ? sourcePeriod : lastPeriod);
    const bool voiced = P >= kMinPeriod && sourcePeriod > 0.0f;

    bool makeGrains = true;
    if (voiced)
    {
        // Anchor on a waveform peak once when voicing starts; afterwards the
        // mark only advances by whole periods.
        if (! hasAnalysisMark)
            findAnalysisMark (P, L);
    }
    else
    {
        hasAnalysisMark = false;
        if (P < kMinPeriod || wetGain <= 0.0f)
            makeGrains = false;
        else
            findAnalysisMark (P, L); // fading out through grains of the last period
    }
    if (makeGrains)
        addGrains (P, L, len);

    const bool lowering = ratio < 1.0f;

    for (int i = 0; i < len; ++i)
    {
        const int64_t pos = readPos + i;
        const size_t r = (size_t) (pos & ringMask);
        const float weight = weightRing[r];
        // Dividing by the summed window weights keeps the level independent of
        // how many grains overlap at this position. When lowering, the grains
        // (two input periods) sit further apart than their half length and the
        // weights fall towards zero between them: dividing there would fill the
        // gaps with the input's own waveform and bring its pitch back, so the
        // divisor is never less than one.
        const float wet = lowering ? outputRing[r] / std::max (weight, 1.0f)
                                   : (weight > 0.0001 ? outputRing[r] / weight : 0.0f);
        const float dry = inputAt (pos - L);
        wetGain += voiced ? gainStep : -gainStep;
        wetGain = std::min (std::max (wetGain, 0.0f), 1.0f);
        output[i] = wetGain * wet + (1.0f - wetGain) * dry;
        outputRing[r] = 0.0f;
        weightRing[r] = 0.0f;
    }
    readPos += len;
}

void PsolaEngine::findAnalysisMark (float P, int L)
{
    const double centre = (double) readPos - L;
    const double lo = centre - P;
    const double hi = centre + P;
    if (lo < 0.0 || hi >= (double) writeCount)
        return; // not enough input yet: search again next sub-block

    // Largest signed value, first one wins: a repeatable anchor on the
    // waveform's main peak.
    float best = -1e30f;
    int64_t bestPos = (int64_t) std::trunc (lo);
    for (int64_t i = (int64_t) std::trunc (lo), last = (int64_t) std::trunc (hi); i <= last; ++i)
    {
        const float v = inputAt (i);
        if (v > best)
        {
            best = v;
            bestPos = i;
        }
    }
    analysisMark = (double) bestPos;
    hasAnalysisMark = true;
}

void PsolaEngine::addGrains (float P, int L, int len)
{
    const double spacing = (double) P / (double) ratio; // output period

    // One input period on each side of the grain centre, but short enough that
    // the interpolation never reads input that has not arrived yet
    // (2H + P/2 + 4 <= L). Grains as long as the output period would, when
    // lowering, hold several input periods each and carry the input's pitch
    // with them: an octave down would come out unshifted.
    const int64_t R = roundHalfAway ((double) P);
    int64_t H = 4;
    if (R >= 4)
        H = std::min (std::max<int64_t> ((L - (int64_t) std::trunc (P * 0.5) - 4) / 2, 4), R);

    if (nextSynthesisMark < (double) readPos)
        nextSynthesisMark = (double) readPos;
    const int64_t end = (readPos + len) + H;
    const float scale = 4095.0f / (float) (2 * H);
    const auto& hann = hannTable();

    while (nextSynthesisMark < (double) end)
    {
        // Grains are spaced by the output period while their content moves by
        // whole input periods: repeated when lowering, skipped when raising.
        const double q = (double) roundHalfAway ((nextSynthesisMark - L - analysisMark) / (double) P);
        analysisMark = analysisMark + q * (double) P;

        const int64_t c = roundHalfAway (nextSynthesisMark);
        const double frac = (double) c - nextSynthesisMark;

        for (int64_t k = 0; k <= 2 * H; ++k)
        {
            const int64_t j = c - H + k;
            if (j < readPos)
                continue; // already output

            const int index = std::min (std::max ((int) std::trunc ((float) k * scale), 0), kHannSize - 1);
            const float w = hann[(size_t) index];

            const double s = (double) (k - H) + analysisMark + frac;
            const double floorS = std::floor (s);
            const int64_t i0 = (int64_t) floorS;
            const float t = (float) (s - floorS);
            const float a = inputAt (i0 - 1);
            const float b = inputAt (i0);
            const float c1 = inputAt (i0 + 1);
            const float d = inputAt (i0 + 2);

            // Catmull-Rom
            const float m0 = (c1 - a) * 0.5f;
            const float m1 = (d - b) * 0.5f;
            const float v = b + t * (m0 + t * ((3.0f * (c1 - b) - 2.0f * m0 - m1) + t * (2.0f * (b - c1) + m0 + m1)));

            const size_t r = (size_t) (j & ringMask);
            outputRing[r] += w * v;
            weightRing[r] += w;
        }
        nextSynthesisMark += spacing;
    }
}
