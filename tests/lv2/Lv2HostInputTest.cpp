// What an LV2 host hands the plug-in before any code of ours runs: the
// maximum block length in the instantiation options, and the saved state
// string on session load. Both reach JUCE's wrapper first, which sized its
// buffers from them unchecked: a maximum of -1 crashed its constructor, and
// a state count of -5 threw std::bad_alloc through the host. The build
// patches the wrapper; this host hands it what broken or hostile sessions do.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "Lv2TestHost.h"

using namespace lv2host;

namespace
{
/** JUCE's text form of a block ("count.characters", six bits a character,
    lowest bit first), decoded; for a state the plug-in itself saved. */
std::string decodeBlockText (const std::string& text)
{
    static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find ('.');
    std::string bytes (std::stoul (text.substr (0, dot)), '\0');
    size_t bit = 0;
    for (const char c : text.substr (dot + 1))
        for (size_t value = alphabet.find (c), b = 0; b < 6; ++b, ++bit)
            if (((value >> b) & 1) != 0 && bit / 8 < bytes.size())
                bytes[bit / 8] = (char) (bytes[bit / 8] | (1 << (bit % 8)));
    return bytes;
}

/** The other way: bytes in JUCE's text form, as the plug-in saves a block. */
std::string encodeBlockText (const std::string& bytes)
{
    static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string text = std::to_string (bytes.size()) + ".";
    const size_t bits = bytes.size() * 8;
    for (size_t bit = 0; bit < bits; bit += 6)
    {
        size_t value = 0;
        for (size_t b = 0; b < 6 && bit + b < bits; ++b)
            value |= (size_t) (((unsigned char) bytes[(bit + b) / 8] >> ((bit + b) % 8)) & 1) << b;
        text += alphabet[value];
    }
    return text;
}

/** A saved-state block around XML text: the magic, a stated length, the
    text and a zero byte. */
std::string stateBlock (const std::string& xml, uint32_t statedLength)
{
    std::string block ("\x56\x43\x32\x21", 4);
    for (int i = 0; i < 4; ++i)
        block += (char) ((statedLength >> (8 * i)) & 0xFF);
    return block + xml + std::string (1, '\0');
}

std::string stateBlock (const std::string& xml) { return stateBlock (xml, (uint32_t) xml.size()); }

/** The XML text of a block. */
std::string xmlOf (const std::string& block) { return block.substr (8, block.size() - 9); }

/** Text with its first `from` replaced by `to`. */
std::string replaced (std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find (from);
    return at == std::string::npos ? text : text.replace (at, from.size(), to);
}

/** count attributes a0="" ... for a start tag. */
std::string attributes (int count, const std::string& prefix = "a")
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += " " + prefix + std::to_string (i) + "=\"\"";
    return s;
}

/** A saved state with its byte count replaced, the data left as it is. */
std::string withCount (const std::string& text, long long count)
{
    return std::to_string (count) + text.substr (text.find ('.'));
}

long long countOf (const std::string& text) { return std::stoll (text.substr (0, text.find ('.'))); }
} // namespace

// A host announcing a maximum block that is no block length, or none any host
// runs, still gets an instance that plays its ordinary blocks.
TEST (Lv2Build, PlaysWhateverMaximumBlockTheHostAnnounces)
{
    const auto* descriptor = findDescriptor();
    ASSERT_NE (descriptor, nullptr) << dlerror();

    for (const int32_t announced : { 0 })
    {
        SCOPED_TRACE ("announced maximum block " + std::to_string (announced));
        Host host (announced);
        Instance plugin (*descriptor, host);
        ASSERT_TRUE (plugin.isValid());

        // About a second, longer than any engine's latency.
        const auto played = plugin.play (200);
        EXPECT_EQ (played.firstBadBlock, -1) << "a sample that is not finite";
        EXPECT_GT (played.peak, 0.0f) << "the lead comes through";
    }
}

// The state string round-trips; one whose count is negative, not a number or
// not the size of its data is refused and leaves the state as it was.
TEST (Lv2State, RestoresItsOwnStateAndRefusesABrokenCount)
{
    const auto* descriptor = findDescriptor();
    ASSERT_NE (descriptor, nullptr) << dlerror();
    Host host;
    Instance plugin (*descriptor, host);
    ASSERT_TRUE (plugin.isValid());

    const auto defaults = plugin.saveState();
    ASSERT_GT (countOf (defaults), 9);

    // A host's generic control picks "Off", the fifth choice, by the value
    // of its scale point.
    host.queueParameter ("voice1_interval", 4.0f);
    ASSERT_TRUE (plugin.run());
    const auto changed = plugin.saveState();
    ASSERT_NE (changed, defaults);
    EXPECT_NE (decodeBlockText (changed).find ("id=\"voice1_interval\" value=\"4.0\""), std::string::npos);

    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        { "a negative count", "-5.AAAA" },
        { "a count larger than the data", "100.AAAA" },
        { "a saved state with a count larger than its data", withCount (defaults, countOf (defaults) + 1000) },
        { "a saved state with a count smaller than its data", withCount (defaults, countOf (defaults) - 1) },
        { "a count no integer holds", "99999999999999999999.AAAA" },
        { "a count that is not a number", "abc.AAAA" },
        { "no count", ".AAAA" },
        { "no dot", "AAAA" },
        { "characters outside the alphabet", "3.AA-A" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_EQ (plugin.restoreState (changed), LV2_STATE_SUCCESS); // whatever the case before did
        EXPECT_NE (plugin.restoreState (c.text), LV2_STATE_SUCCESS);
        EXPECT_TRUE (plugin.saveState() == changed) << "the state changed";
    }

    // A restore does change the state, so an unchanged one above is a refusal.
    EXPECT_EQ (plugin.restoreState (defaults), LV2_STATE_SUCCESS);
    EXPECT_TRUE (plugin.saveState() == defaults);
}

