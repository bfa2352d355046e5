// The saved-state block: what hosts store in sessions and hand back when a
// session opens. A block this processor wrote must restore everything; any
// other block must either load cleanly or leave the processor untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "PluginProcessor.h"
#include "StateBlock.h"
#include "UntrustedXml.h"

using namespace stateblock;

namespace
{
// A text form of the processor's tree, compared before and after loads to show that nothing
// changed.
juce::String snapshot (HarmonyEngineProcessor& p)
{
    return stateblock::snapshot (p.apvts);
}
} // namespace

TEST (HarmonyState, EveryParameterAndTheEditorWidthSurviveASaveAndLoad)
{
    HarmonyEngineProcessor source;
    // Every parameter is moved, so a load that only restored defaults cannot pass.
    moveEveryParameterOffItsDefault (source);
    source.apvts.state.setProperty ("editorWidth", 1234, nullptr);
    // Values are indexed in kParameterIds order, as the failure messages use them.
    const auto saved = valuesById (source);

    HarmonyEngineProcessor target;
    const auto defaults = valuesById (target);
    // A parameter whose moved value still equals its default would prove nothing about loading, so
    // this is asserted first.
    for (size_t i = 0; i < saved.size(); ++i)
        ASSERT_NE (saved[i], defaults[i]) << HarmonyEngineProcessor::kParameterIds[i];

    loadState (target, saveState (source));

    const auto loaded = valuesById (target);
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ (loaded[i], saved[i]) << HarmonyEngineProcessor::kParameterIds[i];
    // editorWidth is a property of the same tree, so it travels in the same block as the
    // parameters.
    EXPECT_EQ (target.getSavedEditorWidth(), 1234);

    // The parameter objects a host reads agree with the tree.
    for (auto* param : target.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        // Hosts read normalised values from the parameter objects. Converting them back must give
        // the tree's raw value, so the two views agree after a load.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getValue()),
                         target.apvts.getRawParameterValue (ranged->paramID)->load())
            << ranged->paramID;
    }
}

TEST (HarmonyState, BlockLayout)
{
    HarmonyEngineProcessor processor;
    processor.apvts.state.setProperty ("editorWidth", 900, nullptr);
    // -6 dB is converted to the 0-to-1 range, so the saved PARAM's plain value can be checked as
    // -6.
    processor.apvts.getParameter ("lead_gain")->setValueNotifyingHost (
        processor.apvts.getParameter ("lead_gain")->convertTo0to1 (-6.0f));

    // Hosts may hand in a block that still holds an earlier state.
    juce::MemoryBlock block (5000, true);
    // The block is filled with 0xAB junk. The length and trailing-zero checks below hold only if
    // the block ends exactly where the written state does.
    block.fillWith (0xAB);
    processor.getStateInformation (block);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    // 4 magic bytes, 4 length bytes and a final zero add up to 9, so anything larger holds some
    // text.
    ASSERT_GT (block.getSize(), 9u);

    EXPECT_EQ (std::memcmp (bytes, kMagic, 4), 0);
    // The length is little-endian in bytes 4 to 7. For example, bytes 10 02 00 00 give 0x210,
    // which is 528.
    const juce::uint32 statedLength = (juce::uint32) bytes[4] | ((juce::uint32) bytes[5] << 8)
                                      | ((juce::uint32) bytes[6] << 16) | ((juce::uint32) bytes[7] << 24);
    // The stated length covers only the text: the size minus 4 magic bytes, 4 length bytes and the
    // final zero.
    EXPECT_EQ (statedLength, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = xmlTextOf (block);
    // The text is a single line with no embedded zero, so the stated length and the trailing zero
    // agree on where it ends.
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\r'), std::string::npos);
    // rfind at position 0 tests "starts with": the declaration, one space, then the root element
    // with its attributes.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS ", 0), 0u) << text;

    // One PARAM per parameter, holding plain (not normalised) values.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), juce::String ("PARAMETERS"));
    EXPECT_EQ (xml->getIntAttribute ("editorWidth"), 900);
    // 34 children, one for each row of the parameter table.
    EXPECT_EQ (xml->getNumChildElements(), 34);

    std::map<juce::String, double> values;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), juce::String ("PARAM"));
        // A repeated id would overwrite the earlier entry; the count check below then finds any ID
        // that is missing.
        values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
    }
    for (const auto* id : HarmonyEngineProcessor::kParameterIds)
        EXPECT_EQ (values.count (id), 1u) << id;
    EXPECT_DOUBLE_EQ (values["lead_gain"], -6.0);
    // Choice and Int values are stored plain: interval 4 and 4095 appear as written, not as a
    // normalised 1.0.
    EXPECT_DOUBLE_EQ (values["voice3_interval"], 4.0);
    EXPECT_DOUBLE_EQ (values["custom_notes"], 4095.0);
    // The pan value is 0.35 as a float, hence a tolerance instead of exact equality.
    EXPECT_NEAR (values["voice1_pan"], 0.35, 1e-6);
}

