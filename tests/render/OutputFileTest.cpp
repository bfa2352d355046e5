// The render tool's files are written beside their targets and moved over
// them only when whole; every write, the sync and the close are checked, and
// bytes go to the system in bounded pieces. WAV files are written without
// seeking. What the tool holds in memory keeps to one limit, the output's
// channels counted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "OutputFile.h"
#include "RenderLimits.h"
#include "RenderTestFiles.h"
#include "WavOutput.h"

using namespace rendertest;

namespace
{
struct stat statOf (const juce::File& file)
{
    struct stat info {};
    ::lstat (file.getFullPathName().toRawUTF8(), &info);
    return info;
}

/** Every name in the folder, hidden ones too, sorted. */
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
} // namespace

// Pieces of one byte, a few, and more than any one write: the bytes arrive
// whole and in order. Until the new file is moved, the target is the old
// file (same bytes, same inode); after, it is the new one, through a link
// too, and nothing else is left in the folder.
TEST (RenderOutputFile, WritesInPiecesAndReplacesTheTargetOnlyWhenWhole)
{
    juce::MemoryBlock bytes (10007);
    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char) (i * 31 + i / 251);
    for (const size_t piece : { (size_t) 1, (size_t) 3, (size_t) 4096, OutputFile::kMaxPiece })
        for (const bool throughLink : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "pieces of " << piece << (throughLink ? ", through a link" : ""));
            Folder folder;
            const auto target = folder.write ("out.wav", juce::MemoryBlock ("old bounce", 10));
            const auto named = throughLink ? folder.dir.getChildFile ("link.wav") : target;
            if (throughLink)
            {
                ASSERT_TRUE (target.createSymbolicLink (named, true));
            }
            const auto before = namesIn (folder.dir);
            const auto inode = statOf (target).st_ino;
            {
                OutputFile file (piece);
                ASSERT_EQ (file.open (named), juce::String());
                ASSERT_TRUE (file.write (bytes.getData(), 5000));
                ASSERT_TRUE (file.write (static_cast<const char*> (bytes.getData()) + 5000, bytes.getSize() - 5000));
                EXPECT_EQ (file.getPosition(), (juce::int64) bytes.getSize());
                ASSERT_EQ (file.finish(), juce::String());
                EXPECT_EQ (contentOf (target), juce::MemoryBlock ("old bounce", 10));
                EXPECT_EQ (statOf (target).st_ino, inode);
                EXPECT_EQ (namesIn (folder.dir).size(), before.size() + 1) << "the new file waits beside the target";
                ASSERT_EQ (file.replaceTarget(), juce::String());
            }
            EXPECT_EQ (contentOf (target), bytes);
            EXPECT_EQ (namesIn (folder.dir), before);
            EXPECT_EQ (S_ISLNK (statOf (named).st_mode), throughLink) << "a link stays a link";
        }
}

// A file not finished, or finished and not moved, is removed; a device is
// written in place and its failure reported as the system words it; a name
// that cannot be written is refused when opened.
TEST (RenderOutputFile, AFileNotWrittenWholeLeavesNothingAndSaysWhy)
{
    Folder folder;
    const auto target = folder.write ("out.wav", juce::MemoryBlock ("old bounce", 10));
    const auto inode = statOf (target).st_ino;
    const auto before = namesIn (folder.dir);
    for (const bool finished : { false, true })
    {
        {
            OutputFile file;
            ASSERT_EQ (file.open (target), juce::String());
            ASSERT_TRUE (file.write ("new", 3));
            if (finished)
            {
                ASSERT_EQ (file.finish(), juce::String());
            }
        }
        EXPECT_EQ (contentOf (target), juce::MemoryBlock ("old bounce", 10)) << finished;
        EXPECT_EQ (statOf (target).st_ino, inode) << finished;
        EXPECT_EQ (namesIn (folder.dir), before) << finished;
    }

    if (S_ISCHR (statOf (juce::File ("/dev/full")).st_mode))
    {
        OutputFile file;
        ASSERT_EQ (file.open (juce::File ("/dev/full")), juce::String());
        EXPECT_FALSE (file.write ("x", 1));
        EXPECT_FALSE (file.write ("y", 1)) << "a failure sticks";
        EXPECT_EQ (file.finish(), juce::String ("No space left on device"));
        EXPECT_FALSE (file.replaceTarget().isEmpty());
        EXPECT_TRUE (S_ISCHR (statOf (juce::File ("/dev/full")).st_mode));
    }

    OutputFile intoFolder, intoNothing;
    EXPECT_EQ (intoFolder.open (folder.dir), juce::String ("it is a folder"));
    EXPECT_EQ (intoNothing.open (folder.dir.getChildFile ("missing/out.wav")),
               "there is no folder " + folder.path ("missing"));
    EXPECT_EQ (namesIn (folder.dir), before);
}