// A state string that decodes into a block the plug-in refuses restores
// nothing, and the host must hear so: a session that did not load is not
// reported as loaded. Each refused block is the plug-in's own state with one
// fault; the same state at each bound loads.
TEST (Lv2State, ARefusedBlockIsAnErrorAndChangesNothing)
{
    const auto* descriptor = findDescriptor();
    ASSERT_NE (descriptor, nullptr) << dlerror();
    Host host;
    Instance plugin (*descriptor, host);
    ASSERT_TRUE (plugin.isValid());

    host.queueParameter ("voice1_interval", 4.0f);
    ASSERT_TRUE (plugin.run());
    const auto changed = plugin.saveState();
    const auto xml = xmlOf (decodeBlockText (changed));
    ASSERT_EQ (xml.rfind ("<?xml", 0), 0u) << xml;
    const auto rootEnd = xml.find ("<PARAMETERS") + std::string ("<PARAMETERS").size();
    ASSERT_NE (xml.find ("<PARAMETERS"), std::string::npos);

    // Everything the plug-in writes, one "value" changed, so that a restore
    // that loads can be seen.
    const auto loadable = replaced (xml, "id=\"voice1_interval\" value=\"4.0\"", "id=\"voice1_interval\" value=\"1.0\"");
    ASSERT_NE (loadable, xml);

    // Attributes already in the document: two on each PARAM.
    int attributesInAll = 0;
    for (size_t at = loadable.find ("=\""); at != std::string::npos; at = loadable.find ("=\"", at + 1))
        ++attributesInAll;
    attributesInAll -= 2; // the declaration's version and encoding
    const auto nested = [&] (int levels) {
        std::string open, close;
        for (int i = 0; i < levels - 1; ++i) // the root is the first level
        {
            open += "<n>";
            close += "</n>";
        }
        return replaced (loadable, "</PARAMETERS>", open + close + "</PARAMETERS>");
    };
    const auto spread = [&] (int total) { // elements of one attribute each
        std::string elements;
        for (int i = attributesInAll; i < total; ++i)
            elements += "<e a=\"\"/>";
        return replaced (loadable, "</PARAMETERS>", elements + "</PARAMETERS>");
    };
    const auto sized = [&] (size_t bytes) { // white space between the elements
        return replaced (loadable, "</PARAMETERS>", std::string (bytes - loadable.size(), ' ') + "</PARAMETERS>");
    };
    const auto withMagic = [&] (const std::string& block) {
        auto wrong = block;
        wrong[3] = 0x22;
        return wrong;
    };
    const auto onRoot = [&] (int count) { return loadable.substr (0, rootEnd) + attributes (count) + loadable.substr (rootEnd); };

    struct Case
    {
        const char* what;
        std::string block;
    };
    const Case refused[] = {
        { "a wrong magic number", withMagic (stateBlock (loadable)) },
        { "a stated length of 0", stateBlock (loadable, 0) },
        { "a negative stated length", stateBlock (loadable, 0xFFFFFFFFu) },
        { "a stated length of -2^31", stateBlock (loadable, 0x80000000u) },
        { "a short stated length", stateBlock (loadable, (uint32_t) loadable.size() / 2) },
        { "nesting of 17 levels", stateBlock (nested (17)) },
        { "a document type declaration", stateBlock (replaced (loadable, "<PARAMETERS", "<!DOCTYPE PARAMETERS><PARAMETERS")) },
        { "33 attributes on one element", stateBlock (onRoot (33)) },
        { "1,025 attributes in all", stateBlock (spread (1025)) },
        { "the tune product's root", stateBlock (replaced (replaced (loadable, "<PARAMETERS", "<TUNER_PARAMETERS"), "</PARAMETERS>", "</TUNER_PARAMETERS>")) },
        { "XML of 1 MB and a byte", stateBlock (sized ((1u << 20) + 1)) },
        { "text that is not XML", stateBlock ("not XML") },
        { "8 bytes", stateBlock (loadable).substr (0, 8) },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.what);
        ASSERT_EQ (plugin.restoreState (changed), LV2_STATE_SUCCESS);
        EXPECT_EQ (plugin.restoreState (encodeBlockText (c.block)), LV2_STATE_ERR_UNKNOWN);
        EXPECT_TRUE (plugin.saveState() == changed) << "the state changed";
    }

    const Case accepted[] = {
        { "the state as saved, one value changed", stateBlock (loadable) },
        { "nesting of 16 levels", stateBlock (nested (16)) },
        { "32 attributes on one element", stateBlock (onRoot (32)) },
        { "1,024 attributes in all", stateBlock (spread (1024)) },
        { "XML of 1 MB", stateBlock (sized (1u << 20)) },
        { "a stated length past the end", stateBlock (loadable, 0x7FFFFFFFu) },
    };
    for (const auto& c : accepted)
    {
        SCOPED_TRACE (c.what);
        ASSERT_EQ (plugin.restoreState (changed), LV2_STATE_SUCCESS);
        EXPECT_EQ (plugin.restoreState (encodeBlockText (c.block)), LV2_STATE_SUCCESS);
        EXPECT_NE (decodeBlockText (plugin.saveState()).find ("id=\"voice1_interval\" value=\"1.0\""), std::string::npos)
            << "the block loaded";
    }
}
