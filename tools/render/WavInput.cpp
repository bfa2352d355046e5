#include "WavInput.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ProcessorSupport.h"

namespace WavInput
{
const char* const kFormats = "RIFF WAV files: integer PCM of 8, 16, 24 or 32 bits, or 32-bit float";

namespace
{
struct Format
{
    int channels = 0;
    juce::uint32 rate = 0;
    int bits = 0;
    bool isFloat = false;
};

// The tail every WAVE_FORMAT_EXTENSIBLE sub-format GUID shares; its first
// four bytes are the plain format tag (1 integer PCM, 3 float).
const unsigned char kGuidTail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

/** A chunk name as text, with anything unprintable as '?'. */
juce::String chunkName (const char (&id)[4])
{
    juce::String name;
    for (char c : id)
        name << (c >= 0x20 && c < 0x7f ? c : '?');
    return name;
}

/** The "fmt " chunk's body (length bytes at the stream's position), or a
    reason it is not one render reads. */
juce::String readFormat (juce::InputStream& in, juce::uint32 length, Format& f)
{
    if (length < 16)
        return "its format chunk is too short";
    int tag = (juce::uint16) in.readShort();
    f.channels = (juce::uint16) in.readShort();
    f.rate = (juce::uint32) in.readInt();
    in.skipNextBytes (6); // bytes per second, block alignment
    f.bits = (juce::uint16) in.readShort();
    if (tag == 0xfffe)
    {
        unsigned char guid[16] {};
        if (length < 40)
            return "its format chunk is too short";
        in.skipNextBytes (8); // extension size, valid bits, channel mask
        in.read (guid, sizeof (guid));
        if (std::memcmp (guid + 4, kGuidTail, sizeof (kGuidTail)) != 0 || guid[1] != 0 || guid[2] != 0 || guid[3] != 0)
            tag = -1;
        else
            tag = guid[0];
    }
    f.isFloat = tag == 3;
    if (tag != 1 && tag != 3)
        return juce::String ("its samples are neither integer PCM nor float; render reads ") + kFormats;
    if (f.isFloat ? f.bits != 32 : (f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32))
        return juce::String (f.bits) + "-bit " + (f.isFloat ? "float" : "integer") + " samples; render reads " + kFormats;
    if (f.channels < 1 || f.channels > kMaxChannels)
        return juce::String (f.channels) + " channels; render takes 1 to " + juce::String (kMaxChannels);
    if (! ProcessorSupport::isSupportedRate ((double) f.rate))
        return "a rate of " + juce::String (f.rate) + " Hz; render takes " + juce::String (ProcessorSupport::kLowestRate, 0)
               + " to " + juce::String (ProcessorSupport::kHighestRate, 0) + " Hz";
    return {};
}

/** Walks the file's chunks with every size checked against the file: one
    format chunk, then one data chunk, and nothing that claims bytes the file
    does not hold. Every other chunk is stepped over unread: metadata (iXML,
    axml, bext, LIST) is nothing the tool needs, and a reader that parses it
    hands untrusted XML to a recursive parser. The data chunk alone may run
    past the end (a recording that was cut short, or a stream whose length
    was never written): its frames are those the file holds. */
juce::String walk (const juce::File& file, Format& format, juce::int64& frames, juce::int64& dataStart, juce::String& note)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return "cannot open it";
    const juce::int64 fileSize = in.getTotalLength();
    const juce::String notWav = juce::String ("not a file render reads; it reads ") + kFormats;
    char id[4] {};
    if (fileSize < 12 || in.read (id, 4) != 4 || std::memcmp (id, "RIFF", 4) != 0)
        return notWav;
    const juce::int64 end = std::min (fileSize, 8 + (juce::int64) (juce::uint32) in.readInt());
    if (in.read (id, 4) != 4 || std::memcmp (id, "WAVE", 4) != 0)
        return notWav;

