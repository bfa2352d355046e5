// The render tool reads WAV files whose headers nobody checked: every size,
// channel count and rate in them is checked against the file and against what
// the tool takes before anything is allocated by it, and nothing but the
// format and the audio data is read. (Run under the sanitizer build too: a
// channel count of 32768 used to be read as negative.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <juce_audio_formats/juce_audio_formats.h>

#include "RenderTestFiles.h"
#include "WavInput.h"

using namespace rendertest;

namespace
{
struct Audio
{
    juce::AudioBuffer<float> samples;
    double rate = 0.0;
};

// A WAV file opened and read whole, as the tool reads its inputs: an empty
// string and `out` filled, or the one-line reason; `note` as the reader's.
juce::String readWhole (const juce::File& file, Audio& out, juce::String& note)
{
    WavInput::Reader reader;
    if (auto why = reader.open (file); why.isNotEmpty())
        return why;
    note = reader.note();
    if (auto why = reader.read (out.samples); why.isNotEmpty())
        return why;
    out.rate = reader.shape().rate;
    return {};
}
} // namespace


TEST (RenderWavInput, HostileHeadersAreRefusedBeforeAnythingIsAllocated)
{
    struct Case
    {
        const char* name;
        Wav wav;
        const char* reason; // after "<path>: "
    };
    const auto with = [] (auto change) {
        Wav w;
        change (w);
        return w;
    };
    const juce::String formats = WavInput::kFormats;
    const Case table[] = {
        { "32768 channels", with ([] (Wav& w) { w.channels = 32768; w.frames = 1; }), "32768 channels; render takes 1 to 64" },
        { "65535 channels", with ([] (Wav& w) { w.channels = 65535; w.frames = 1; }), "65535 channels; render takes 1 to 64" },
        { "no channels", with ([] (Wav& w) { w.channels = 0; }), "0 channels; render takes 1 to 64" },
        { "65 channels", with ([] (Wav& w) { w.channels = 65; }), "65 channels; render takes 1 to 64" },
        { "rate 0", with ([] (Wav& w) { w.rate = 0; }), "a rate of 0 Hz; render takes 8000 to 768000 Hz" },
        { "rate 100", with ([] (Wav& w) { w.rate = 100; }), "a rate of 100 Hz; render takes 8000 to 768000 Hz" },
        { "rate 768001", with ([] (Wav& w) { w.rate = 768001; }), "a rate of 768001 Hz; render takes 8000 to 768000 Hz" },
        { "rate 4294967295", with ([] (Wav& w) { w.rate = 0xFFFFFFFFu; }), "a rate of 4294967295 Hz; render takes 8000 to 768000 Hz" },
        { "12-bit", with ([] (Wav& w) { w.bits = 12; }), "12-bit integer samples; render reads " },
        { "64-bit float", with ([] (Wav& w) { w.tag = 3; w.bits = 64; }), "64-bit float samples; render reads " },
        { "ADPCM", with ([] (Wav& w) { w.tag = 2; w.bits = 4; }), "its samples are neither integer PCM nor float; render reads " },
        { "bext claims 4 GB", with ([] (Wav& w) { w.before = chunkClaiming ("bext", 0xFFFFFF00u, 16); }),
          "its \"bext\" chunk claims 4294967040 bytes, more than the file holds" },
        // 200 bytes held, then the empty data chunk's 8: one byte short.
        { "LIST claims one byte too many", with ([] (Wav& w) { w.before = chunkClaiming ("LIST", 209, 200); w.frames = 0; }),
          "its \"LIST\" chunk claims 209 bytes, more than the file holds" },
        { "data before format", with ([] (Wav& w) { w.dataFirst = true; }), "its format and data chunks are not one of each, in that order" },
        { "two data chunks", with ([] (Wav& w) { w.twoDataChunks = true; }), "its format and data chunks are not one of each, in that order" },
        { "RIFX", with ([] (Wav& w) { w.form = "RIFX"; }), "not a file render reads; it reads " },
    };
    Folder folder;
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.write ("hostile.wav", c.wav.bytes());
        Audio audio;
        juce::String note;
        const auto why = readWhole (file, audio, note);
        EXPECT_TRUE (why.startsWith (file.getFullPathName() + ": " + c.reason)) << why;
        EXPECT_EQ (audio.samples.getNumChannels(), 0);
    }

    for (const auto& [name, bytes] : { std::pair { "flac.flac", juce::String ("fLaC") + juce::String::repeatedString ("x", 60) },
                                       std::pair { "short.wav", juce::String ("RIFF") }, std::pair { "empty.wav", juce::String() } })
    {
        const auto file = folder.dir.getChildFile (name);
        file.replaceWithText (bytes);
        Audio audio;
        juce::String note;
        EXPECT_EQ (readWhole (file, audio, note), file.getFullPathName() + ": not a file render reads; it reads " + formats)
            << name;
    }
    Audio audio;
    juce::String note;
    const auto missing = folder.dir.getChildFile ("missing.wav");
    EXPECT_EQ (readWhole (missing, audio, note), missing.getFullPathName() + ": no such file");
}

