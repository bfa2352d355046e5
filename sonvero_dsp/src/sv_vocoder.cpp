/*
 * Wraps one Vocoder behind a C interface of opaque handles. Create allocates the handle, each
 * setter forwards or stores a checked value, and destroy deletes it. Every entry point accepts a
 * null handle and then does nothing, returns 0 or writes silence. Changing the frame slot clears
 * the signal history, while setting the stream position only moves the sample count, so the
 * position belongs right after a flush or slot change.
 */
#include "sv_vocoder_handle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

extern "C" {

sv_vocoder* sv_vocoder_create (double sampleRate)
{
    // A failed allocation ends the process, so this never returns null.
    auto* handle = new (std::nothrow) sv_vocoder (sampleRate);
    if (handle == nullptr)
        std::abort();
    return handle;
}

void sv_vocoder_destroy (sv_vocoder* handle)
{
    delete handle;
}

void sv_vocoder_flush (sv_vocoder* handle)
{
    if (handle != nullptr)
        handle->vocoder.flush();
}

int32_t sv_vocoder_latency (const sv_vocoder* handle)
{
    return handle != nullptr ? static_cast<int32_t> (handle->vocoder.latency()) : 0;
}

void sv_vocoder_process (sv_vocoder* handle, const float* in, float* out, int32_t n)
{
    if (n < 1 || out == nullptr)
        return;
    // Without a handle or input, n zeros are written, so the caller's buffer still holds defined
    // samples.
    if (handle == nullptr || in == nullptr)
    {
        std::fill (out, out + n, 0.0f);
        return;
    }
    const auto count = static_cast<std::size_t> (n);
    // Both lengths are n, so exactly n samples run.
    handle->vocoder.process (in, count, out, count);
}

void sv_vocoder_set_formant_offset (sv_vocoder* handle, float semitones)
{
    if (handle == nullptr)
        return;
    // A non-finite offset would make every envelope position NaN.
    if (! std::isfinite (semitones))
        semitones = 0.0f;
    // Semitones to a frequency factor: +12 gives 2, -12 gives 0.5, and 0 gives 1.
    handle->vocoder.formantFactor_ = std::exp2 (semitones / 12.0f);
}

void sv_vocoder_set_frame_slot (sv_vocoder* handle, int32_t slot, int32_t count)
{
    if (handle == nullptr)
        return;
    // Negative slots become 0 and counts below 2 become 1. For example, slot 3 of 4 puts frame
    // steps three quarters of a hop after slot 0.
    const auto s = static_cast<std::uint64_t> (std::max<int32_t> (slot, 0));
    const auto c = static_cast<std::uint64_t> (count > 1 ? count : 1);
    handle->vocoder.set_frame_slot (s, c);
}

void sv_vocoder_set_stream_position (sv_vocoder* handle, uint64_t samples)
{
    if (handle != nullptr)
        handle->vocoder.set_stream_position (samples);
}

void sv_vocoder_set_pitch_ratio (sv_vocoder* handle, float ratio)
{
    // Vocoder clamps the ratio to 0.25..4 and ignores non-finite values.
    if (handle != nullptr)
        handle->vocoder.set_pitch_ratio (ratio);
}

void sv_vocoder_set_source_period (sv_vocoder* handle, float periodSamples)
{
    if (handle == nullptr)
        return;
    // An infinite period would reach the lifter as an infinite cut-off.
    handle->vocoder.sourcePeriod_ = std::isfinite (periodSamples) ? periodSamples : 0.0f;
}

} // extern "C"