TEST (HarmonyState, BlocksThatAreNotOurStateChangeNothing)
{
    HarmonyEngineProcessor source;
    moveEveryParameterOffItsDefault (source);
    source.apvts.state.setProperty ("editorWidth", 1100, nullptr);
    const auto good = saveState (source);
    const auto text = xmlTextOf (good);

    // Copies the good block and changes one byte. Indexes 0 and 3 are the first and last bytes of
    // the magic.
    const auto withMagicByte = [&] (int index, unsigned char value)
    {
        auto block = good;
        static_cast<unsigned char*> (block.getData())[index] = value;
        return block;
    };
    // Keeps the first size bytes. Eight bytes hold the magic and length but no text.
    const auto truncated = [&] (size_t size)
    {
        return juce::MemoryBlock (good.getData(), size);
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    // blockOf with a number states that length. 0xFFFFFFFF and 0x80000000 are -1 and -2^31 when
    // read as signed. "XML cut short" states half the text's length.
    const Case table[] = {
        { "empty block", juce::MemoryBlock() },
        { "8-byte block", truncated (8) },
        { "first magic byte wrong", withMagicByte (0, 0x57) },
        { "last magic byte wrong", withMagicByte (3, 0x20) },
        { "stated length 0", blockOf (text, 0) },
        { "stated length -1", blockOf (text, 0xFFFFFFFFu) },
        { "stated length -2^31", blockOf (text, 0x80000000u) },
        { "text is not XML", blockOf ("this is not XML at all") },
        { "XML cut short", blockOf (text, (juce::uint32) text.size() / 2) },
        { "empty element list", blockOf ("<?xml version=\"1.0\"?>") },
        { "the tune product's root", blockOf (replaceAll (text, "PARAMETERS", "TUNER_PARAMETERS")) },
        { "a longer root", blockOf (replaceAll (text, "PARAMETERS", "PARAMETERS2")) },
    };

    HarmonyEngineProcessor target;
    // These values differ from both the defaults and the source's, so a partial load would show in
    // the snapshot.
    target.apvts.getParameter ("mix")->setValueNotifyingHost (0.25f);
    target.apvts.state.setProperty ("editorWidth", 700, nullptr);
    const auto before = snapshot (target);

    for (const auto& c : table)
    {
        loadState (target, c.block);
        EXPECT_EQ (snapshot (target), before) << c.what;
    }
    // Null data with a non-zero size must leave the state as it was.
    target.setStateInformation (nullptr, 100);
    EXPECT_EQ (snapshot (target), before) << "null data";
    EXPECT_EQ (target.getSavedEditorWidth(), 700);

    // The good block itself does load: the cases above failed for their faults.
    loadState (target, good);
    // 1100 is the source's width, so the target was still able to change.
    EXPECT_EQ (target.getSavedEditorWidth(), 1100);
}

TEST (HarmonyState, AcceptedVariantsOfTheBlock)
{
    HarmonyEngineProcessor source;
    moveEveryParameterOffItsDefault (source);
    source.apvts.state.setProperty ("editorWidth", 1000, nullptr);
    const auto text = xmlTextOf (saveState (source));
    const auto expected = valuesById (source);

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    // Each variant must load in full: the root name is matched without case, a stated length past
    // the block's end is not refused, and the trailing zero is optional.
    const Case table[] = {
        { "lower-case root", blockOf (replaceAll (text, "PARAMETERS", "parameters")) },
        { "mixed-case root", blockOf (replaceAll (text, "PARAMETERS", "Parameters")) },
        { "stated length past the end", blockOf (text, 0x7FFFFFFFu) },
        { "no zero byte after the text", juce::MemoryBlock (blockOf (text).getData(), 8 + text.size()) },
    };

    for (const auto& c : table)
    {
        HarmonyEngineProcessor target;
        loadState (target, c.block);
        EXPECT_EQ (valuesById (target), expected) << c.what;
        EXPECT_EQ (target.getSavedEditorWidth(), 1000) << c.what;

        // The next save writes the usual root whatever the loaded text said.
        EXPECT_EQ (xmlTextOf (saveState (target)).find ("<PARAMETERS "), text.find ("<PARAMETERS ")) << c.what;
    }
}

TEST (HarmonyState, ValueTextsAreReadStrictly)
{
    // The helper is a template on the processor type and is given this product's root tag.
    expectValueTextsReadStrictly<HarmonyEngineProcessor> ("PARAMETERS");
}

TEST (HarmonyState, OnlyWhatTheProductWritesIsKept)
{
    // A session written by something else (or edited by hand): attributes
    // and elements of its own, a PARAM in lower case, one listed twice (the
    // last counts), one without a value (its default), and a value that is
    // no number (kept). A PARAM of an ID this build does not have is kept
    // (below).
    HarmonyEngineProcessor source;
    moveEveryParameterOffItsDefault (source);
    source.apvts.state.setProperty ("editorWidth", 1100, nullptr);
    auto text = xmlTextOf (saveState (source));
    // Foreign attributes on the root, which the next save must drop.
    text = replaceAll (text, "<PARAMETERS ", "<PARAMETERS vendor=\"x\" build=\"7\" ");
    text = replaceAll (text, "<PARAM id=\"mix\"", "<PARAM scribble=\"hand\" id=\"mix\"");
    // Appended before the close: an unknown PARAM, a foreign element holding an empty PARAM, a
    // lower-case param then a PARAM for detune, glide without a value, and humanize with a value
    // that is not a number.
    text = replaceAll (text, "</PARAMETERS>",
                       "<PARAM id=\"no_such_parameter\" value=\"1\"/><EXTRA id=\"mix\" value=\"0.1\"><PARAM/></EXTRA>"
                       "<param id=\"detune\" value=\"0.2\"/><PARAM id=\"detune\" value=\"0.3\"/>"
                       "<PARAM id=\"glide\"/><PARAM id=\"humanize\" value=\"lots\"/></PARAMETERS>");

    HarmonyEngineProcessor target;
    // 0.25 normalised differs from the source's humanize, so "kept" means this value survived the
    // load.
    target.apvts.getParameter ("humanize")->setValueNotifyingHost (0.25f);
    const float humanize = target.apvts.getRawParameterValue ("humanize")->load();
    loadState (target, blockOf (text));

    const auto expected = valuesById (source);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const juce::String id (HarmonyEngineProcessor::kParameterIds[i]);
        const float value = target.apvts.getRawParameterValue (id)->load();
        // The lower-case 0.2 and the foreign EXTRA are ignored; the final PARAM's 0.3 wins.
        if (id == "detune")
            EXPECT_FLOAT_EQ (value, 0.3f) << "the last PARAM of an ID counts";
        else if (id == "glide")
            EXPECT_FLOAT_EQ (value, 0.06f) << "no value: the default";
        else if (id == "humanize")
            EXPECT_EQ (value, humanize) << "no number: kept";
        else
            EXPECT_EQ (value, expected[i]) << id;
    }
    EXPECT_EQ (target.getSavedEditorWidth(), 1100);

    // The next save holds the products' own names only, one PARAM each,
    // and the unknown PARAM as it came.
    const auto saved = xmlTextOf (saveState (target));
    // "param " with its trailing space finds only the lower-case element; find is case-sensitive,
    // so the real PARAMs do not match it.
    for (const char* foreign : { "vendor", "build", "scribble", "EXTRA", "param " })
        EXPECT_EQ (saved.find (foreign), std::string::npos) << foreign << " in " << saved;
    EXPECT_NE (saved.find ("<PARAM id=\"no_such_parameter\" value=\"1\"/>"), std::string::npos) << saved;
    const auto xml = juce::parseXML (juce::String (saved));
    ASSERT_NE (xml, nullptr);
    // Only editorWidth remains on the root.
    EXPECT_EQ (xml->getNumAttributes(), 1);
    // The 34 own PARAMs plus the unknown one.
    EXPECT_EQ (xml->getNumChildElements(), 35);
    for (auto* child : xml->getChildIterator())
        EXPECT_EQ (child->getNumAttributes(), 2) << child->toString();
}