    bool haveFormat = false, haveData = false;
    for (juce::int64 pos = 12; pos + 8 <= end;)
    {
        in.setPosition (pos);
        in.read (id, 4);
        const auto length = (juce::uint32) in.readInt();
        const juce::int64 body = pos + 8, held = fileSize - body;
        const bool isData = std::memcmp (id, "data", 4) == 0;
        if (isData || std::memcmp (id, "fmt ", 4) == 0)
        {
            if (isData ? (haveData || ! haveFormat) : (haveFormat || haveData))
                return "its format and data chunks are not one of each, in that order";
        }
        if (isData)
        {
            haveData = true;
            dataStart = body;
            const juce::int64 bytes = std::min ((juce::int64) length, held);
            frames = bytes / (format.channels * format.bits / 8);
            if ((juce::int64) length > held)
                note = "its data chunk claims " + juce::String ((juce::int64) length) + " bytes, the file holds "
                       + juce::String (held) + "; reading " + juce::String (frames) + " frames";
        }
        else if ((juce::int64) length > held)
        {
            return "its \"" + chunkName (id) + "\" chunk claims " + juce::String ((juce::int64) length)
                   + " bytes, more than the file holds";
        }
        else if (std::memcmp (id, "fmt ", 4) == 0)
        {
            haveFormat = true;
            if (auto why = readFormat (in, length, format); why.isNotEmpty())
                return why;
        }
        pos = body + length + (length & 1);
    }
    if (! haveData)
        return "it holds no audio data";
    if (frames * format.channels > kMaxSamples)
        return juce::String (frames * format.channels) + " samples; render takes at most " + juce::String (kMaxSamples)
               + " (all channels together)";
    return {};
}

/** Decodes n interleaved frames into the channels of `out` from frame
    `start` on, with `sample` turning one sample's bytes into a float. */
template <typename Sample>
void deinterleave (const char* frames, int n, int sampleBytes, juce::AudioBuffer<float>& out, int start, Sample&& sample)
{
    const int channels = out.getNumChannels(), frameBytes = channels * sampleBytes;
    for (int ch = 0; ch < channels; ++ch)
    {
        float* to = out.getWritePointer (ch, start);
        const char* from = frames + ch * sampleBytes;
        for (int i = 0; i < n; ++i, from += frameBytes)
            to[i] = sample (from);
    }
}

/** Decodes as JUCE's own WAV reader does: integers scaled by their full
    scale (8-bit ones are unsigned), floats as they are. */
void decode (const char* frames, int n, const Format& f, juce::AudioBuffer<float>& out, int start)
{
    const int bytes = f.bits / 8;
    if (f.isFloat)
        deinterleave (frames, n, bytes, out, start, [] (const char* p) {
            const auto word = juce::ByteOrder::littleEndianInt (p);
            float value;
            std::memcpy (&value, &word, sizeof (value));
            return value;
        });
    else if (f.bits == 8)
        deinterleave (frames, n, bytes, out, start,
                      [] (const char* p) { return (float) ((int) (juce::uint8) *p - 128) * (1.0f / 128.0f); });
    else if (f.bits == 16)
        deinterleave (frames, n, bytes, out, start, [] (const char* p) {
            return (float) (juce::int16) juce::ByteOrder::littleEndianShort (p) * (1.0f / 32768.0f);
        });
    else if (f.bits == 24)
        deinterleave (frames, n, bytes, out, start,
                      [] (const char* p) { return (float) juce::ByteOrder::littleEndian24Bit (p) * (1.0f / 8388608.0f); });
    else
        deinterleave (frames, n, bytes, out, start, [] (const char* p) {
            return (float) (juce::int32) juce::ByteOrder::littleEndianInt (p) * (1.0f / 2147483648.0f);
        });
}

/** The checked header: an empty string, or the reason (the file's name first). */
juce::String check (const juce::File& file, Format& format, juce::int64& frames, juce::int64& dataStart, juce::String& note)
{
    const auto fail = [&] (const juce::String& why) { return file.getFullPathName() + ": " + why; };
    if (! file.existsAsFile())
        return fail ("no such file");
    if (auto why = walk (file, format, frames, dataStart, note); why.isNotEmpty())
        return fail (why);
    if (note.isNotEmpty())
        note = fail (note);
    return {};
}
} // namespace

juce::String readShape (const juce::File& file, Shape& shape)
{
    Format format;
    juce::int64 frames = 0, dataStart = 0;
    juce::String note;
    if (auto why = check (file, format, frames, dataStart, note); why.isNotEmpty())
        return why;
    shape = { format.channels, (double) format.rate, frames };
    return {};
}

juce::String read (const juce::File& file, Audio& out, juce::String& note)
{
    Format format;
    juce::int64 frames = 0, dataStart = 0;
    if (auto why = check (file, format, frames, dataStart, note); why.isNotEmpty())
        return why;

    // The samples are decoded here rather than by JUCE's WAV reader: that
    // reader parses every metadata chunk, and its XML parser recurses once
    // per nesting level (30,000 nested elements in an iXML chunk overflow
    // the stack).
    juce::FileInputStream in (file);
    if (! in.openedOk() || ! in.setPosition (dataStart))
        return file.getFullPathName() + ": cannot read it";
    const int frameBytes = format.channels * format.bits / 8;
    const int pieceFrames = juce::jmax (1, (1 << 16) / frameBytes);
    std::vector<char> piece ((size_t) (pieceFrames * frameBytes));
    out.samples.setSize (format.channels, (int) frames);
    for (juce::int64 start = 0; start < frames; start += pieceFrames)
    {
        const int n = (int) std::min<juce::int64> (pieceFrames, frames - start);
        if (in.read (piece.data(), n * frameBytes) != n * frameBytes)
        {
            out.samples.setSize (0, 0);
            return file.getFullPathName() + ": cannot read it";
        }
        decode (piece.data(), n, format, out.samples, (int) start);
    }
    out.rate = (double) format.rate;
    return {};
}
} // namespace WavInput