// The input, the sidechain and the output each keep to the limit; the
// output holds the input's frames in its own channels, so a mono input of
// half the limit is as long as a stereo render may be.
TEST (RenderLimits, EachBufferKeepsToTheLimitTheOutputsChannelsCounted)
{
    struct Case
    {
        juce::int64 frames;
        int inputChannels, outputChannels;
        juce::int64 sidechainFrames;
        int sidechainChannels;
        juce::int64 limit;
        const char* said; // up to ";", empty when it fits
    };
    const juce::int64 limit = WavInput::kMaxSamples;
    const Case table[] = {
        { 50, 1, 2, 0, 0, 100, "" },
        { 51, 1, 2, 0, 0, 100, "the output would hold 102 samples (51 frames of 2 channels)" },
        { 34, 3, 2, 0, 0, 100, "the input would hold 102 samples (34 frames of 3 channels)" },
        { 10, 1, 2, 101, 1, 100, "the sidechain would hold 101 samples (101 frames of 1 channel)" },
        { 50, 2, 2, 50, 2, 100, "" },
        { limit / 2, 2, 2, limit / 2, 2, limit, "" },
        { limit / 2 + 1, 1, 2, 0, 0, limit, "the output would hold 268435458 samples (134217729 frames of 2 channels)" },
        { limit, 1, 2, 0, 0, limit, "the output would hold 536870912 samples (268435456 frames of 2 channels)" },
    };
    for (const auto& c : table)
    {
        const auto said = RenderLimits::check (c.frames, c.inputChannels, c.outputChannels, c.sidechainFrames,
                                               c.sidechainChannels, c.limit);
        EXPECT_EQ (said.upToFirstOccurrenceOf (";", false, false), juce::String (c.said)) << c.frames;
        if (said.isNotEmpty())
        {
            EXPECT_TRUE (said.endsWith ("; render holds at most " + juce::String (c.limit)
                                        + " samples (all channels together) in each of its input, sidechain and output"));
        }
    }
    EXPECT_EQ (RenderLimits::check (limit, 1, 2, 0, 0), RenderLimits::check (limit, 1, 2, 0, 0, limit)) << "the default limit";

    EXPECT_EQ (RenderLimits::resampledFrames (48000, 48000.0, 44100.0), 44100);
    EXPECT_EQ (RenderLimits::resampledFrames (100, 44100.0, 48000.0), 109) << "rounded up";
    EXPECT_EQ (RenderLimits::resampledFrames (0, 0.0, 48000.0), 0) << "no sidechain";
}

// The WAV goes out header first with every size in it, and nothing is
// sought back, so that a FIFO gets a whole file. Its bytes are those JUCE's
// writer puts in a file: mono and stereo, 24-bit and float, an odd-sized
// data chunk with its pad byte, samples beyond full scale.
TEST (RenderWavOutput, WritesItsHeaderFirstAndNeverSeeks)
{
    struct Case
    {
        int channels, bits, frames;
    };
    Folder folder;
    const auto fifo = folder.dir.getChildFile ("fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    for (const auto& c : { Case { 1, 24, 301 }, Case { 2, 24, 300 }, Case { 1, 32, 301 }, Case { 2, 32, 300 } })
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, " << c.bits << " bits, " << c.frames << " frames");
        juce::AudioBuffer<float> buffer (c.channels, c.frames);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.frames; ++i)
                buffer.setSample (ch, i, (float) ((i * 37 + ch * 11) % 301 - 150) / 100.0f); // -1.5 to 1.5
        const auto file = folder.dir.getChildFile ("juce.wav");
        file.deleteFile();
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                new juce::FileOutputStream (file), 48000.0, (unsigned) c.channels, c.bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, c.frames));
        }

        // A few kilobytes: the FIFO holds them all until they are read.
        const int reader = ::open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE (reader, 0);
        {
            OutputFile out;
            ASSERT_EQ (out.open (fifo), juce::String());
            EXPECT_TRUE (WavOutput::write (out, buffer, 48000.0, c.bits));
            EXPECT_EQ (out.finish(), juce::String());
            EXPECT_EQ (out.bytesSentInPlace(), file.getSize());
        }
        juce::MemoryOutputStream received;
        char bytes[4096];
        for (ssize_t n; (n = ::read (reader, bytes, sizeof (bytes))) > 0;)
            received.write (bytes, (size_t) n);
        ::close (reader);
        EXPECT_TRUE (received.getMemoryBlock() == contentOf (file)) << received.getDataSize() << " of " << file.getSize() << " bytes";
    }
}
