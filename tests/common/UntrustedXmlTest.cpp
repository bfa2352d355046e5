// XML from host sessions and shared presets: what the reader lets through to
// JUCE's parser and what it refuses before JUCE sees it.
#include <gtest/gtest.h>

#include <string>

#include <unistd.h>
#include <sys/stat.h>

#include "UntrustedXml.h"

namespace
{
std::string nested (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

bool accepted (const std::string& text)
{
    return UntrustedXml::isAcceptable (text.data(), text.size());
}
} // namespace

TEST (UntrustedXml, WhatPassesAndWhatIsRefused)
{
    const std::string state = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS editorWidth=\"900\">"
                              "<PARAM id=\"mix\" value=\"0.5\"/><PARAM id=\"mode\" value=\"0\"/></PARAMETERS>";
    struct Case
    {
        const char* what;
        std::string text;
        bool passes;
    };
    const Case table[] = {
        { "a saved state", state, true },
        { "JUCE's multi-line text form", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PARAMETERS>\n  <PARAM id=\"a\" value=\"1\"/>\n</PARAMETERS>\n", true },
        { "predefined and numeric references", "<a t=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;\">x &amp; y</a>", true },
        { "a comment holding angle brackets", "<a><!-- <b> <!DOCTYPE> --></a>", true },
        { "CDATA holding markup", "<a><![CDATA[<!ENTITY x \"y\"> &undefined; <b>]]></a>", true },
        { "'>' inside an attribute", "<a t=\"1 > 0\"/>", true },
        { "nesting at the limit", nested (UntrustedXml::kMaxDepth), true },
        { "nesting one past the limit", nested (UntrustedXml::kMaxDepth + 1), false },
        { "40,000 levels", nested (40000), false },
        { "a document type declaration", "<!DOCTYPE a><a/>", false },
        { "a self-referring entity",
          "<?xml version=\"1.0\"?><!DOCTYPE PARAMETERS [<!ENTITY a \"&a;&a;\">]><PARAMETERS v=\"&a;\"/>", false },
        { "an external DTD", "<!DOCTYPE a SYSTEM \"/etc/passwd\"><a/>", false },
        { "an entity declaration on its own", "<a><!ENTITY x \"y\"></a>", false },
        { "an undeclared entity", "<a>&x;</a>", false },
        { "an undeclared entity in an attribute", "<a t=\"&x;\"/>", false },
        { "a bare ampersand", "<a>fish & chips</a>", false },
        { "a numeric reference without digits", "<a>&#;</a>", false },
        { "a numeric reference too long", "<a>&#1234567890;</a>", false },
        { "a tag that never ends", "<a t=\"1\"", false },
        { "a comment that never ends", "<a><!-- x", false },
        { "one byte over the size limit", std::string ("<a>") + std::string (UntrustedXml::kMaxBytes - 6, ' ') + "</a>", false },
        { "exactly the size limit", std::string ("<a>") + std::string (UntrustedXml::kMaxBytes - 7, ' ') + "</a>", true },
        { "empty text", "", true },
    };
    for (const auto& c : table)
        EXPECT_EQ (accepted (c.text), c.passes) << c.what;
}

TEST (UntrustedXml, TextAfterAZeroByteIsNotLookedAt)
{
    const std::string text = std::string ("<a/>") + '\0' + "<!DOCTYPE a>";
    EXPECT_TRUE (accepted (text));
    const auto xml = UntrustedXml::parse (text.data(), text.size());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), juce::String ("a"));
}

TEST (UntrustedXml, ParseGivesJucesTreeOrNothing)
{
    const std::string good = "<PARAMETERS editorWidth=\"900\"><PARAM id=\"mix\" value=\"0.25\"/></PARAMETERS>";
    const auto xml = UntrustedXml::parse (good.data(), good.size());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("editorWidth"), 900);
    ASSERT_NE (xml->getChildByName ("PARAM"), nullptr);
    EXPECT_DOUBLE_EQ (xml->getChildByName ("PARAM")->getDoubleAttribute ("value"), 0.25);

    const std::string notXml = "this is not XML";
    EXPECT_EQ (UntrustedXml::parse (notXml.data(), notXml.size()), nullptr);
    EXPECT_EQ (UntrustedXml::parse (nullptr, 10), nullptr);
}

class UntrustedXmlFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("untrusted-xml");
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively (false); }

    juce::File folder;
};

TEST_F (UntrustedXmlFile, OnlyRegularFilesOfBoundedSizeAreRead)
{
    const auto good = folder.getChildFile ("good.xml");
    ASSERT_TRUE (good.replaceWithText ("<a x=\"1\"/>"));
    const auto xml = UntrustedXml::parseFile (good);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("x"), 1);

    // A named pipe that nobody writes to: opening or reading it would block.
    const auto pipe = folder.getChildFile ("pipe.xml");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (UntrustedXml::parseFile (pipe), nullptr);

    const auto link = folder.getChildFile ("link.xml");
    ASSERT_TRUE (good.createSymbolicLink (link, true));
    EXPECT_EQ (UntrustedXml::parseFile (link), nullptr);

    const auto big = folder.getChildFile ("big.xml");
    ASSERT_TRUE (big.replaceWithText ("<a>" + juce::String::repeatedString (" ", (int) UntrustedXml::kMaxBytes) + "</a>"));
    EXPECT_EQ (UntrustedXml::parseFile (big), nullptr);

    const auto hostile = folder.getChildFile ("hostile.xml");
    ASSERT_TRUE (hostile.replaceWithText ("<!DOCTYPE a SYSTEM \"" + good.getFullPathName() + "\"><a/>"));
    EXPECT_EQ (UntrustedXml::parseFile (hostile), nullptr);

    EXPECT_EQ (UntrustedXml::parseFile (folder), nullptr);
    EXPECT_EQ (UntrustedXml::parseFile (folder.getChildFile ("missing.xml")), nullptr);
    EXPECT_EQ (UntrustedXml::parseFile (juce::File ("/dev/zero")), nullptr);
}
