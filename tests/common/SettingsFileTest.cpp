// The standalone programs' settings file, checked before JUCE's wrapper reads
// it: which files pass, which are refused (and so never reach the wrapper's
// unchecked parser and base-64 decoder), and how a refused one is moved aside.
// Every form of the state text itself: StateTextTest.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "SettingsFile.h"
#include "TemporaryHome.h"
#include "UntrustedXml.h"

namespace
{
// A settings file in the form JUCE's PropertiesFile writes it.
std::string properties (const std::string& values)
{
    // Wraps `values` in the XML declaration, a blank line and a PROPERTIES root. The caller gives
    // each VALUE already indented and ending in a newline.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
}

std::string filterState (const std::string& text)
{
    // `text` goes into the attribute unescaped, so callers pass only text without '&', '<' or
    // quotes. The shouldMuteInput value first means filterState is not the file's only value.
    return properties ("  <VALUE name=\"shouldMuteInput\" val=\"1\"/>\n  <VALUE name=\"filterState\" val=\"" + text + "\"/>\n");
}

// Gives `piece` joined `times` times; zero or a negative count leaves the loop unrun and gives an
// empty string.
std::string repeated (const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Byte for byte (JUCE's replaceWithText changes line endings, and
// replaceWithData deletes the file for no bytes).
void write (const juce::File& file, const std::string& content)
{
    // Binary mode and an explicit size keep every byte, including the zero bytes of the
    // binary-form case, which a C string would cut short.
    std::FILE* f = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
    // A failed ASSERT returns only from write, so it is reported here before anything is written.
    ASSERT_NE (f, nullptr);
    EXPECT_EQ (std::fwrite (content.data(), 1, content.size(), f), content.size());
    std::fclose (f);
}

std::string read (const juce::File& file)
{
    juce::MemoryBlock data;
    // Reads every byte the file holds, so a moved file can be compared with what was written.
    file.loadFileAsData (data);
    return data.toString().toStdString();
}

juce::String base64Of (const std::string& bytes)
{
    // MemoryBlock's base-64 text is the "count.characters" form, the same form a saved filterState
    // holds, so `state` below is a state that passes.
    return juce::MemoryBlock (bytes.data(), bytes.size()).toBase64Encoding();
}
} // namespace

TEST (SettingsFile, WhatPassesAndWhatIsRefused)
{
    // Kept as a child element of its VALUE, the way the first case lays out an audio setup.
    const std::string audioSetup = "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"default\" sampleRate=\"48000.0\"/>";
    // 30,000 levels of <a>; the case using it, and the same depth as escaped text, must both be
    // refused.
    const std::string deep = repeated ("<a>", 30000) + repeated ("</a>", 30000);
    const auto state = base64Of ("the bytes of a saved state").toStdString();
    struct Case
    {
        const char* what;
        std::string content;
        bool passes;
    };
    // A count must match its data exactly, so "2.AAAA" is refused as firmly as "1000000.AAAA". One
    // damaged filterState after a good one refuses the whole file. kMaxValues is a boundary: that
    // many values pass and one more is refused.
    const Case table[] = {
        { "what the wrapper writes",
          properties ("  <VALUE name=\"audioSetup\">\n    " + audioSetup + "\n  </VALUE>\n"
                      "  <VALUE name=\"filterState\" val=\"" + state + "\"/>\n  <VALUE name=\"windowX\" val=\"360\"/>\n"),
          true },
        { "an audio setup kept as escaped text", properties ("  <VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP a=&quot;1&quot;/&gt;\"/>\n"), true },
        { "a path holding '&' and '<'", properties ("  <VALUE name=\"lastStateFile\" val=\"/home/me/R&amp;B &lt;2&gt;.state\"/>\n"), true },
        { "no values at all", properties (""), true },
        { "an empty filterState", filterState (""), true },
        { "a filterState of no bytes", filterState ("0."), true },
        { "a negative byte count", filterState ("-5.AAAA"), false },
        { "a count past the int range (read as negative)", filterState ("4294967291.AAAA"), false },
        { "a count larger than the data", filterState ("1000000.AAAA"), false },
        { "a count smaller than the data", filterState ("2.AAAA"), false },
        { "a count that is no number", filterState ("abc.AAAA"), false },
        { "a damaged filterState after a good one",
          properties ("  <VALUE name=\"filterState\" val=\"" + state + "\"/>\n  <VALUE name=\"filterState\" val=\"-1.A\"/>\n"),
          false },
        { "30,000 nested elements", properties ("  <VALUE name=\"audioSetup\">" + deep + "</VALUE>\n"), false },
        { "30,000 nested elements as escaped text",
          properties ("  <VALUE name=\"anything\" val=\"" + repeated ("&lt;a&gt;", 30000) + "\"/>\n"), false },
        { "as many values as allowed", properties (repeated ("  <VALUE name=\"k\" val=\"\"/>\n", SettingsFile::kMaxValues)), true },
        { "one value more", properties (repeated ("  <VALUE name=\"k\" val=\"\"/>\n", SettingsFile::kMaxValues + 1)), false },
        { "an entity bomb", "<!DOCTYPE PROPERTIES [<!ENTITY a \"&a;&a;\">]><PROPERTIES><VALUE name=\"x\" val=\"&a;\"/></PROPERTIES>", false },
        { "another document", "<TUNER_PARAMETERS/>", false },
        { "JUCE's binary form", std::string ("PROP\x01\0\0\0x\0y\0", 12), false },
        { "not XML", "windowX=3\n", false },
        { "an empty file", "", false },
        { "larger than 1 MB", properties ("  <VALUE name=\"x\" val=\"" + std::string (UntrustedXml::kMaxBytes, 'x') + "\"/>\n"), false },
    };

    TemporaryHome home;
    const auto file = home.folder.getChildFile ("Sonvero Tune.settings");
    // An absent file gives an empty problem, which checkSettingsFile in the app reads as nothing
    // to do.
    EXPECT_EQ (SettingsFile::problemWith (file), "") << "no file yet: the first start";
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.what);
        // write truncates, so each check sees only this case's bytes in the one file.
        write (file, c.content);
        const auto problem = SettingsFile::problemWith (file);
        // The problem text is printed on failure to show why a file meant to pass was refused.
        EXPECT_EQ (problem.isEmpty(), c.passes) << problem;
    }
}

