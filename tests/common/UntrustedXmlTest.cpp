// XML from host sessions and shared presets: what the reader lets through to
// JUCE's parser and what it refuses before JUCE sees it.
#include <gtest/gtest.h>

#include <string>

#include <unistd.h>
#include <sys/stat.h>

#include "UntrustedXml.h"
#include "Utf16.h"

namespace
{
// Gives exactly `depth` levels: nested (2) is "<a><a></a></a>".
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
    // Passes the full size, zero bytes included, so UTF-16 text and text after a zero byte both
    // reach the check.
    return UntrustedXml::isAcceptable (text.data(), text.size());
}

// An element with `count` attributes.
std::string withAttributes (int count, const std::string& tag = "a")
{
    std::string text = "<" + tag;
    // withAttributes (2) gives "<a x0='0' x1='1'/>". The single quotes matter to the case that
    // hides quotes inside a value.
    for (int i = 0; i < count; ++i)
        text += " x" + std::to_string (i) + "='" + std::to_string (i) + "'";
    return text + "/>";
}

// `elements` children of two attributes each.
std::string spreadAttributes (int elements)
{
    std::string text = "<r>";
    // Two attributes on each child, so the total grows while no single element gets more than two.
    for (int i = 0; i < elements; ++i)
        text += "<p id=\"" + std::to_string (i) + "\" value=\"0\"/>";
    return text + "</r>";
}

std::string utf16 (const juce::String& text, bool bigEndian)
{
    return testtext::utf16WithByteOrderMark (text, bigEndian);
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
    // Markup inside comments and CDATA is text: "<!DOCTYPE>" or "<!ENTITY" there passes, while the
    // same outside is refused. References must be predefined or short numeric ones. With "<a>" and
    // "</a>" around it, kMaxBytes - 7 spaces make exactly kMaxBytes bytes, which passes, and
    // kMaxBytes - 6 make one byte more, which is refused. Twice kMaxAttributes single quotes
    // inside one double-quoted value still pass, so quote characters inside a value are not
    // counted as attributes.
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
        { "attributes on one element at the limit", withAttributes (UntrustedXml::kMaxAttributes), true },
        { "one attribute past the limit", withAttributes (UntrustedXml::kMaxAttributes + 1), false },
        { "40,000 attributes on the root", withAttributes (40000, "PARAMETERS"), false },
        { "quotes inside a value are no attributes",
          "<a t=\"" + std::string ((size_t) UntrustedXml::kMaxAttributes * 2, '\'') + "\"/>", true },
        { "attributes in all at the limit", spreadAttributes (UntrustedXml::kMaxAttributesInAll / 2), true },
        { "one attribute in all past the limit", spreadAttributes (UntrustedXml::kMaxAttributesInAll / 2) + withAttributes (1), false },
    };
    for (const auto& c : table)
        EXPECT_EQ (accepted (c.text), c.passes) << c.what;
}

TEST (UntrustedXml, TextAfterAZeroByteIsNotLookedAt)
{
    // Everything from the zero byte on is ignored by both isAcceptable and parse, so the DOCTYPE
    // after it neither refuses the text nor reaches the tree.
    const std::string text = std::string ("<a/>") + '\0' + "<!DOCTYPE a>";
    EXPECT_TRUE (accepted (text));
    const auto xml = UntrustedXml::parse (text.data(), text.size());
    ASSERT_NE (xml, nullptr);
    // The root is the element before the zero byte.
    EXPECT_EQ (xml->getTagName(), juce::String ("a"));
}

// parse returns JUCE's own XmlElement, with attributes read through the usual getters, or nullptr.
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
    // A null pointer gives nullptr even with a nonzero length.
    EXPECT_EQ (UntrustedXml::parse (nullptr, 10), nullptr);
}

TEST (UntrustedXml, ByteOrderMarksAndUtf16AreReadAsJuceReadsThem)
{
    // A preset saved again by an editor: with a UTF-8 byte-order mark, or as
    // UTF-16 in either byte order. Names outside ASCII and outside the 16-bit
    // range come through whole.
    const auto name = juce::String::fromUTF8 ("Ch\xc5\x93ur \xf0\x9f\x8e\xb5");
    // The same text serves every encoding, including its UTF-16 declaration and CRLF line ends.
    // The UTF-8 copies pass as well, so the declared encoding does not stop the text being read.
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<PARAMETERS name=\"" + name
                      + "\"><PARAM id=\"mix\" value=\"0.25\"/></PARAMETERS>\r\n";
    const std::string utf8 (text.toRawUTF8());

    // In the last entry, two zero bytes form a zero UTF-16 character. The DOCTYPE after it has its
    // byte-order mark dropped by substr (2) and must be ignored, as after a zero byte in UTF-8.
    const std::pair<const char*, std::string> readable[] = {
        { "UTF-8", utf8 },
        { "UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + utf8 },
        { "UTF-16 little-endian", utf16 (text, false) },
        { "UTF-16 big-endian", utf16 (text, true) },
        { "UTF-16 up to a zero character", utf16 (text, false) + std::string (2, '\0') + utf16 ("<!DOCTYPE a>", false).substr (2) },
    };
    for (const auto& [what, bytes] : readable)
    {
        SCOPED_TRACE (what);
        EXPECT_TRUE (accepted (bytes));
        const auto xml = UntrustedXml::parse (bytes.data(), bytes.size());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), juce::String ("PARAMETERS"));
        // The name must come back equal, including its character beyond 16 bits, which UTF-16
        // holds as a surrogate pair.
        EXPECT_EQ (xml->getStringAttribute ("name"), name);
        ASSERT_NE (xml->getChildByName ("PARAM"), nullptr);
        EXPECT_EQ (xml->getChildByName ("PARAM")->getStringAttribute ("value"), "0.25");
    }

    // The checks hold for the decoded text; UTF-16 that does not decode, or
    // without its byte-order mark, is not read.
    const auto le = utf16 (text, false);
    // A DOCTYPE, an undeclared entity or too many attributes refuse UTF-16 text as they refuse
    // UTF-8. A lone surrogate, an odd byte count or a missing byte-order mark refuse it because it
    // is not read as UTF-16 at all.
    const std::pair<const char*, std::string> refused[] = {
        { "a document type declaration in UTF-16", utf16 ("<!DOCTYPE a SYSTEM \"/etc/passwd\"><a/>", true) },
        { "an undeclared entity in UTF-16", utf16 ("<a>&x;</a>", false) },
        { "too many attributes in UTF-16", utf16 (withAttributes (UntrustedXml::kMaxAttributes + 1), false) },
        { "a lone high surrogate", utf16 ("<a>", false) + std::string ("\x00\xD8", 2) + utf16 ("</a>", false).substr (2) },
        { "a lone low surrogate", utf16 ("<a>", false) + std::string ("\x00\xDC", 2) + utf16 ("</a>", false).substr (2) },
        { "a high surrogate at the end", utf16 ("<a/>", false) + std::string ("\x00\xD8", 2) },
        { "an odd last byte", le + "<" },
        { "UTF-16 without a byte-order mark", le.substr (2) },
        { "UTF-16 longer than the limit as UTF-8", utf16 ("<a>" + juce::String::repeatedString (" ", (int) UntrustedXml::kMaxBytes) + "</a>", false) },
    };
    for (const auto& [what, bytes] : refused)
    {
        EXPECT_FALSE (accepted (bytes)) << what;
        // For every refused input, parse agrees with isAcceptable and gives nothing.
        EXPECT_EQ (UntrustedXml::parse (bytes.data(), bytes.size()), nullptr) << what;
    }
}

