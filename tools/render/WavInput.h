#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/** Reading the render tool's input files. A WAV header is untrusted: its
    chunk sizes, channel count and rate are checked against the file and
    against what the tool takes before anything is allocated by them. Only
    the "fmt " and "data" chunks are read; every other chunk (metadata such
    as iXML, axml, bext or LIST) is stepped over unread. */
namespace WavInput
{
/** What the tool reads, for messages: "WAV files (...)". */
extern const char* const kFormats;

/** The most samples (all channels together) a file may hold: 2^28, 1 GB as
    floats, 46 minutes of stereo at 48 kHz. The tool holds its output to the
    same limit (RenderLimits). */
constexpr juce::int64 kMaxSamples = (juce::int64) 1 << 28;
constexpr int kMaxChannels = 64;

struct Audio
{
    juce::AudioBuffer<float> samples;
    double rate = 0.0;
};

/** What a file holds, as its checked header says. */
struct Shape
{
    int channels = 0;
    double rate = 0.0;
    juce::int64 frames = 0; // those the file holds
};

/** Checks the file as read() does, without reading its samples: an empty
    string and the file's shape, or the reason read() would give. */
juce::String readShape (const juce::File& file, Shape& shape);

/** Reads a WAV file whole. Returns an empty string and fills `out`, or a
    one-line reason the file cannot be used (the file's name first). A data
    chunk that claims more than the file holds is read as far as the file
    goes, and `note` says so; otherwise `note` stays empty. */
juce::String read (const juce::File& file, Audio& out, juce::String& note);
} // namespace WavInput
