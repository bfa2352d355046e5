#include "WavInput.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "ProcessorSupport.h"

namespace WavInput
{
const char* const kFormats = "RIFF WAV files: integer PCM of 8, 16, 24 or 32 bits, or 32-bit float";

namespace
{
using Format = Reader::Format;

// The tail every WAVE_FORMAT_EXTENSIBLE sub-format GUID shares; its first
// four bytes are the plain format tag (1 integer PCM, 3 float).
const unsigned char kGuidTail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

juce::uint32 le32 (const char* p)
{
    return juce::ByteOrder::littleEndianInt (p);
}

juce::uint16 le16 (const char* p)
{
    return juce::ByteOrder::littleEndianShort (p);
}

/** A chunk name as text, with anything unprintable as '?'. */
juce::String chunkName (const char* id)
{
    juce::String name;
    for (int i = 0; i < 4; ++i)
        name << (id[i] >= 0x20 && id[i] < 0x7f ? id[i] : '?');
    return name;
}

/** Whether four bytes can name a chunk: printable ASCII, as every chunk
    name is. */
bool isChunkName (const char* id)
{
    return std::all_of (id, id + 4, [] (char c) { return c >= 0x20 && c < 0x7f; });
}

/** The header's bytes through one buffer: a chunk header costs one copy
    from it, and the system is asked again only when the walk leaves the
    buffered window (so a header of a million empty chunks is a few hundred
    reads, not two million). */
class HeaderBytes
{
public:
    explicit HeaderBytes (const InputFile& f) : file (f) {}

