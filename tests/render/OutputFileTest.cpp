// The render tool's files are written beside their targets and moved over
// them only when whole; every write, the sync and the close are checked, and
// bytes go to the system in bounded pieces. What the tool holds in memory
// keeps to one limit, the output's channels counted.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "OutputFile.h"
#include "RenderLimits.h"
#include "RenderTestFiles.h"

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