// Each test gets a fresh folder under a temporary path. deleteRecursively (false) afterwards
// removes the pipes and links made in it without following them to their targets.
class UntrustedXmlFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("untrusted-xml");
        // If the folder cannot be made, the test does not run.
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively (false); }

    juce::File folder;
};

// Without Links::follow, parseFile reads only a regular file that is not a link and is within the
// size limit, and whose content would also pass isAcceptable.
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
    // The link leads to the file just read successfully, so only its being a link refuses it.
    EXPECT_EQ (UntrustedXml::parseFile (link), nullptr);

    const auto big = folder.getChildFile ("big.xml");
    // kMaxBytes spaces plus the tags are over the limit.
    ASSERT_TRUE (big.replaceWithText ("<a>" + juce::String::repeatedString (" ", (int) UntrustedXml::kMaxBytes) + "</a>"));
    EXPECT_EQ (UntrustedXml::parseFile (big), nullptr);

    const auto hostile = folder.getChildFile ("hostile.xml");
    // A DOCTYPE is refused even when its external reference names a file that exists and is
    // readable.
    ASSERT_TRUE (hostile.replaceWithText ("<!DOCTYPE a SYSTEM \"" + good.getFullPathName() + "\"><a/>"));
    EXPECT_EQ (UntrustedXml::parseFile (hostile), nullptr);

    EXPECT_EQ (UntrustedXml::parseFile (folder), nullptr);
    EXPECT_EQ (UntrustedXml::parseFile (folder.getChildFile ("missing.xml")), nullptr);
    // A directory, a missing file, and a device that is not a regular file and never reaches its
    // end all give nothing.
    EXPECT_EQ (UntrustedXml::parseFile (juce::File ("/dev/zero")), nullptr);
}

// With Links::follow, a link is read through to its final target, even across a chain of links.
// That target must then pass every rule a plain file must pass.
TEST_F (UntrustedXmlFile, AFollowedLinkIsJudgedByWhatItLeadsTo)
{
    const auto good = folder.getChildFile ("good.xml");
    ASSERT_TRUE (good.replaceWithText ("<a x=\"1\"/>"));
    const auto big = folder.getChildFile ("big.xml");
    ASSERT_TRUE (big.replaceWithText ("<a>" + juce::String::repeatedString (" ", (int) UntrustedXml::kMaxBytes) + "</a>"));
    const auto pipe = folder.getChildFile ("pipe");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    // Each call makes a new link in the folder; a target that does not exist still gets a link,
    // which the dangling case needs.
    const auto linkTo = [&] (const juce::File& target, const char* name)
    {
        const auto link = folder.getChildFile (name);
        EXPECT_TRUE (target.createSymbolicLink (link, true));
        return link;
    };

    const auto toGood = linkTo (good, "to-good.xml");
    const auto xml = UntrustedXml::parseFile (toGood, UntrustedXml::Links::follow);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("x"), 1);
    // A link to a link still reaches the good file.
    EXPECT_EQ (UntrustedXml::parseFile (linkTo (toGood, "to-link.xml"), UntrustedXml::Links::follow)->getIntAttribute ("x"), 1);
    // The same link without Links::follow is refused, so following is chosen per call.
    EXPECT_EQ (UntrustedXml::parseFile (toGood), nullptr) << "links are refused unless followed";

    // What it leads to must pass as any file does (the pipe would block).
    for (const auto& link : { linkTo (big, "to-big.xml"), linkTo (pipe, "to-pipe.xml"), linkTo (folder, "to-folder.xml"),
                              linkTo (juce::File ("/dev/zero"), "to-device.xml"), linkTo (folder.getChildFile ("gone"), "dangling.xml") })
        EXPECT_EQ (UntrustedXml::parseFile (link, UntrustedXml::Links::follow), nullptr) << link.getFileName();
}
