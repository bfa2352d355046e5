#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "OutputFile.h"

/** Writing the render tool's WAV files: 24-bit integer or 32-bit float PCM,
    in JUCE's WAV layout, handed to the file a piece at a time so that no
    buffer the size of the whole output is made on the way. */
namespace WavOutput
{
/** Frames converted and written at once: half a megabyte of stereo floats. */
constexpr int kPieceFrames = 1 << 16;

/** Writes `buffer` to `file` (opened, not yet finished) as a WAV file of
    `bits` bits per sample: 24 (integer) or 32 (float). False when a write
    failed; the file's finish() then says why. */
bool write (OutputFile& file, const juce::AudioBuffer<float>& buffer, double rate, int bits);

/** Samples beyond full scale, which an integer file cannot hold. */
struct Clipping
{
    juce::int64 samples = 0; // samples above 1 in magnitude
    float peak = 0.0f;       // the largest magnitude
};

Clipping clipping (const juce::AudioBuffer<float>& buffer);
} // namespace WavOutput
