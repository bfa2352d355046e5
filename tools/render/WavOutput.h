#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "OutputFile.h"

/** Writing the render tool's WAV files: 24-bit integer or 32-bit float PCM,
    one or two channels. The header goes first with every size in it, since
    the length is known before anything is written, and nothing is sought
    back: a pipe or a FIFO gets the same bytes as a file. The bytes are those
    JUCE's WAV writer writes (its header layout, its rounding and clipping),
    so that renders compare bit for bit with earlier ones. The samples are
    handed to the file a piece at a time, so that no buffer the size of the
    whole output is made on the way. */
namespace WavOutput
{
/** Frames converted and written at once: half a megabyte of stereo floats. */
constexpr int kPieceFrames = 1 << 16;

/** Writes `buffer` to `file` (opened, not yet finished) as a WAV file of
    `bits` bits per sample: 24 (integer) or 32 (float). False when a write
    failed (the file's finish() then says why), or when the buffer is not one
    this writes (more than two channels, more than a RIFF file's 4 GB). */
bool write (OutputFile& file, const juce::AudioBuffer<float>& buffer, double rate, int bits);

/** Samples beyond full scale, which an integer file cannot hold. */
struct Clipping
{
    juce::int64 samples = 0; // samples above 1 in magnitude
    float peak = 0.0f;       // the largest magnitude
};

Clipping clipping (const juce::AudioBuffer<float>& buffer);
} // namespace WavOutput
