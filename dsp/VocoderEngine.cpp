/*
 * Wraps one vocoder handle behind the PitchShiftEngine interface and forwards every setter and
 * process call to it; prepare replaces the vocoder for the new rate and replays the stored frame
 * slot onto it.
 */
#include "VocoderEngine.h"

#include "sv_vocoder.h"

VocoderEngine::~VocoderEngine()
{
    sv_vocoder_destroy (handle);
}

void VocoderEngine::prepare (double sampleRate, int maxBlockSize)
{
    (void) maxBlockSize; // the vocoder takes any block size

    sv_vocoder_destroy (handle);
    handle = sv_vocoder_create (sampleRate);
    // A new vocoder knows nothing of earlier setFrameSlot calls, so frameSlot and frameCount are
    // kept for this replay.
    sv_vocoder_set_frame_slot (handle, frameSlot, frameCount);
    // Release pairs with the acquire in getLatencySamples, so a reader on another thread sees the
    // new vocoder's latency.
    latencySamples.store (sv_vocoder_latency (handle), std::memory_order_release);
}

void VocoderEngine::flush()
{
    sv_vocoder_flush (handle);
}

void VocoderEngine::setPitchRatio (float ratio)
{
    sv_vocoder_set_pitch_ratio (handle, ratio);
}

void VocoderEngine::setFormantOffset (float semitones)
{
    sv_vocoder_set_formant_offset (handle, semitones);
}

void VocoderEngine::setSourcePeriod (float periodSamples)
{
    sv_vocoder_set_source_period (handle, periodSamples);
}

void VocoderEngine::setFrameSlot (int slot, int count)
{
    // Kept as given; the vocoder normalises it, now and after every prepare.
    frameSlot = slot;
    frameCount = count;
    sv_vocoder_set_frame_slot (handle, slot, count);
}

void VocoderEngine::setStreamPosition (std::uint64_t samples)
{
    sv_vocoder_set_stream_position (handle, samples);
}

void VocoderEngine::process (const float* input, float* output, int numSamples)
{
    sv_vocoder_process (handle, input, output, numSamples);
}

int VocoderEngine::getLatencySamples() const
{
    return latencySamples.load (std::memory_order_acquire);
}