TEST (HarmonyState, UnknownParamsAreKeptWithoutEffectAndWrittenAgain)
{
    // A session from a newer build: parameters this one does not have. They
    // change nothing here and pass on to the next save, through any number
    // of loads and saves, so that the newer build gets them back.
    HarmonyEngineProcessor source;
    moveEveryParameterOffItsDefault (source);
    const auto own = xmlTextOf (saveState (source));
    // Adds unknown IDs: one with an extra attribute, a lower-case then upper-case "later", one
    // without a value, one without an id, one with an empty id, and MIX in capitals.
    const auto newer = replaceAll (own, "</PARAMETERS>",
                                   "<PARAM id=\"voice5_interval\" value=\"2.0\"/>"
                                   "<PARAM id=\"formant_mode\" value=\"bright &amp; airy\" note=\"dropped\"/>"
                                   "<param id=\"later\" value=\"1\"/><PARAM id=\"later\" value=\"2\"/>"
                                   "<PARAM id=\"no_value\"/><PARAM value=\"no id\"/><PARAM id=\"\" value=\"3\"/>"
                                   "<PARAM id=\"MIX\" value=\"0.1\"/></PARAMETERS>");

    HarmonyEngineProcessor first;
    loadState (first, blockOf (newer));
    // MIX leaves mix untouched: IDs are compared with case.
    EXPECT_EQ (valuesById (first), valuesById (source)) << "no effect";

    HarmonyEngineProcessor second;
    loadState (second, saveState (first));
    const auto saved = xmlTextOf (saveState (second));
    // After two round trips the note attribute and the lower-case later are gone, and so are the
    // PARAMs without an id or with an empty id. no_value is kept without a value, MIX is kept as
    // unknown, and &amp; is escaped again.
    EXPECT_EQ (saved, replaceAll (own, "</PARAMETERS>",
                                  "<PARAM id=\"voice5_interval\" value=\"2.0\"/>"
                                  "<PARAM id=\"formant_mode\" value=\"bright &amp; airy\"/>"
                                  "<PARAM id=\"later\" value=\"2\"/><PARAM id=\"no_value\"/>"
                                  "<PARAM id=\"MIX\" value=\"0.1\"/></PARAMETERS>"));

    // A state of only its own parameters leaves none behind.
    loadState (second, blockOf (own));
    // Unknown PARAMs held from the earlier load do not outlive a load of a state without them.
    EXPECT_EQ (xmlTextOf (saveState (second)), own);
}