// A data chunk that claims more than the file holds (0xFFFFFFFF, as streamed
// WAV files carry) is read as far as the file goes, and the tool says so.
TEST (RenderWavInput, ADataChunkLongerThanTheFileIsReadAsFarAsItGoes)
{
    Folder folder;
    Wav wav;
    wav.channels = 2;
    wav.frames = 480;
    wav.claimedDataBytes = 0xFFFFFFFF;
    const auto file = folder.write ("stream.wav", wav.bytes());
    Audio audio;
    juce::String note;
    ASSERT_EQ (readWhole (file, audio, note), juce::String());
    EXPECT_EQ (audio.samples.getNumChannels(), 2);
    EXPECT_EQ (audio.samples.getNumSamples(), 480);
    EXPECT_EQ (note, file.getFullPathName() + ": its data chunk claims 4294967295 bytes, the file holds 1920; reading 480 frames");
}

// Metadata chunks are stepped over unread, wherever they stand: XML nested
// 30,000 deep in an iXML or axml chunk used to overflow the stack of the
// parser JUCE's WAV reader hands them to, and garbage in any other chunk is
// nobody's business. The samples are those of the same file without them.
TEST (RenderWavInput, ReadsOnlyTheFormatAndTheAudio)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock before, after;
    };
    juce::MemoryOutputStream garbage;
    for (int i = 0; i < 256; ++i)
        garbage.writeByte ((char) (i * 151));
    const auto chunk = [&] (const char* id) {
        juce::MemoryOutputStream out;
        out.write (id, 4);
        out.writeInt ((int) garbage.getDataSize());
        out << garbage.getMemoryBlock();
        return out.getMemoryBlock();
    };
    const auto joined = [] (std::initializer_list<juce::MemoryBlock> blocks) {
        juce::MemoryBlock all;
        for (const auto& b : blocks)
            all.append (b.getData(), b.getSize());
        return all;
    };
    const Case table[] = {
        { "iXML nested 30,000 deep", nestedXmlChunk ("iXML", 30000), {} },
        { "axml nested 30,000 deep", nestedXmlChunk ("axml", 30000), {} },
        { "both after the data", {}, joined ({ nestedXmlChunk ("iXML", 30000), nestedXmlChunk ("axml", 30000) }) },
        { "garbage in bext, LIST, cue, smpl, acid and iXML",
          joined ({ chunk ("bext"), chunk ("LIST"), chunk ("cue "), chunk ("smpl"), chunk ("acid") }), chunk ("iXML") },
    };
    Folder folder;
    Wav plain;
    plain.channels = 2;
    plain.bits = 24;
    plain.frames = 4800;
    Audio expected;
    juce::String note;
    ASSERT_EQ (readWhole (folder.write ("plain.wav", plain.bytes()), expected, note), juce::String());
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        Wav wav = plain;
        wav.before = c.before;
        wav.after = c.after;
        Audio audio;
        ASSERT_EQ (readWhole (folder.write ("metadata.wav", wav.bytes()), audio, note), juce::String());
        EXPECT_TRUE (note.isEmpty());
        ASSERT_EQ (audio.samples.getNumChannels(), 2);
        ASSERT_EQ (audio.samples.getNumSamples(), 4800);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (audio.samples.getReadPointer (ch), expected.samples.getReadPointer (ch), 4800 * sizeof (float)), 0);
    }
}

