/*
 * Writes a float buffer as a WAV file in one forward pass. header() builds the whole 104-byte
 * header in memory with its final sizes, and write() sends it first. write() then converts the
 * samples a piece at a time into one reused interleaved buffer and appends each piece, followed by
 * a pad byte when the data size is odd. clipping() is separate: it counts the samples beyond full
 * scale and finds the peak.
 */
#include "WavOutput.h"

#include <climits>
#include <cstring>
#include <vector>

namespace WavOutput
{
namespace
{
// JUCE's layout: "RIFF", "WAVE", a "JUNK" chunk of 52 zero bytes (room for
// a 64-bit header it never needs here), "fmt " of 16 bytes, "data".
constexpr int kHeaderBytes = 12 + 8 + 52 + 8 + 16 + 8;

void put32 (std::vector<char>& to, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        to.push_back ((char) (value >> (8 * i)));
}

void put16 (std::vector<char>& to, juce::uint16 value)
{
    to.push_back ((char) value);
    to.push_back ((char) (value >> 8));
}

void putId (std::vector<char>& to, const char* id)
{
    to.insert (to.end(), id, id + 4);
}

std::vector<char> header (int channels, double rate, int bits, juce::uint32 dataBytes)
{
    const int frameBytes = channels * bits / 8;
    std::vector<char> h;
    putId (h, "RIFF");
    // The RIFF size counts everything after its first 8 bytes: the other 96 header bytes, the data
    // and its pad byte. For example, 3 data bytes give 96 + 3 + 1 = 100.
    put32 (h, (juce::uint32) (kHeaderBytes - 8) + dataBytes + (dataBytes & 1));
    putId (h, "WAVE");
    putId (h, "JUNK");
    put32 (h, 52);
    h.insert (h.end(), 52, 0);
    putId (h, "fmt ");
    put32 (h, 16);
    // write() passes only 24 or 32 bits, so 24 gets tag 1 and 32 gets tag 3.
    put16 (h, bits < 32 ? 1 : 3); // integer PCM, float
    put16 (h, (juce::uint16) channels);
    put32 (h, (juce::uint32) (int) rate);
    // For stereo 24-bit at 48000 Hz, frameBytes is 6, which gives 288000 bytes per second.
    put32 (h, (juce::uint32) (int) ((double) frameBytes * rate)); // bytes per second
    put16 (h, (juce::uint16) frameBytes);
    put16 (h, (juce::uint16) bits);
    putId (h, "data");
    put32 (h, dataBytes);
    jassert (h.size() == (size_t) kHeaderBytes);
    return h;
}

/** A float as JUCE's writer turns it into a 32-bit integer on the way to a
    24-bit sample: full scale clipped, then rounded. */
int toInt32 (float sample)
{
    // The samples are clipped at ±1 before scaling, so roundToInt never sees a value outside the
    // int range. -1 maps to INT_MIN, while +1 maps to INT_MAX.
    const double s = sample;
    if (s <= -1.0)
        return INT_MIN;
    if (s >= 1.0)
        return INT_MAX;
    return juce::roundToInt (INT_MAX * s);
}
} // namespace

bool write (OutputFile& file, const juce::AudioBuffer<float>& buffer, double rate, int bits)
{
    const int channels = buffer.getNumChannels(), frames = buffer.getNumSamples();
    if ((bits != 24 && bits != 32) || channels < 1 || channels > 2)
        return false;
    const int sampleBytes = bits / 8, frameBytes = channels * sampleBytes;
    const juce::uint64 dataBytes = (juce::uint64) frames * (juce::uint64) frameBytes;
    // The +1 allows for a possible pad byte. Every size in the header is a 32-bit field, so the
    // RIFF size (data + 96 + pad) must fit in one.
    if (dataBytes + kHeaderBytes + 1 > 0xffffffffu)
        return false;

    const auto head = header (channels, rate, bits, (juce::uint32) dataBytes);
    if (! file.write (head.data(), head.size()))
        return false;
    // Each channel fills its own slot in every frame of this buffer, stepping frameBytes at a
    // time.
    std::vector<char> piece ((size_t) (kPieceFrames * frameBytes));
    for (int start = 0; start < frames; start += kPieceFrames)
    {
        const int n = juce::jmin (kPieceFrames, frames - start);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* from = buffer.getReadPointer (ch, start);
            char* to = piece.data() + ch * sampleBytes;
            if (bits == 24)
                for (int i = 0; i < n; ++i, to += frameBytes)
                    juce::ByteOrder::littleEndian24BitToChars (toInt32 (from[i]) >> 8, to);
            else
                for (int i = 0; i < n; ++i, to += frameBytes)
                {
                    // The float's bit pattern is written unchanged as a little-endian word, so
                    // values beyond ±1 are kept rather than clipped.
                    juce::uint32 word;
                    std::memcpy (&word, from + i, sizeof (word));
                    word = juce::ByteOrder::swapIfBigEndian (word);
                    std::memcpy (to, &word, sizeof (word));
                }
        }
        if (! file.write (piece.data(), (size_t) (n * frameBytes)))
            return false;
    }
    // Writing "" with length 1 writes the string's terminating zero as the pad byte.
    if ((dataBytes & 1) != 0 && ! file.write ("", 1)) // the pad byte of an odd-sized chunk
        return false;
    return ! file.hasFailed();
}

Clipping clipping (const juce::AudioBuffer<float>& buffer)
{
    Clipping c;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (const float* s = buffer.getReadPointer (ch), *end = s + buffer.getNumSamples(); s < end; ++s)
        {
            const float magnitude = std::abs (*s);
            // Only magnitudes strictly above 1 count as clipped, and the count covers all
            // channels.
            c.samples += magnitude > 1.0f ? 1 : 0;
            c.peak = juce::jmax (c.peak, magnitude);
        }
    return c;
}
} // namespace WavOutput