TEST (HarmonyState, UnknownParamsAreBoundByTheAttributeLimits)
{
    // Two attributes each, with the 68 of the product's own PARAMs: 478 fit
    // within the 1,024 attributes a document may hold, and are all kept; one
    // more and the state is refused whole.
    HarmonyEngineProcessor source;
    source.apvts.getParameter ("mix")->setValueNotifyingHost (0.9f);
    const auto own = xmlTextOf (saveState (source));
    const auto withUnknown = [&] (int count) {
        std::string params;
        for (int i = 0; i < count; ++i)
            params += "<PARAM id=\"newer" + std::to_string (i) + "\" value=\"" + std::to_string (i) + "\"/>";
        return replaceAll (own, "</PARAMETERS>", params + "</PARAMETERS>");
    };
    // (1024 − 2 × 34) / 2 = 956 / 2 = 478 unknown PARAMs of two attributes each.
    const int fitting = (UntrustedXml::kMaxAttributesInAll - 2 * (int) HarmonyEngineProcessor::kParameterIds.size()) / 2;
    ASSERT_EQ (fitting, 478);

    HarmonyEngineProcessor target;
    loadState (target, blockOf (withUnknown (fitting)));
    // mix at 0.9 shows that the state was accepted, not merely left at the default.
    EXPECT_FLOAT_EQ (target.apvts.getRawParameterValue ("mix")->load(), 0.9f);
    // Equal text means all 478 unknowns come back in the next save, in their order.
    EXPECT_EQ (xmlTextOf (saveState (target)), withUnknown (fitting));

    HarmonyEngineProcessor refusing;
    refusing.apvts.state.setProperty ("editorWidth", 700, nullptr);
    const auto before = snapshot (refusing);
    loadState (refusing, blockOf (withUnknown (fitting + 1)));
    // One PARAM over the limit: the snapshot, editorWidth 700 included, is unchanged.
    EXPECT_EQ (snapshot (refusing), before);
}