// What JUCE writes reads back sample for sample, in every format the tool
// takes, up to 64 channels and at both ends of the rate range, and bit for
// bit as JUCE's own reader decodes a file without metadata (so renders do
// not change with the reader).
TEST (RenderWavInput, ReadsWhatItTakes)
{
    struct Case
    {
        int channels, bits;
        double rate;
    };
    Folder folder;
    for (const auto& c : { Case { 1, 16, 48000.0 }, Case { 2, 24, 8000.0 }, Case { 64, 32, 768000.0 }, Case { 3, 8, 44100.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, " << c.bits << " bits, " << c.rate << " Hz");
        juce::AudioBuffer<float> written (c.channels, 300);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 300; ++i)
                written.setSample (ch, i, (float) ((i * 37 + ch * 11) % 200 - 100) / 128.0f);
        const auto file = folder.dir.getChildFile ("good.wav");
        file.deleteFile();
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                new juce::FileOutputStream (file), c.rate, (unsigned) c.channels, c.bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (written, 0, 300));
        }
        Audio audio;
        juce::String note;
        ASSERT_EQ (readWhole (file, audio, note), juce::String());
        EXPECT_TRUE (note.isEmpty());
        EXPECT_EQ (audio.rate, c.rate);
        ASSERT_EQ (audio.samples.getNumChannels(), c.channels);
        ASSERT_EQ (audio.samples.getNumSamples(), 300);
        const float step = std::ldexp (1.0f, 1 - c.bits);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 300; ++i)
                ASSERT_NEAR (audio.samples.getSample (ch, i), written.getSample (ch, i), step) << ch << " " << i;

        std::unique_ptr<juce::AudioFormatReader> juceReader (
            juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (juceReader, nullptr);
        juce::AudioBuffer<float> decoded (c.channels, 300);
        juceReader->read (&decoded, 0, 300, 0, true, true);
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (std::memcmp (audio.samples.getReadPointer (ch), decoded.getReadPointer (ch), 300 * sizeof (float)), 0) << ch;
    }
}

// The header is parsed once, when the file is opened, and the audio read
// later is exactly the frames that were checked: a file that grows in
// between (a recording still being written, its data chunk claiming
// 0xFFFFFFFF bytes) is read as it was when opened, and one cut shorter
// says so rather than read what is no longer there.
TEST (RenderWavInput, ReadsTheFramesItCheckedWhateverTheFileDoesAfter)
{
    struct Case
    {
        const char* name;
        juce::int64 bytesAfterOpen; // the file's size change between open and read
        const char* said;           // after "<path>: ", empty when read
    };
    const Case table[] = {
        { "grows by 1,000,000 frames", 2000000, "" },
        { "cut by 100 frames", -200, "it is shorter than when render opened it; its audio ends at frame 380 of 480" },
    };
    Folder folder;
    Wav wav;
    wav.frames = 480;
    wav.claimedDataBytes = 0xFFFFFFFF;
    Audio expected;
    juce::String note;
    ASSERT_EQ (readWhole (folder.write ("before.wav", wav.bytes()), expected, note), juce::String());
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.write ("recording.wav", wav.bytes());
        WavInput::Reader reader;
        ASSERT_EQ (reader.open (file), juce::String());
        EXPECT_EQ (reader.shape().frames, 480);
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (file.getSize() + c.bytesAfterOpen)), 0);

        juce::AudioBuffer<float> samples;
        const auto said = reader.read (samples);
        if (juce::String (c.said).isNotEmpty())
        {
            EXPECT_EQ (said, file.getFullPathName() + ": " + c.said);
            continue;
        }
        ASSERT_EQ (said, juce::String());
        ASSERT_EQ (samples.getNumSamples(), 480);
        EXPECT_EQ (std::memcmp (samples.getReadPointer (0), expected.samples.getReadPointer (0), 480 * sizeof (float)), 0);
    }
}
