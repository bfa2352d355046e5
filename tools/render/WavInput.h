#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include "InputFile.h"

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

/** What a file holds, as its checked header says. */
struct Shape
{
    int channels = 0;
    double rate = 0.0;
    juce::int64 frames = 0; // those the file holds
};

/** One WAV file: its header parsed once, when it is opened, and its audio
    read later through the same open file, exactly the frames open() found
    and checked. A file that changes in between (a recording still being
    written) cannot make read() hold more than was checked. */
class Reader
{
public:
    /** Opens the file (a regular file only) and walks its chunks once. An
        empty string, or one line why it cannot be used (the file's name
        first). */
    juce::String open (const juce::File& file);

    /** What open() found. */
    const Shape& shape() const noexcept { return found; }

    /** One line (the file's name first) where the file is read other than
        as its header says: a data chunk that claims more than the file
        holds, or a damaged chunk after the audio that was skipped. Empty
        otherwise. */
    const juce::String& note() const noexcept { return remark; }

    /** Decodes the frames open() found into `samples`, resized to the
        shape. An empty string, or one line why not (the file's name first):
        no memory for them, or the file is shorter than it was when opened. */
    juce::String read (juce::AudioBuffer<float>& samples);

    /** The checked "fmt " chunk. */
    struct Format
    {
        int channels = 0;
        juce::uint32 rate = 0;
        int bits = 0;
        bool isFloat = false;
    };

private:
    juce::File name;
    InputFile file;
    Format format;
    Shape found;
    juce::int64 dataStart = 0;
    juce::String remark;
};
} // namespace WavInput