TEST (HarmonyState, ManyAttributesChangeNothing)
{
    // JUCE's attribute handling is quadratic: a root of 40,000 attributes
    // took seconds to load and to save, and was written into every later
    // save. Refused whole, at once.
    HarmonyEngineProcessor source;
    source.apvts.getParameter ("mix")->setValueNotifyingHost (0.9f);
    const auto text = xmlTextOf (saveState (source));
    const auto withOnRoot = [&] (int count)
    {
        std::string attributes;
        for (int i = 0; i < count; ++i)
            attributes += " a" + std::to_string (i) + "=\"\"";
        return blockOf (replaceAll (text, "<PARAMETERS", "<PARAMETERS" + attributes));
    };

    HarmonyEngineProcessor target;
    target.apvts.state.setProperty ("editorWidth", 700, nullptr);
    const auto before = snapshot (target);
    // Far over the per-element bound and just one over it are both refused.
    for (const int count : { 40000, UntrustedXml::kMaxAttributes + 1 })
    {
        loadState (target, withOnRoot (count));
        EXPECT_EQ (snapshot (target), before) << count << " attributes on the root";
    }

    // At the bound the state loads, without the foreign attributes.
    loadState (target, withOnRoot (UntrustedXml::kMaxAttributes));
    EXPECT_FLOAT_EQ (target.apvts.getRawParameterValue ("mix")->load(), 0.9f);
    // The save equals the original text, so the a0, a1, … root attributes are not written.
    EXPECT_EQ (xmlTextOf (saveState (target)), text);
}

TEST (HarmonyState, SavedEditorWidth)
{
    HarmonyEngineProcessor processor;
    // 0 when no width has been stored.
    EXPECT_EQ (processor.getSavedEditorWidth(), 0);
    processor.apvts.state.setProperty ("editorWidth", 900, nullptr);
    EXPECT_EQ (processor.getSavedEditorWidth(), 900);
}

TEST (HarmonyState, HostileBlocksChangeNothing)
{
    HarmonyEngineProcessor source;
    const auto text = xmlTextOf (saveState (source));
    // 40,000 PARAM elements opened and never closed, nesting each inside the last.
    std::string deep = "<PARAMETERS>";
    for (int i = 0; i < 40000; ++i)
        deep += "<PARAM>";

    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case table[] = {
        // Took the host down with a stack overflow inside JUCE's parser.
        { "self-referring entity",
          "<?xml version=\"1.0\"?><!DOCTYPE PARAMETERS [<!ENTITY a \"&a;&a;\">]><PARAMETERS editorWidth=\"&a;\"/>" },
        { "external document type", "<!DOCTYPE PARAMETERS SYSTEM \"/etc/passwd\">" + text.substr (text.find ("<PARAMETERS")) },
        { "40,000 nested elements", deep },
        { "undeclared entity in a value", replaceAll (text, "value=\"0.5\"", "value=\"&x;\"") },
    };

    HarmonyEngineProcessor target;
    target.apvts.getParameter ("mix")->setValueNotifyingHost (0.25f);
    target.apvts.state.setProperty ("editorWidth", 700, nullptr);
    const auto before = snapshot (target);
    for (const auto& c : table)
    {
        loadState (target, blockOf (c.text));
        EXPECT_EQ (snapshot (target), before) << c.what;
    }
}

TEST (HarmonyState, StoredEditorWidthsThatAreNoWidthCountAsAbsent)
{
    // Each pair holds a stored value and the width expected back. Integers and numeric strings
    // within int range are taken, up to 2147483647. Anything past that, negative, not finite or
    // not a number gives 0.
    const std::pair<juce::var, int> table[] = {
        { 900, 900 }, { "900", 900 }, { "1e30", 0 }, { "99999999999999999999", 0 },
        { "-5", 0 }, { "nan", 0 }, { "wide", 0 }, { 2147483647.0, 2147483647 }, { 2147483648.0, 0 },
    };
    for (const auto& [stored, width] : table)
    {
        HarmonyEngineProcessor processor;
        processor.apvts.state.setProperty ("editorWidth", stored, nullptr);
        EXPECT_EQ (processor.getSavedEditorWidth(), width) << stored.toString();
    }
}