    /** Up to n (at most kWindow) bytes at pos: how many there are (fewer at
        the end of the file), or -1 when the system could not read them. */
    int at (juce::int64 pos, char* to, int n)
    {
        jassert (n <= kWindow);
        if (pos < start || pos + n > start + held)
        {
            const auto got = file.readAt (pos, window.data(), kWindow);
            if (got < 0)
                return -1;
            start = pos;
            held = got;
        }
        const int available = (int) std::clamp<juce::int64> (start + held - pos, 0, n);
        std::memcpy (to, window.data() + (pos - start), (size_t) available);
        return available;
    }

private:
    static constexpr int kWindow = 1 << 16;
    const InputFile& file;
    std::vector<char> window = std::vector<char> (kWindow);
    juce::int64 start = 0, held = 0;
};

/** The "fmt " chunk's body (its first bytes, up to 40), or a reason it is
    not one render reads. */
juce::String readFormat (const char* body, juce::uint32 length, Format& f)
{
    if (length < 16)
        return "its format chunk is too short";
    int tag = le16 (body);
    f.channels = le16 (body + 2);
    f.rate = le32 (body + 4);
    f.bits = le16 (body + 14); // after the bytes per second and the block alignment
    if (tag == 0xfffe)
    {
        if (length < 40)
            return "its format chunk is too short";
        // After the extension size, the valid bits and the channel mask.
        const auto* guid = reinterpret_cast<const unsigned char*> (body + 24);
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

/** What the walk found: the format, where the audio starts and how many
    whole frames the file holds of it, and a note where the file is read
    other than as its header says. */
struct Found
{
    Format format;
    juce::int64 dataStart = 0, frames = 0;
    juce::String note;
};

/** Walks the file's chunks once, every size checked against the file: one
    format chunk, then one data chunk, and before the audio nothing that
    claims bytes the file does not hold. Every other chunk is stepped over
    unread: metadata (iXML, axml, bext, LIST) is nothing the tool needs, and
    a reader that parses it hands untrusted XML to a recursive parser.

    Files as other readers take them:
    - The data chunk may run past the end (a recording that was cut short,
      or a stream whose length was never written): its frames are those the
      file holds.
    - A RIFF size that ends before the audio (0 or 4 from a stream whose
      sizes were never written) does not end the walk: it goes on to the end
      of the file. One that holds the audio ends it.
    - After a whole data chunk, a chunk that claims more than the file holds
      or bytes that name no chunk end the walk, with a note: the audio is
      there, and what follows it is nothing render reads.
    - An odd-sized chunk is followed by a pad byte; a writer that left it
      out is recognised by the next chunk's name starting one byte early. */
juce::String walk (const InputFile& file, Found& found)
{
    HeaderBytes bytes (file);
    const juce::int64 fileSize = file.size();
    const juce::String notWav = juce::String ("not a file render reads; it reads ") + kFormats;
    const auto unreadable = [] { return "cannot read it (" + juce::String (std::strerror (errno)) + ")"; };
    char riff[12];
    const int riffBytes = bytes.at (0, riff, 12);
    if (riffBytes < 0)
        return unreadable();
    if (riffBytes < 12 || std::memcmp (riff, "RIFF", 4) != 0 || std::memcmp (riff + 8, "WAVE", 4) != 0)
        return notWav;
    const juce::int64 riffEnd = std::min (fileSize, 8 + (juce::int64) le32 (riff + 4));

    auto& format = found.format;
    bool haveFormat = false, haveData = false;
    juce::int64 end = fileSize;
    for (juce::int64 pos = 12; pos + 8 <= end;)
    {
        char header[8];
        const int got = bytes.at (pos, header, 8);
        if (got < 0)
            return unreadable();
        if (got < 8)
            return "it is shorter than when render opened it";
        const char* id = header;
        const auto length = le32 (header + 4);
        const juce::int64 body = pos + 8, held = fileSize - body;
        const bool isData = std::memcmp (id, "data", 4) == 0, isFormat = std::memcmp (id, "fmt ", 4) == 0;
        if (haveData && ! isChunkName (id))
        {
            found.note = "after its audio, " + juce::String (fileSize - pos) + " bytes that are no chunk; render skipped them";
            break;
        }
        if ((isData || isFormat) && (isData ? (haveData || ! haveFormat) : (haveFormat || haveData)))
            return "its format and data chunks are not one of each, in that order";
        if (isData)
        {
            haveData = true;
            found.dataStart = body;
            const juce::int64 dataBytes = std::min ((juce::int64) length, held);
            found.frames = dataBytes / (format.channels * format.bits / 8);
            if ((juce::int64) length > held)
            {
                found.note = "its data chunk claims " + juce::String ((juce::int64) length) + " bytes, the file holds "
                             + juce::String (held) + "; reading " + juce::String (found.frames) + " frames";
                break;
            }
            if (riffEnd >= body + length)
                end = riffEnd; // bytes after the RIFF form are none of its chunks
        }
        else if ((juce::int64) length > held)
        {
            const auto claim = "its \"" + chunkName (id) + "\" chunk " + (haveData ? "after the audio " : "") + "claims "
                               + juce::String ((juce::int64) length) + " bytes, ";
            if (! haveData)
                return claim + "more than the file holds";
            found.note = claim + "the file holds " + juce::String (held) + "; render skipped it";
            break;
        }
        else if (isFormat)
        {
            haveFormat = true;
            char body40[40] {};
            if (bytes.at (body, body40, (int) std::min<juce::uint32> (length, 40)) < 0)
                return unreadable();
            if (auto why = readFormat (body40, length, format); why.isNotEmpty())
                return why;
        }

        pos = body + length;
        if ((length & 1) != 0)
        {
            char next[9];
            const int there = bytes.at (pos, next, 9);
            const bool padLeftOut = there >= 8 && next[0] != 0 && isChunkName (next) && ! (there == 9 && isChunkName (next + 1));
            pos += padLeftOut ? 0 : 1;
        }
    }
    if (! haveData)
        return "it holds no audio data";
    if (found.frames * format.channels > kMaxSamples)
        return juce::String (found.frames * format.channels) + " samples; render takes at most " + juce::String (kMaxSamples)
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
} // namespace

juce::String Reader::open (const juce::File& f)
{
    name = f;
    const auto fail = [&] (const juce::String& why) { return f.getFullPathName() + ": " + why; };
    if (auto why = file.open (f); why.isNotEmpty())
        return fail (why);
    Found walked;
    if (auto why = walk (file, walked); why.isNotEmpty())
        return fail (why);
    format = walked.format;
    dataStart = walked.dataStart;
    found = { format.channels, (double) format.rate, walked.frames };
    remark = walked.note.isEmpty() ? juce::String() : fail (walked.note);
    return {};
}

juce::String Reader::read (juce::AudioBuffer<float>& samples)
{
    // The samples are decoded here rather than by JUCE's WAV reader: that
    // reader parses every metadata chunk, and its XML parser recurses once
    // per nesting level (30,000 nested elements in an iXML chunk overflow
    // the stack).
    const auto fail = [&] (const juce::String& why) {
        samples.setSize (0, 0);
        return name.getFullPathName() + ": " + why;
    };
    jassert (file.descriptor() >= 0);
    try
    {
        samples.setSize (found.channels, (int) found.frames);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("not enough memory to hold its " + juce::String (found.frames * found.channels) + " samples");
    }
    const int frameBytes = format.channels * format.bits / 8;
    const int pieceFrames = juce::jmax (1, (1 << 16) / frameBytes);
    std::vector<char> piece ((size_t) (pieceFrames * frameBytes));
    for (juce::int64 start = 0; start < found.frames; start += pieceFrames)
    {
        const int n = (int) std::min<juce::int64> (pieceFrames, found.frames - start);
        const auto got = file.readAt (dataStart + start * frameBytes, piece.data(), n * frameBytes);
        if (got < 0)
            return fail ("cannot read it (" + juce::String (std::strerror (errno)) + ")");
        if (got < n * frameBytes)
            return fail ("it is shorter than when render opened it; its audio ends at frame "
                         + juce::String (start + got / frameBytes) + " of " + juce::String (found.frames));
        decode (piece.data(), n, format, samples, (int) start);
    }
    return {};
}
} // namespace WavInput
