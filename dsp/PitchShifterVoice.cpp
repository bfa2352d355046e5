#include "PitchShifterVoice.h"

#include <algorithm>
#include <cmath>

#include "PsolaEngine.h"
#include "SignalsmithEngine.h"
#include "VocoderEngine.h"

std::unique_ptr<PitchShiftEngine> createPitchShiftEngine (ShiftEngineType type)
{
    switch (type)
    {
        case ShiftEngineType::Signalsmith: return std::make_unique<SignalsmithEngine>();
        case ShiftEngineType::Psola:       return std::make_unique<PsolaEngine>();
        case ShiftEngineType::Vocoder:     return std::make_unique<VocoderEngine>();
        case ShiftEngineType::None:        break;
    }
    return nullptr;
}

namespace
{
bool sameValue (float a, float b) noexcept
{
    return a == b || (a != a && b != b); // NaN is the same NaN: the loops below must end
}
} // namespace

void PitchShifterVoice::prepare (double newSampleRate, int newMaxBlock)
{
    sampleRate = newSampleRate;
    maxBlock = newMaxBlock;

    const float handed = lowestHz.load();
    for (size_t slot = 0; slot < engines.size(); ++slot)
    {
        auto& engine = engines[slot];
        // Slot 0 is never written: the listener may be reading it in setLowestHz
        // while a second prepare runs.
        if (engine == nullptr)
            if (auto made = createPitchShiftEngine ((ShiftEngineType) slot))
                engine = std::move (made);
        if (engine == nullptr)
            continue;
        engine->setFrameSlot (frameSlot, frameCount);
        engine->prepare (sampleRate, maxBlock);
        engine->setLowestHz (handed);
    }

    engineUsed.fill (false); // prepare leaves every engine flushed
    streamSamples = 0;
    currentRatio = 1.0f;
    activeType = -1;
    targetRatio = 1.0f;
    glideSeconds = 0.0f;
    formantSemitones = 0.0f;
    prepared.store (true);

    // A listener that stored a new value while the engines were being
    // prepared either saw `prepared` and handed it on itself (possibly before
    // the stale value above reached an engine), or returned early on the first
    // prepare. Either way the value it stored is read here and handed on.
    keepLatestLowestHz (handed);
}

void PitchShifterVoice::keepLatestLowestHz (float handed)
{
    // Sequentially consistent with setLowestHz: it stores the value and then
    // reads `prepared`, prepare publishes `prepared` and then reads the value,
    // so at least one of the two sees the other's write. A value that moves
    // while it is being handed on is handed on again.
    for (float latest = lowestHz.load(); ! sameValue (latest, handed); latest = lowestHz.load())
    {
        for (auto& engine : engines)
            if (engine != nullptr)
                engine->setLowestHz (latest);
        handed = latest;
    }
}

void PitchShifterVoice::flush()
{
    if (! prepared.load (std::memory_order_acquire))
        return;

    while (flushOneEngine())
    {
    }
    currentRatio = 1.0f;
}

bool PitchShifterVoice::flushOneEngine()
{
    if (! prepared.load (std::memory_order_acquire))
        return false;

    for (size_t slot = 0; slot < engines.size(); ++slot)
        if (engineUsed[slot])
        {
            engineUsed[slot] = false;
            if (engines[slot] != nullptr)
                engines[slot]->flush();
            return true;
        }
    return false;
}

void PitchShifterVoice::reset()
{
    if (! prepared.load (std::memory_order_acquire))
        return;

    for (auto& engine : engines)
        if (engine != nullptr)
            engine->prepare (sampleRate, maxBlock);
    engineUsed.fill (false);
    streamSamples = 0;
    flush();
}

void PitchShifterVoice::rest (int numSamples) noexcept
{
    if (numSamples > 0 && prepared.load (std::memory_order_acquire))
        streamSamples += (std::uint64_t) numSamples;
}

void PitchShifterVoice::setLowestHz (float hz)
{
    lowestHz.store (hz);
    if (! prepared.load())
        return; // prepare hands the stored value on

    for (auto& engine : engines)
        if (engine != nullptr)
            engine->setLowestHz (hz);
    keepLatestLowestHz (hz);
}

size_t PitchShifterVoice::slotOf (int type) const noexcept
{
    // A slot without an engine (none chosen, or a value out of range) renders
    // through the vocoder.
    const size_t slot = (size_t) std::clamp (type, 0, 3);
    return engines[slot] != nullptr ? slot : (size_t) ShiftEngineType::Vocoder;
}

void PitchShifterVoice::processBlock (const float* input, float* output, int numSamples)
{
    if (numSamples <= 0)
        return;

    if (! prepared.load (std::memory_order_acquire))
    {
        std::fill (output, output + numSamples, 0.0f);
        return;
    }

    const int type = engineType.load (std::memory_order_relaxed);
    const size_t slot = slotOf (type);
    PitchShiftEngine* engine = engines[slot].get();

    if (type != activeType)
    {
        if (engineUsed[slot])
        {
            engine->flush();
            engineUsed[slot] = false;
        }
        activeType = type;
    }
    if (! engineUsed[slot])
    {
        engine->setStreamPosition (streamSamples);
        engineUsed[slot] = true;
    }

    // The glide state must stay a number whatever the processor writes: a wanted
    // ratio that is no number holds the glide where it is, a glide time that is
    // no number counts as none. A wanted ratio beyond what any engine renders
    // is clamped first, or one absurd block would leave the glide outside the
    // span for seconds on its way back.
    const float target = std::isfinite (targetRatio) ? std::clamp (targetRatio, kLowestPitchRatio, kHighestPitchRatio)
                                                     : currentRatio;
    const float glide = std::isfinite (glideSeconds) ? glideSeconds : 0.0f;
    if (glide < 0.001f)
    {
        currentRatio = target;
    }
    else
    {
        const float dt = (float) numSamples / (float) sampleRate;
        const float a = dt / (dt + glide);
        const float next = currentRatio + (target - currentRatio) * a;
        currentRatio = std::isfinite (next) ? next : target;
    }

    engine->setPitchRatio (currentRatio);
    engine->setFormantOffset (std::isfinite (formantSemitones) ? formantSemitones : 0.0f);
    engine->setSourcePeriod (std::isfinite (sourcePeriod) ? sourcePeriod : 0.0f);
    engine->process (input, output, numSamples);
    streamSamples += (std::uint64_t) numSamples;
}

float PitchShifterVoice::shiftedShare() const noexcept
{
    if (activeType < 0 || ! prepared.load (std::memory_order_acquire))
        return 1.0f;
    return engines[slotOf (activeType)]->getShiftedShare();
}
