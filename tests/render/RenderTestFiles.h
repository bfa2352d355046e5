#pragma once

// Files for the render tool's tests, built byte by byte so that any field
// can lie, in a scratch folder that goes with the test.
#include <juce_core/juce_core.h>

namespace rendertest
{
/** A WAV file's bytes, built field by field so that any field can lie. */
struct Wav
{
    int tag = 1, channels = 1, bits = 16;
    juce::uint32 rate = 48000;
    juce::int64 frames = 100;
    juce::int64 claimedDataBytes = -1; // -1: what the frames take
    juce::int64 riffSize = -1;         // -1: what the file holds after it
    bool padByte = true;               // after an odd-sized data chunk
    juce::MemoryBlock before;          // chunks between the format and the data
    juce::MemoryBlock after;           // chunks after the data
    bool dataFirst = false, twoDataChunks = false;
    juce::String form = "RIFF";

    juce::MemoryBlock bytes() const
    {
        juce::MemoryOutputStream fmt, data, body, file;
        fmt.writeShort ((short) tag);
        fmt.writeShort ((short) channels);
        fmt.writeInt ((int) rate);
        fmt.writeInt ((int) (juce::uint32) ((juce::int64) rate * channels * bits / 8));
        fmt.writeShort ((short) (channels * bits / 8));
        fmt.writeShort ((short) bits);
        const juce::int64 dataBytes = frames * channels * bits / 8;
        for (juce::int64 i = 0; i < dataBytes; ++i)
            data.writeByte ((char) (i * 7));

        const auto chunk = [&] (const char* id, const juce::MemoryBlock& content, juce::int64 claimed) {
            body.write (id, 4);
            body.writeInt ((int) (juce::uint32) claimed);
            body << content;
        };
        const juce::int64 claimed = claimedDataBytes >= 0 ? claimedDataBytes : dataBytes;
        body.write ("WAVE", 4);
        if (dataFirst)
            chunk ("data", data.getMemoryBlock(), claimed);
        chunk ("fmt ", fmt.getMemoryBlock(), (juce::int64) fmt.getDataSize());
        body << before;
        if (! dataFirst)
            chunk ("data", data.getMemoryBlock(), claimed);
        if (padByte && dataBytes % 2 != 0 && claimed == dataBytes)
            body.writeByte (0);
        if (twoDataChunks)
            chunk ("data", data.getMemoryBlock(), dataBytes);
        body << after;
        file.write (form.toRawUTF8(), 4);
        file.writeInt ((int) (juce::uint32) (riffSize >= 0 ? riffSize : (juce::int64) body.getDataSize()));
        file << body.getMemoryBlock();
        return file.getMemoryBlock();
    }
};

/** A chunk header claiming `claimed` bytes, followed by `held` zero bytes. */
inline juce::MemoryBlock chunkClaiming (const char* id, juce::uint32 claimed, int held)
{
    juce::MemoryOutputStream out;
    out.write (id, 4);
    out.writeInt ((int) claimed);
    for (int i = 0; i < held; ++i)
        out.writeByte (0);
    return out.getMemoryBlock();
}

/** A metadata chunk ("iXML", "axml") holding `depth` nested elements, opened
    and never closed: 30,000 of them are 90 KB, and a parser that recurses
    once per level runs out of stack long before it finds the text unclosed. */
inline juce::MemoryBlock nestedXmlChunk (const char* id, int depth)
{
    const auto text = juce::String::repeatedString ("<a>", depth);
    juce::MemoryOutputStream out;
    out.write (id, 4);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    if (text.getNumBytesAsUTF8() % 2 != 0)
        out.writeByte (0);
    return out.getMemoryBlock();
}

/** A scratch folder, removed with everything in it. */
struct Folder
{
    juce::TemporaryFile name;
    juce::File dir = name.getFile();
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }

    juce::String path (const juce::String& file) const { return dir.getChildFile (file).getFullPathName(); }

    juce::File write (const juce::String& fileName, const juce::MemoryBlock& bytes) const
    {
        const auto f = dir.getChildFile (fileName);
        f.replaceWithData (bytes.getData(), bytes.getSize());
        return f;
    }
};
} // namespace rendertest
