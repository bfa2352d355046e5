// The saved state: what the standalone application keeps in its settings file
// ("filterState") and what "Save current state..." writes. A block this
// processor wrote restores everything; anything else loads cleanly or changes
// nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "StateBlock.h"
#include "TunerHarness.h"

using namespace stateblock;

namespace
{
juce::String snapshot (TunerProcessor& p)
{
    return stateblock::snapshot (p.apvts);
}
} // namespace

TEST (TunerState, EveryParameterAndTheEditorWidthSurviveASaveAndLoad)
{
    TunerProcessor source;
    moveEveryParameterOffItsDefault (source);
    source.apvts.state.setProperty ("editorWidth", 700, nullptr);
    const auto saved = valuesById (source);

    TunerProcessor target;
    const auto defaults = valuesById (target);
    for (size_t i = 0; i < saved.size(); ++i)
        ASSERT_NE (saved[i], defaults[i]) << TunerProcessor::kParameterIds[i];
    EXPECT_EQ (target.getSavedEditorWidth(), 0);

    loadState (target, saveState (source));
    EXPECT_EQ (valuesById (target), saved);
    EXPECT_EQ (target.getSavedEditorWidth(), 700);
    // The listener heard the load: the caches follow the tree.
    EXPECT_FLOAT_EQ (target.retuneSpeedParam.load(), target.apvts.getRawParameterValue ("retune_speed")->load());
    EXPECT_EQ (target.modeParam.load(), (int) target.apvts.getRawParameterValue ("mode")->load());
}

TEST (TunerState, BlockLayout)
{
    TunerProcessor processor;
    tunetest::set (processor, "retune_speed", 0.5f);
    juce::MemoryBlock block (5000, true);
    block.fillWith (0xAB);
    processor.getStateInformation (block);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, kMagic, 4), 0);
    const juce::uint32 statedLength = (juce::uint32) bytes[4] | ((juce::uint32) bytes[5] << 8)
                                      | ((juce::uint32) bytes[6] << 16) | ((juce::uint32) bytes[7] << 24);
    EXPECT_EQ (statedLength, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = xmlTextOf (block);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TUNER_PARAMETERS", 0), 0u) << text;
    const auto xml = juce::parseXML (juce::String (text));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 15);
    std::map<juce::String, double> values;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), juce::String ("PARAM"));
        values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
    }
    EXPECT_DOUBLE_EQ (values["retune_speed"], 0.5);
    EXPECT_DOUBLE_EQ (values["custom_notes"], 4095.0);
    EXPECT_DOUBLE_EQ (values["engine"], 3.0);
}

TEST (TunerState, BlocksThatAreNotOurStateChangeNothing)
{
    TunerProcessor source;
    moveEveryParameterOffItsDefault (source);
    const auto good = saveState (source);
    const auto text = xmlTextOf (good);
    std::string deep = "<TUNER_PARAMETERS>";
    for (int i = 0; i < 40000; ++i)
        deep += "<PARAM>";
    std::string attributes;
    for (int i = 0; i < 40000; ++i)
        attributes += " a" + std::to_string (i) + "=\"\"";

    const std::pair<const char*, juce::MemoryBlock> table[] = {
        { "empty block", juce::MemoryBlock() },
        { "8-byte block", juce::MemoryBlock (good.getData(), 8) },
        { "stated length 0", blockOf (text, 0) },
        { "stated length -1", blockOf (text, 0xFFFFFFFFu) },
        { "text is not XML", blockOf ("not XML") },
        { "XML cut short", blockOf (text, (juce::uint32) text.size() / 2) },
        { "the harmony plug-in's root", blockOf (replaceAll (text, "TUNER_PARAMETERS", "PARAMETERS")) },
        { "self-referring entity",
          blockOf ("<?xml version=\"1.0\"?><!DOCTYPE TUNER_PARAMETERS [<!ENTITY a \"&a;&a;\">]><TUNER_PARAMETERS editorWidth=\"&a;\"/>") },
        { "external document type",
          blockOf ("<!DOCTYPE TUNER_PARAMETERS SYSTEM \"/etc/passwd\">" + text.substr (text.find ("<TUNER_PARAMETERS"))) },
        { "40,000 nested elements", blockOf (deep) },
        { "40,000 attributes on the root", blockOf (replaceAll (text, "<TUNER_PARAMETERS", "<TUNER_PARAMETERS" + attributes)) },
    };

    TunerProcessor target;
    tunetest::set (target, "flex_tune", 0.25f);
    target.apvts.state.setProperty ("editorWidth", 640, nullptr);
    const auto before = snapshot (target);
    for (const auto& [what, block] : table)
    {
        loadState (target, block);
        EXPECT_EQ (snapshot (target), before) << what;
    }
    target.setStateInformation (nullptr, 100);
    EXPECT_EQ (snapshot (target), before) << "null data";

    loadState (target, blockOf (replaceAll (text, "TUNER_PARAMETERS", "tuner_parameters")));
    EXPECT_EQ (valuesById (target), valuesById (source)) << "the root's case does not matter";
}

TEST (TunerState, UnknownParamsAreKeptAndForeignRootAttributesDropped)
{
    // A state of a newer build, with attributes of its own on the root and
    // a PARAM of the harmony plug-in's: the PARAMs this build does not know
    // are kept without effect and written again; of the root's attributes
    // only "editorWidth" is.
    TunerProcessor source;
    moveEveryParameterOffItsDefault (source);
    source.apvts.state.setProperty ("editorWidth", 640, nullptr);
    const auto own = xmlTextOf (saveState (source));
    auto newer = replaceAll (own, "<TUNER_PARAMETERS ", "<TUNER_PARAMETERS build=\"12\" theme=\"dark\" ");
    newer = replaceAll (newer, "</TUNER_PARAMETERS>",
                        "<PARAM id=\"pitch_memory\" value=\"0.25\"/><PARAM id=\"voice1_interval\" value=\"1.0\"/>"
                        "</TUNER_PARAMETERS>");

    TunerProcessor target;
    loadState (target, blockOf (newer));
    EXPECT_EQ (valuesById (target), valuesById (source));
    EXPECT_EQ (target.getSavedEditorWidth(), 640);
    EXPECT_EQ (xmlTextOf (saveState (target)),
               replaceAll (own, "</TUNER_PARAMETERS>",
                           "<PARAM id=\"pitch_memory\" value=\"0.25\"/><PARAM id=\"voice1_interval\" value=\"1.0\"/>"
                           "</TUNER_PARAMETERS>"));
}

TEST (TunerState, ValueTextsAreReadStrictly)
{
    // JUCE's own reading made "abc" a retune speed of 0 (1 ms) and a broken
    // engine "Studio"; out of range kept what was there, so one file gave
    // different settings after different sessions.
    expectValueTextsReadStrictly<TunerProcessor> ("TUNER_PARAMETERS");

    // The listener heard the clamped values, not the text.
    TunerProcessor target;
    loadState (target, blockOf (oneParamState ("TUNER_PARAMETERS", "retune_speed", "7")));
    EXPECT_EQ (target.retuneSpeedParam.load(), 1.0f);
    loadState (target, blockOf (oneParamState ("TUNER_PARAMETERS", "retune_speed", "-7")));
    EXPECT_EQ (target.retuneSpeedParam.load(), 0.0f);
}