TEST (SettingsFile, WhatIsInTheFilesPlace)
{
    TemporaryHome home;
    const auto file = home.folder.getChildFile ("Sonvero.settings");
    const auto good = home.folder.getChildFile ("elsewhere.settings");
    write (good, filterState ("0."));
    ASSERT_EQ (SettingsFile::problemWith (good), "");
    const auto path = file.getFullPathName().toStdString();

    // The link leads to a file that passes on its own, so the refusal comes from the link itself
    // and not from its target.
    ASSERT_EQ (::symlink (good.getFullPathName().toRawUTF8(), path.c_str()), 0);
    EXPECT_EQ (SettingsFile::problemWith (file), "is a link") << "even to a good file";
    ::unlink (path.c_str());

    ASSERT_EQ (::symlink ("/nowhere", path.c_str()), 0);
    // A link to nothing gets the same answer as a link to a good file.
    EXPECT_EQ (SettingsFile::problemWith (file), "is a link") << "a dangling one";
    ::unlink (path.c_str());

    // With no writer on the other end, opening a pipe to read would wait for ever.
    ASSERT_EQ (::mkfifo (path.c_str(), 0600), 0);
    // A pipe and a directory give the same problem text.
    EXPECT_EQ (SettingsFile::problemWith (file), "is not a regular file");
    ::unlink (path.c_str());

    // Done last, since unlink does not remove a directory.
    ASSERT_TRUE (file.createDirectory());
    EXPECT_EQ (SettingsFile::problemWith (file), "is not a regular file");
}

// moveAside renames to path + ".bad", or ".bad2" when that is taken, and returns juce::File() when
// nothing is at the path.
TEST (SettingsFile, MovedAsideNotDeleted)
{
    TemporaryHome home;
    const auto file = home.folder.getChildFile ("Sonvero Tune.settings");
    const auto path = file.getFullPathName();

    write (file, filterState ("-5.AAAA"));
    EXPECT_EQ (SettingsFile::moveAside (file), juce::File (path + ".bad"));
    EXPECT_FALSE (file.exists());
    // The moved file keeps the bytes it had, so the refused settings can still be looked at.
    EXPECT_EQ (read (juce::File (path + ".bad")), filterState ("-5.AAAA"));

    // A second bad file keeps the first.
    const auto target = home.folder.getChildFile ("target");
    write (target, "kept");
    // This time the path is a link, and moveAside must move the link as it stands.
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), path.toRawUTF8()), 0);
    EXPECT_EQ (SettingsFile::moveAside (file), juce::File (path + ".bad2"));
    EXPECT_TRUE (juce::File (path + ".bad").existsAsFile());
    EXPECT_TRUE (juce::File (path + ".bad2").isSymbolicLink()) << "the link itself, not a copy of its target";
    // The link's target is neither read into the moved file nor changed.
    EXPECT_EQ (read (target), "kept");

    // Both earlier moves emptied the path. This empty File is what checkSettingsFile treats as a
    // failed move, so the app would fall back to settings held in memory.
    EXPECT_EQ (SettingsFile::moveAside (file), juce::File()) << "nothing there to move";
}
