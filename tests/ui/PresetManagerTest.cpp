// The preset store on the harmony processor's parameter tree, with a home
// folder of its own per test: factory presets, the user preset files and
// their folder, stepping, and what shared or hostile files and names can do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PluginProcessor.h"
#include "PresetManager.h"
#include "TemporaryHome.h"
#include "Utf16.h"

namespace
{
using SaveResult = PresetManager::SaveResult;

// A second product's tree, with the root of the tune application and two of
// the IDs both products share.
class OtherProduct : public juce::AudioProcessor
{
public:
    // The tree is built with no undo manager, from the layout below. Its root type and its IDs
    // differ from the harmony processor's.
    OtherProduct() : apvts (*this, nullptr, "TUNER_PARAMETERS", layout()) {}

    // "mode" is a choice of four items starting at index 0. "throat" runs from -1 to 1 in steps of
    // 0.001 and starts at 0. The numbers in the parameter IDs are their version hints.
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        return { std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 0 }, "Mode",
                                                               juce::StringArray { "MIDI Scale", "Scale Preset", "Custom", "Chromatic" }, 0),
                 std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "throat", 1 }, "Throat",
                                                              juce::NormalisableRange<float> (-1.0f, 1.0f, 0.001f), 0.0f) };
    }

    // Everything from here on is the least an AudioProcessor must provide: no audio, one program,
    // no stored state and no editor. The tests use only apvts.
    const juce::String getName() const override { return "Other"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState apvts;
};

// Modelled on the harmony editor's table, plus one preset that needs its
// values snapped to the parameters' grids and names an ID that is no
// parameter.
std::vector<PresetManager::Factory> factoryTable()
{
    // Each Factory is a name and a list of ID and plain-value pairs. "Default" lists nothing, so
    // loading it leaves every parameter at its default. The table's order is the order getNames
    // starts with.
    return {
        { "Default", {} },
        { "Third Above", { { "voice1_interval", 0 }, { "voice2_interval", 4 }, { "voice3_interval", 4 },
                           { "voice4_interval", 4 }, { "mix", 0.42f }, { "voice1_pan", 0.5f } } },
        { "Off Grid", { { "voice1_interval", 2.6f }, { "no_such_parameter", 1.0f }, { "mix", 0.4234f },
                        { "lead_gain", -3.04f }, { "autotune_on", 1.0f } } },
    };
}

// The names getNames is expected to return when no user preset exists, in table order.
const juce::StringArray kFactoryNames { "Default", "Third Above", "Off Grid" };

// Every parameter's plain value, or its default.
std::map<juce::String, float> plainValues (juce::AudioProcessor& processor, bool defaults = false)
{
    // Keyed by parameter ID. std::map keeps the keys sorted, so two maps compare equal exactly
    // when they hold the same IDs with the same values.
    std::map<juce::String, float> values;
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // With defaults set, the normalised default is used instead of the current value. Either
        // way it goes through convertFrom0to1, so the map holds values in each parameter's own
        // range.
        values[ranged->paramID] = ranged->convertFrom0to1 (defaults ? ranged->getDefaultValue() : ranged->getValue());
    }
    return values;
}

// Every parameter to the far end of its range from its default.
void moveEveryParameterOffItsDefault (juce::AudioProcessor& processor)
{
    // A normalised default below 0.5 goes to 1; any other, including exactly 0.5, goes to 0. Each
    // parameter thus ends away from its default, so a load that forgets one shows.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 1.0f : 0.0f);
}

// Equal up to the float rounding of a parameter's 0..1 mapping.
void expectSameValues (const std::map<juce::String, float>& actual, const std::map<juce::String, float>& expected)
{
    // The tolerance is 1e-5 for values up to 1 in size and grows with larger ones: 1.2e-4 for a
    // value of 12.
    ASSERT_EQ (actual.size(), expected.size());
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (actual.at (id), value, 1.0e-5f * std::max (1.0f, std::abs (value))) << id;
}

// Set through the normalised value, as a host would set it. plain below reads the value back the
// same way.
void setPlain (juce::AudioProcessorValueTreeState& tree, const char* id, float plain)
{
    auto* parameter = tree.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

float plain (juce::AudioProcessorValueTreeState& tree, const char* id)
{
    auto* parameter = tree.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

// An ASSERT in a helper that returns void ends only the helper, not the test. The folder is made
// first if needed, and the file is replaced whole.
void writeText (const juce::File& file, const std::string& text)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
}

std::string readText (const juce::File& file)
{
    // The raw bytes as text, so a test sees exactly what was written, header and line endings
    // included.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString().toStdString();
}

// The tree's state as a preset file, with some "value" attributes replaced
// by raw text and some parameters left out.
std::string presetText (juce::AudioProcessorValueTreeState& tree,
                        const std::map<juce::String, juce::String>& rawValues,
                        const juce::StringArray& leftOut = {})
{
    // Starts from the tree's own state, so the text is a file the store itself could have written.
    auto xml = tree.copyState().createXml();
    for (auto* param = xml->getFirstChildElement(); param != nullptr;)
    {
        // The next sibling is taken first, because removeChildElement with true deletes the
        // element, and its link to the next one goes with it.
        auto* next = param->getNextElement();
        const auto id = param->getStringAttribute ("id");
        // An ID listed in leftOut loses its PARAM element. Otherwise a raw value replaces the
        // value attribute verbatim, so tests can put "nan", "" or "0,5" where a number belongs.
        if (leftOut.contains (id))
            xml->removeChildElement (param, true);
        else if (const auto it = rawValues.find (id); it != rawValues.end())
            param->setAttribute ("value", it->second);
        param = next;
    }
    return xml->toString().toStdString();
}

// Every name under a folder (links not followed) with the content of each
// regular file: what a save, load or delete may have touched.
std::map<std::string, std::string> everythingUnder (const juce::File& root)
{
    // Entries are found without following links and classified with lstat. A link therefore shows
    // as "(not a file)", and it is compared as a link, not as the content it leads to.
    std::map<std::string, std::string> entries;
    for (const auto& entry : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
    {
        struct stat info {};
        ::lstat (entry.getFullPathName().toRawUTF8(), &info);
        // Keys are paths relative to root, so snapshots taken before and after an action compare
        // entry by entry.
        entries[entry.getRelativePathFrom (root).toStdString()] = S_ISREG (info.st_mode) ? readText (entry) : "(not a file)";
    }
    return entries;
}

// A character repeated.
juce::String repeated (juce::juce_wchar c, int times)
{
    return juce::String::repeatedString (juce::String::charToString (c), times);
}

// Every control of text direction: marks, embeddings, overrides, isolates.
juce::String bidiControls()
{
    // The twelve code points listed, one after another, in a single string. Tests put it in front
    // of names or make a name of it alone.
    juce::String s;
    for (const juce::juce_wchar c : { 0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069 })
        s += juce::String::charToString (c);
    return s;
}

// Each test gets a new home folder and a new processor. home is declared first, so it is set up
// before the processor and torn down after it.
class PresetStore : public ::testing::Test
{
protected:
    // The last argument names the product, which picks the store's folder under the home folder.
    // "Sonvero" gives .config/Sonvero/Sonvero/Presets and "Sonvero Tune" gives
    // .config/Sonvero/Sonvero Tune/Presets.
    PresetManager makeStore (std::vector<PresetManager::Factory> factories = factoryTable())
    {
        return PresetManager (processor.apvts, std::move (factories), "Sonvero");
    }

    juce::File presetsFolder() const { return home.folder.getChildFile (".config/Sonvero/Sonvero/Presets"); }
    // By hand: getChildFile would take "~evil.xml" for a path in a home folder.
    juce::File presetFile (const juce::String& name) const
    {
        return juce::File (presetsFolder().getFullPathName() + "/" + name + ".xml");
    }

    // A link in the presets folder named like a preset.
    void linkInFolder (const juce::File& target, const juce::String& name)
    {
        ASSERT_TRUE (presetsFolder().createDirectory());
        // symlink takes the target first and the link's own path second. The target need not
        // exist, which the "Dangling" case relies on.
        ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), presetFile (name).getFullPathName().toRawUTF8()), 0);
    }

    // A file whose name is given in the file system's own bytes.
    static void writeRaw (const juce::File& folder, const std::string& name, const std::string& text)
    {
        // Written through fopen, so the name's bytes reach the file system as given, even bytes
        // that are not UTF-8, without passing through a juce::String.
        ASSERT_TRUE (folder.createDirectory());
        const auto path = folder.getFullPathName().toStdString() + "/" + name;
        FILE* file = std::fopen (path.c_str(), "wb");
        ASSERT_NE (file, nullptr);
        std::fwrite (text.data(), 1, text.size(), file);
        std::fclose (file);
    }

    TemporaryHome home;
    HarmonyEngineProcessor processor;
};
} // namespace

//==============================================================================
TEST_F (PresetStore, StartsWithTheFactoryListAndItsFolderWithoutLoadingAnything)
{
    // Parameters are moved off their defaults before the store exists. A load done when the store
    // is made would change them and show in the comparison at the end.
    moveEveryParameterOffItsDefault (processor);
    const auto before = plainValues (processor);

    // Making the store by itself creates its presets folder.
    const auto store = makeStore();

    EXPECT_TRUE (presetsFolder().isDirectory());
    EXPECT_EQ (store.getNames(), kFactoryNames);
    EXPECT_EQ (store.getNumFactoryPresets(), 3);
    EXPECT_EQ (store.getCurrentName(), juce::String ("Default"));
    for (const auto& name : kFactoryNames)
        EXPECT_FALSE (store.isUserPreset (name)) << name;
    EXPECT_EQ (plainValues (processor), before);

    // Each product has a folder of its own.
    OtherProduct other;
    // With no factory presets, the current name starts empty instead of being a factory name.
    PresetManager otherStore (other.apvts, {}, "Sonvero Tune");
    EXPECT_TRUE (home.folder.getChildFile (".config/Sonvero/Sonvero Tune/Presets").isDirectory());
    EXPECT_EQ (otherStore.getCurrentName(), juce::String());
}

TEST_F (PresetStore, FactoryPresetGivesExactlyTheDefaultsPlusItsValues)
{
    auto store = makeStore();
    // Default values in plain form, expected for every parameter a preset does not list.
    const auto defaults = plainValues (processor, true);

    struct Case
    {
        const char* name;
        std::map<juce::String, float> listed; // after snapping to the parameters' grids
    };
    const Case cases[] {
        { "Third Above", { { "voice1_interval", 0.0f }, { "voice2_interval", 4.0f }, { "voice3_interval", 4.0f },
                           { "voice4_interval", 4.0f }, { "mix", 0.42f }, { "voice1_pan", 0.5f } } },
        { "Off Grid", { { "voice1_interval", 3.0f }, { "mix", 0.423f }, { "lead_gain", -3.0f }, { "autotune_on", 1.0f } } },
        { "Default", {} },
    };

    // Every case starts from all parameters off their defaults, so each unlisted parameter must be
    // set back to its default, not merely left alone.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        moveEveryParameterOffItsDefault (processor);

        store.load (c.name);

        EXPECT_EQ (store.getCurrentName(), juce::String (c.name));
        for (const auto& [id, value] : plainValues (processor))
        {
            const auto it = c.listed.find (id);
            // Listed values are compared after snapping. "Off Grid" lists voice1_interval 2.6 and
            // mix 0.4234 but loads 3 and 0.423. Its ID that names no parameter changes nothing
            // that is compared here.
            EXPECT_NEAR (value, it != c.listed.end() ? it->second : defaults.at (id), 1.0e-5f) << id;
        }
    }
}

TEST_F (PresetStore, UserPresetSaveListLoadAndDelete)
{
    auto store = makeStore();
    setPlain (processor.apvts, "mix", 0.73f);
    setPlain (processor.apvts, "voice2_interval", 3);
    setPlain (processor.apvts, "lead_gain", -7.5f);
    // A tree property that is no parameter. It is saved with the preset and brought back when the
    // preset loads, as the checks below show.
    processor.apvts.state.setProperty ("editorWidth", 1100, nullptr);
    const auto saved = plainValues (processor);

    ASSERT_EQ (store.save ("My Vocal"), SaveResult::saved);

    EXPECT_EQ (store.getCurrentName(), juce::String ("My Vocal"));
    ASSERT_TRUE (presetFile ("My Vocal").existsAsFile());
    const auto text = readText (presetFile ("My Vocal"));
    // rfind from position 0 can only match at the start. The text must begin with the XML
    // declaration, a blank line with CRLF endings, and then the PARAMETERS root.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMETERS", 0), 0u) << text;
    // The value is stored as text. Only its start is checked, since the float may print with more
    // digits.
    EXPECT_NE (text.find ("<PARAM id=\"mix\" value=\"0.73"), std::string::npos) << text;
    EXPECT_EQ (store.getUserNames(), juce::StringArray ("My Vocal"));
    EXPECT_EQ (store.getNames(), juce::StringArray ("Default", "Third Above", "Off Grid", "My Vocal"));
    EXPECT_TRUE (store.isUserPreset ("My Vocal"));

    store.load ("Default");
    processor.apvts.state.setProperty ("editorWidth", 900, nullptr);
    // Guards the round trip below: if loading Default left the values unchanged, loading "My
    // Vocal" would prove nothing.
    ASSERT_NE (plainValues (processor), saved);

    store.load ("My Vocal");
    expectSameValues (plainValues (processor), saved);
    EXPECT_EQ ((int) processor.apvts.state.getProperty ("editorWidth"), 1100);
    EXPECT_EQ (store.getCurrentName(), juce::String ("My Vocal"));

    // Saving again replaces the file whole.
    setPlain (processor.apvts, "mix", 0.2f);
    // Saving over an existing name reports saved. The load that follows brings back 0.2 although
    // mix was set to 0.9, so the file's older values are gone.
    ASSERT_EQ (store.save ("My Vocal"), SaveResult::saved);
    setPlain (processor.apvts, "mix", 0.9f);
    store.load ("My Vocal");
    EXPECT_FLOAT_EQ (plain (processor.apvts, "mix"), 0.2f);

    // Deleting the current user preset makes "Default", the first factory name, current.
    EXPECT_TRUE (store.remove ("My Vocal"));
    EXPECT_FALSE (presetFile ("My Vocal").exists());
    EXPECT_EQ (store.getCurrentName(), juce::String ("Default"));
    EXPECT_EQ (store.getNames(), kFactoryNames);
    EXPECT_FALSE (store.remove ("My Vocal")) << "nothing left to delete";
    // findChildFiles over plain files with no recursion: no temporary or backup file is left where
    // the preset was.
    EXPECT_TRUE (presetsFolder().findChildFiles (juce::File::findFiles, false, "*").isEmpty()) << "no file left behind";
}

TEST_F (PresetStore, ListsRegularXmlFilesDirectlyInTheFolderSortedIgnoringCase)
{
    // Only regular files ending in lower-case .xml directly in the folder get listed. Each name is
    // the file name without that extension, so "My.Vocal.xml" lists as "My.Vocal" and
    // ".hidden.xml" as ".hidden".
    const auto state = presetText (processor.apvts, {});
    for (const char* name : { "gamma.xml", "alpha.xml", "Beta.xml", "My.Vocal.xml", ".hidden.xml", "notes.txt", "sub/inner.xml" })
        writeText (presetsFolder().getChildFile (name), state);
    // A folder and a named pipe whose names end in .xml must not be listed.
    ASSERT_TRUE (presetsFolder().getChildFile ("Folder.xml").createDirectory());
    ASSERT_EQ (::mkfifo (presetFile ("Pipe").getFullPathName().toRawUTF8(), 0600), 0);

    // Names that could be listed but never loaded or deleted under the name
    // shown: another case of the extension, no name at all, not UTF-8.
    for (const char* name : { "UPPER.XML", "Mixed.Xml", ".xml" })
        writeText (presetsFolder().getChildFile (name), state);
    writeRaw (presetsFolder(), "bad\xff\xfename.xml", state);

    // Links are followed to a regular file the reader takes.
    writeText (home.folder.getChildFile ("outside.xml"), state);
    // The target has a megabyte of spaces (1u << 20) appended, which the reader does not take, so
    // the link to it is not listed.
    writeText (home.folder.getChildFile ("huge.xml"), state + std::string (1u << 20, ' '));
    linkInFolder (home.folder.getChildFile ("outside.xml"), "Link");
    // This link leads to another link that ends at outside.xml, a regular file, so it is listed.
    linkInFolder (presetFile ("Link"), "Link To Link");
    linkInFolder (home.folder.getChildFile ("huge.xml"), "Link To Huge");
    linkInFolder (presetsFolder().getChildFile ("Folder.xml"), "Link To Folder");
    linkInFolder (presetFile ("Pipe"), "Link To Pipe");
    // gone.xml is never written, so this link leads nowhere.
    linkInFolder (home.folder.getChildFile ("gone.xml"), "Dangling");

    const auto store = makeStore();

    // Sorted ignoring case: "Beta" falls between "alpha" and "gamma", and ".hidden" sorts first.
    EXPECT_EQ (store.getUserNames(), juce::StringArray (".hidden", "alpha", "Beta", "gamma", "Link", "Link To Link", "My.Vocal"));
    // "" stands for ".xml", whose name would be empty.
    for (const char* notListed : { "Folder", "Pipe", "inner", "notes", "UPPER", "Mixed", "", "Link To Huge", "Link To Folder",
                                   "Link To Pipe", "Dangling" })
        EXPECT_FALSE (store.isUserPreset (notListed)) << notListed;
}

TEST_F (PresetStore, EveryListedPresetLoadsAndDeletes)
{
    setPlain (processor.apvts, "mix", 0.9f);
    const auto state = presetText (processor.apvts, {});
    // The names cover a doubled dot, a doubled extension, spaces at both ends, a leading tilde and
    // names given as raw bytes. "UPPER.XML", ".xml" and the name that is not UTF-8 go unlisted, as
    // in the previous test.
    for (const char* name : { "plain.xml", "UPPER.XML", ".xml", "..xml", "two.xml.xml", " spaced .xml", "~tilde.xml",
                              "Ch\xc5\x93ur.xml", "bad\xffname.xml" })
        writeRaw (presetsFolder(), name, state);
    writeText (home.folder.getChildFile ("outside.xml"), state);
    linkInFolder (home.folder.getChildFile ("outside.xml"), "linked");

    auto store = makeStore();
    const auto names = store.getUserNames();
    // Seven entries: the nine files less the three that are not listed, plus the link. "..xml"
    // lists as "." and "two.xml.xml" as "two.xml", and each must still lead to its own file.
    EXPECT_EQ (names.size(), 7) << names.joinIntoString ("|");
    for (const auto& name : names)
    {
        SCOPED_TRACE (name.toStdString());
        // mix is set to 0.1 before each load, so reading 0.9 afterwards shows that this very load
        // took effect.
        setPlain (processor.apvts, "mix", 0.1f);
        store.load (name);
        EXPECT_EQ (store.getCurrentName(), name);
        EXPECT_FLOAT_EQ (plain (processor.apvts, "mix"), 0.9f);
        // The names were copied before the loop, so deleting inside it does not disturb the
        // iteration.
        EXPECT_TRUE (store.remove (name));
    }
    EXPECT_TRUE (store.getUserNames().isEmpty());
    // Removing the entry "linked" leaves its target as it was.
    EXPECT_EQ (readText (home.folder.getChildFile ("outside.xml")), state) << "the linked file stays";
}

TEST_F (PresetStore, SavingCleansTheNameIntoOneFileOfTheFolder)
{
    struct Case
    {
        juce::String typed;
        juce::String saved;
    };
    // Slashes and colons go and outer spaces are trimmed, so " a/b:c " gives "abc". Dots stay but
    // slashes go, so "../../escape" becomes a single name inside the folder. Names are cut to 128
    // characters, keeping the part from the last dot: 130 "y" plus ".backup" keep 121 + 7 = 128.
    // The byte limit of 251 gives 124 two-byte characters before ".v2", since 124 × 2 + 3 = 251.
    // 83 three-byte characters take 249 bytes where 84 would take 252.
    const Case cases[] {
        { " a/b:c ", "abc" },
        { "Say \"hi\" #1, @home; <now>*^|?\\", "Say hi 1 home now" },
        { "  Lead  ", "Lead" },
        { "..", ".." },
        { "../../escape", "....escape" },
        { "~", "~" },
        { "~/evil", "~evil" },
        { "/etc/passwd", "etcpasswd" },
        { juce::String::repeatedString ("x", 140), juce::String::repeatedString ("x", 128) },
        { juce::String::repeatedString ("y", 130) + ".backup", juce::String::repeatedString ("y", 121) + ".backup" },
        // A file name holds 255 bytes, ".xml" included: cut to 251, at a
        // character, whatever the 128 characters would take.
        { repeated (0xE9, 127), repeated (0xE9, 125) },                                  // 254 bytes
        { "b" + repeated (0xE9, 127), "b" + repeated (0xE9, 125) },                      // 255 bytes in 128 characters
        { "a" + repeated (0xE9, 126), "a" + repeated (0xE9, 125) },                      // 253 bytes, of which 251 fit
        { repeated (0x1F3B5, 70), repeated (0x1F3B5, 62) },                              // 280 bytes, four a character
        { repeated (0x20AC, 90), repeated (0x20AC, 83) },                                // 270 bytes, three a character
        { repeated (0xE9, 130) + ".v2", repeated (0xE9, 124) + ".v2" },                  // the last dot's part stays
        // Control characters and those of text direction go, as the
        // characters a file name may not hold do.
        { "line1\nline2", "line1line2" },
        { "\tTab\r\n", "Tab" },
        { "\x1b[31mred\x7f", "[31mred" },
        { "C1" + repeated (0x85, 1) + repeated (0x9F, 1), "C1" },
        { "abc" + repeated (0x202E, 1) + "fed", "abcfed" },
        { bidiControls() + "Solo", "Solo" },
    };

    // One store serves all cases. Each save adds a file and makes its name current.
    auto store = makeStore();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.toStdString());
        // Taken before each save, so the files of earlier cases are part of it.
        const auto before = everythingUnder (home.folder);

        ASSERT_EQ (store.save (c.typed), SaveResult::saved);

        EXPECT_EQ (store.getCurrentName(), c.saved);
        auto after = everythingUnder (home.folder);
        const auto added = presetFile (c.saved).getRelativePathFrom (home.folder).toStdString();
        // erase returns 1 only if that exact path appeared. The rest must match the snapshot, so
        // no other file, not even a temporary one, is left.
        EXPECT_EQ (after.erase (added), 1u) << "the file lands in the presets folder";
        EXPECT_EQ (after, before) << "nothing else is touched";
        EXPECT_TRUE (store.isUserPreset (c.saved));
    }

    // Names with nothing left after cleaning write nothing.
    for (const auto& typed : { juce::String(), juce::String ("   "), juce::String ("???"), juce::String (" / : * "),
                              juce::String ("\n\t") + bidiControls() })
    {
        const auto before = everythingUnder (home.folder);
        // A name that cleans to nothing reports emptyName and writes nothing. The current name
        // stays "Solo", the last case's saved name.
        EXPECT_EQ (store.save (typed), SaveResult::emptyName) << typed;
        EXPECT_EQ (everythingUnder (home.folder), before);
        EXPECT_EQ (store.getCurrentName(), juce::String (cases[std::size (cases) - 1].saved));
    }
}

TEST_F (PresetStore, SavingUnderAFactoryNameIsRefused)
{
    auto store = makeStore();
    // Loaded first, so the current name that must survive the refusals is "Third Above", not
    // "Default".
    store.load ("Third Above");

    // Such a file could never be loaded or deleted: both go to the factory
    // preset of that name.
    for (const juce::String name : { "Default", " Third Above ", "Off Grid?" })
    {
        // The name is trimmed and cleaned before the check, so " Third Above " and "Off Grid?"
        // come out as factory names and are refused too.
        EXPECT_EQ (store.save (name), SaveResult::factoryName) << name;
        EXPECT_EQ (store.getCurrentName(), juce::String ("Third Above"));
    }
    EXPECT_TRUE (presetsFolder().findChildFiles (juce::File::findFiles, false, "*").isEmpty());
}

TEST_F (PresetStore, AFileNamedLikeAFactoryPresetIsListedTwiceAndLoadsTheFactoryPreset)
{
    setPlain (processor.apvts, "mix", 0.9f);
    // A user file named "Default" that holds mix 0.9, where the factory "Default" gives mix 0.5.
    writeText (presetFile ("Default"), presetText (processor.apvts, {}));
    auto store = makeStore();

    // Factory names come first, then user files, even when a name repeats.
    EXPECT_EQ (store.getNames(), juce::StringArray ("Default", "Third Above", "Off Grid", "Default"));
    EXPECT_FALSE (store.isUserPreset ("Default"));
    EXPECT_FALSE (store.remove ("Default"));
    EXPECT_TRUE (presetFile ("Default").existsAsFile());

    store.load ("Off Grid");
    // From "Off Grid" at index 2, one step lands on index 3, the file's entry. Loading it by name
    // still finds the factory preset.
    store.step (1); // onto the second "Default"
    EXPECT_FLOAT_EQ (plain (processor.apvts, "mix"), 0.5f) << "the factory preset, not the file";
    // The position is found by name again, and the first match is the factory entry at index 0, so
    // this step lands on index 1.
    store.step (1);
    EXPECT_EQ (store.getCurrentName(), juce::String ("Third Above")) << "continues after the factory entry";
}

TEST_F (PresetStore, SteppingWrapsAroundBothWays)
{
    const auto state = presetText (processor.apvts, {});
    writeText (presetFile ("beta"), state);
    writeText (presetFile ("alpha"), state);
    auto store = makeStore();
    // Five entries, so stepping wraps modulo 5.
    ASSERT_EQ (store.getNames(), juce::StringArray ("Default", "Third Above", "Off Grid", "alpha", "beta"));

    struct Case
    {
        const char* from;
        int delta;
        const char* to;
    };
    // "Third Above" is index 1, and 1 + 13 = 14 wraps to 4, "beta". "Off Grid" is index 2, and 2 −
    // 13 = −11 also wraps to 4. "Default" stepped by 5 comes back to itself.
    const Case cases[] {
        { "Default", 1, "Third Above" },
        { "Default", -1, "beta" },
        { "beta", 1, "Default" },
        { "alpha", -3, "Default" },
        { "Third Above", 13, "beta" },
        { "Default", 5, "Default" },
        { "Default", -6, "beta" },
        { "Off Grid", -13, "beta" },
    };
    for (const auto& c : cases)
    {
        store.load (c.from);
        ASSERT_EQ (store.getCurrentName(), juce::String (c.from));
        store.step (c.delta);
        EXPECT_EQ (store.getCurrentName(), juce::String (c.to)) << c.from << " " << c.delta;
    }

    // A current preset whose file went away counts as the first entry.
    for (const auto& [delta, to] : { std::pair { 1, "Third Above" }, std::pair { -1, "beta" } })
    {
        // The save makes "gone" current, then its file is deleted, so the current name is in no
        // list when step runs.
        ASSERT_EQ (store.save ("gone"), SaveResult::saved);
        ASSERT_TRUE (presetFile ("gone").deleteFile());
        store.step (delta);
        EXPECT_EQ (store.getCurrentName(), juce::String (to)) << delta;
    }
}

TEST_F (PresetStore, SteppingAnEmptyListDoesNothing)
{
    // No factory presets and an empty folder, so there is nothing to step to.
    auto store = makeStore ({});
    EXPECT_TRUE (store.getNames().isEmpty());
    store.step (1);
    store.step (-1);
    EXPECT_EQ (store.getCurrentName(), juce::String());
}

TEST_F (PresetStore, FilesThatAreNotThisProductsStateChangeNothing)
{
    // Another product's preset, saved by its own store and copied over.
    OtherProduct other;
    // This store writes to the other product's folder. mode is set to index 3 before the save.
    PresetManager otherStore (other.apvts, {}, "Sonvero Tune");
    setPlain (other.apvts, "mode", 3);
    ASSERT_EQ (otherStore.save ("Tune Preset"), SaveResult::saved);
    const auto otherFile = home.folder.getChildFile (".config/Sonvero/Sonvero Tune/Presets/Tune Preset.xml");
    ASSERT_TRUE (presetsFolder().createDirectory());
    // The other product's file, copied into this folder under the same name.
    ASSERT_TRUE (otherFile.copyFileTo (presetFile ("Tune Preset")));

    // In order: a wrong root element, text that is no XML, an empty file, a preset cut off at 200
    // characters, one whose value comes from a DOCTYPE entity, and a valid preset with a megabyte
    // of spaces appended.
    const std::pair<const char*, std::string> files[] {
        { "Not State", "<?xml version=\"1.0\"?><html><PARAM id=\"mix\" value=\"0.9\"/></html>" },
        { "Not Xml", "mix = 0.9" },
        { "Empty", "" },
        { "Truncated", presetText (processor.apvts, { { "mix", "0.9" } }).substr (0, 200) },
        { "Doctype", "<?xml version=\"1.0\"?><!DOCTYPE PARAMETERS [<!ENTITY v \"0.9\">]>"
                     "<PARAMETERS><PARAM id=\"mix\" value=\"&v;\"/></PARAMETERS>" },
        { "Too Large", presetText (processor.apvts, { { "mix", "0.9" } }) + std::string (1u << 20, ' ') },
    };
    for (const auto& [name, text] : files)
        writeText (presetFile (name), text);

    auto store = makeStore();
    setPlain (processor.apvts, "mix", 0.3f);
    store.load ("Third Above");
    const auto before = plainValues (processor);
    // The whole state as XML, so tree properties are checked unchanged as well as parameter
    // values.
    const auto stateBefore = processor.apvts.copyState().createXml()->toString();

    // "Missing" has no file at all. Every one of these loads must leave values, state and current
    // name as they were.
    for (const auto* name : { "Tune Preset", "Not State", "Not Xml", "Empty", "Truncated", "Doctype", "Too Large", "Missing" })
    {
        store.load (name);
        EXPECT_EQ (plainValues (processor), before) << name;
        EXPECT_EQ (processor.apvts.copyState().createXml()->toString(), stateBefore) << name;
        EXPECT_EQ (store.getCurrentName(), juce::String ("Third Above")) << name;
    }

    // They stay listed and can be deleted.
    EXPECT_TRUE (store.isUserPreset ("Tune Preset"));
    // Files that do not load are still listed, so they can be deleted.
    EXPECT_TRUE (store.remove ("Tune Preset"));

    // A harmony preset in the other product's folder is listed there and
    // loads nothing either.
    ASSERT_EQ (store.save ("Harmony Preset"), SaveResult::saved);
    // The copy goes into the other product's folder, beside that product's own preset.
    ASSERT_TRUE (presetFile ("Harmony Preset").copyFileTo (otherFile.getSiblingFile ("Harmony Preset.xml")));
    // Sorted: "Harmony Preset" comes before "Tune Preset".
    EXPECT_EQ (otherStore.getUserNames(), juce::StringArray ("Harmony Preset", "Tune Preset"));
    setPlain (other.apvts, "throat", 0.4f);
    otherStore.load ("Harmony Preset");
    // The refused load leaves the other store on "Tune Preset", the name it saved last, with mode
    // and throat untouched.
    EXPECT_EQ (otherStore.getCurrentName(), juce::String ("Tune Preset"));
    EXPECT_FLOAT_EQ (plain (other.apvts, "mode"), 3.0f);
    EXPECT_FLOAT_EQ (plain (other.apvts, "throat"), 0.4f);
}

TEST_F (PresetStore, RootTagInAnotherCaseLoads)
{
    setPlain (processor.apvts, "mix", 0.81f);
    auto text = presetText (processor.apvts, {});
    // Replaces the first opening and the first closing root tag. tag[1] is '/' only in the closing
    // one.
    for (const std::string tag : { "<PARAMETERS", "</PARAMETERS>" })
        text.replace (text.find (tag), tag.size(), tag[1] == '/' ? "</parameters>" : "<parameters");
    writeText (presetFile ("lower"), text);

    auto store = makeStore();
    store.load ("Default");
    store.load ("lower");
    EXPECT_FLOAT_EQ (plain (processor.apvts, "mix"), 0.81f);
    EXPECT_EQ (store.getCurrentName(), juce::String ("lower"));
}

TEST_F (PresetStore, ValuesThatAreNoNumbersKeepTheCurrentValueAndOthersAreClamped)
{
    // A hand-edited file: values that are no number or not finite, two out
    // of range, one good one, two parameters missing.
    writeText (presetFile ("Edited"), presetText (processor.apvts,
                                                  { { "mix", "nan" }, { "lead_gain", "1e9" }, { "voice1_level", "-inf" },
                                                    { "glide", "-0.5" }, { "detune", "0.3" }, { "engine", "abc" },
                                                    { "voice2_level", "" }, { "reverb_size", "0,5" }, { "key_source", "0x10" } },
                                                  { "humanize", "voice2_pan" }));
    auto store = makeStore();
    // These are set before the load. The file holds no number, or no finite one, for each of these
    // IDs, so each must keep the value set here.
    const std::pair<const char*, float> kept[] = { { "mix", 0.66f }, { "voice1_level", 0.1f }, { "engine", 1.0f },
                                                   { "voice2_level", 0.2f }, { "reverb_size", 0.9f }, { "key_source", 2.0f } };
    for (const auto& [id, value] : kept)
        setPlain (processor.apvts, id, value);
    // The file gives lead_gain 1e9 and glide -0.5. The load clamps them to their ranges' ends, 12
    // and 0.
    setPlain (processor.apvts, "lead_gain", -4.0f);
    setPlain (processor.apvts, "glide", 0.2f);
    setPlain (processor.apvts, "humanize", 0.7f);
    // Both are left out of the file, so the load sets them to their defaults instead of keeping
    // these values.
    setPlain (processor.apvts, "voice2_pan", 0.1f);

    store.load ("Edited");

    EXPECT_EQ (store.getCurrentName(), juce::String ("Edited"));
    for (const auto& [id, value] : kept)
        EXPECT_FLOAT_EQ (plain (processor.apvts, id), value) << id;
    EXPECT_FLOAT_EQ (plain (processor.apvts, "lead_gain"), 12.0f) << "clamped";
    EXPECT_FLOAT_EQ (plain (processor.apvts, "glide"), 0.0f) << "clamped";
    EXPECT_FLOAT_EQ (plain (processor.apvts, "detune"), 0.3f);
    EXPECT_FLOAT_EQ (plain (processor.apvts, "humanize"), 0.0f) << "missing: back to its default";
    EXPECT_FLOAT_EQ (plain (processor.apvts, "voice2_pan"), 0.65f) << "missing: back to its default";
    // Checks the atomic raw value as well as the parameter: no NaN or infinity may reach it.
    for (const char* id : { "mix", "lead_gain", "voice1_level", "glide" })
        EXPECT_TRUE (std::isfinite (processor.apvts.getRawParameterValue (id)->load())) << id;
}

TEST_F (PresetStore, APresetOfANewerBuildKeepsItsUnknownParamsThroughASave)
{
    // Parameters this build does not have: without effect here, and written
    // again when the preset is saved again, under its name or another.
    setPlain (processor.apvts, "mix", 0.81f);
    // An ID for which this processor has no parameter.
    const auto unknown = std::string ("<PARAM id=\"voice5_interval\" value=\"2.0\"/>");
    auto text = presetText (processor.apvts, {});
    // Inserted before the closing tag with the indent and CRLF of the file's other lines, so a
    // file written again can compare byte for byte.
    text.insert (text.find ("</PARAMETERS>"), "  " + unknown + "\r\n");
    writeText (presetFile ("Newer"), text);

    auto store = makeStore();
    store.load ("Default");
    store.load ("Newer");
    EXPECT_EQ (store.getCurrentName(), juce::String ("Newer"));
    EXPECT_FLOAT_EQ (plain (processor.apvts, "mix"), 0.81f);

    ASSERT_EQ (store.save ("Newer again"), SaveResult::saved);
    // The copy equals the loaded file byte for byte: same values, with the unknown PARAM kept.
    EXPECT_EQ (readText (presetFile ("Newer again")), readText (presetFile ("Newer")));
    EXPECT_NE (readText (presetFile ("Newer again")).find (unknown), std::string::npos);
}

TEST_F (PresetStore, FilesSavedAgainByAnEditorLoad)
{
    // An editor may add a byte-order mark or save the file as UTF-16; JUCE's
    // own file reading takes all of these, and so must the store.
    setPlain (processor.apvts, "mix", 0.81f);
    const auto text = juce::String (presetText (processor.apvts, {}));
    const std::pair<const char*, std::string> files[] = {
        { "UTF-8 Mark", "\xEF\xBB\xBF" + text.toStdString() },
        { "UTF-16 LE", testtext::utf16WithByteOrderMark (text, false) },
        { "UTF-16 BE", testtext::utf16WithByteOrderMark (text, true) },
    };
    for (const auto& [name, bytes] : files)
        writeText (presetFile (name), bytes);

    auto store = makeStore();
    for (const auto& [name, bytes] : files)
    {
        // Loading Default before each file resets mix to 0.5, so 0.81 afterwards comes from this
        // file.
        store.load ("Default");
        store.load (name);
        EXPECT_EQ (store.getCurrentName(), juce::String (name));
        EXPECT_FLOAT_EQ (plain (processor.apvts, "mix"), 0.81f) << name;
    }

    // A preset that carries a root of many attributes is refused, whatever
    // its encoding.
    std::string attributes;
    // 40,000 attributes from a0="" to a39999="", 388,890 bytes in all.
    for (int i = 0; i < 40000; ++i)
        attributes += " a" + std::to_string (i) + "=\"\"";
    const auto flooded = juce::String (text).replace ("<PARAMETERS", "<PARAMETERS" + attributes);
    writeText (presetFile ("Flooded"), flooded.toStdString());
    writeText (presetFile ("Flooded 16"), testtext::utf16WithByteOrderMark (flooded, false));
    store.load ("Default");
    for (const char* name : { "Flooded", "Flooded 16" })
    {
        store.load (name);
        // Refused in both encodings: the current name stays "Default" and mix stays at its 0.5.
        EXPECT_EQ (store.getCurrentName(), juce::String ("Default")) << name;
        EXPECT_FLOAT_EQ (plain (processor.apvts, "mix"), 0.5f) << name;
    }
}

TEST_F (PresetStore, NamesNeverReachOutsideThePresetsFolder)
{
    // A valid preset outside the folder in every place a name could point to.
    setPlain (processor.apvts, "mix", 0.95f);
    const auto outsideState = presetText (processor.apvts, {});
    // The same valid preset in the home folder, in the folder above the presets folder and in a
    // subfolder of it. Any name that resolved outside the folder would find a file that loads.
    for (const auto& outside : { home.folder.getChildFile ("outside.xml"),
                                 presetsFolder().getParentDirectory().getChildFile ("outside.xml"),
                                 presetsFolder().getChildFile ("sub/outside.xml") })
        writeText (outside, outsideState);

    auto store = makeStore();
    store.load ("Default");
    const auto before = everythingUnder (home.folder);

    // Relative climbs, a tilde, a subfolder and an absolute path.
    const juce::StringArray names { "../outside", "../../../../outside", "~/outside", "sub/outside", "./../outside",
                                    home.folder.getChildFile ("outside").getFullPathName() };
    for (const auto& name : names)
    {
        SCOPED_TRACE (name.toStdString());
        store.load (name);
        // mix stays at Default's 0.5, so no outside file was read. The snapshot check shows
        // nothing under home changed either.
        EXPECT_FLOAT_EQ (plain (processor.apvts, "mix"), 0.5f);
        EXPECT_EQ (store.getCurrentName(), juce::String ("Default"));
        EXPECT_FALSE (store.isUserPreset (name));
        EXPECT_FALSE (store.remove (name));
        EXPECT_EQ (everythingUnder (home.folder), before);
    }
}

TEST_F (PresetStore, LinksAreReadButNeverWrittenThrough)
{
    // Presets kept in a shared folder and linked in.
    setPlain (processor.apvts, "mix", 0.95f);
    const auto sharedText = presetText (processor.apvts, {});
    const auto shared = home.folder.getChildFile ("shared/Lead.xml");
    writeText (shared, sharedText);
    writeText (shared.getSiblingFile ("Pad.xml"), sharedText);
    // Both folder entries are links to files in home/shared.
    linkInFolder (shared, "Lead");
    linkInFolder (shared.getSiblingFile ("Pad.xml"), "Pad");

    auto store = makeStore();
    store.load ("Default");
    EXPECT_EQ (store.getUserNames(), juce::StringArray ("Lead", "Pad"));
    store.load ("Lead");
    EXPECT_EQ (store.getCurrentName(), juce::String ("Lead"));
    EXPECT_FLOAT_EQ (plain (processor.apvts, "mix"), 0.95f);

    // Saving replaces the link with a file of its own.
    setPlain (processor.apvts, "mix", 0.2f);
    // Saving under the link's name writes a regular file in its place. The shared file keeps its
    // text, and lstat shows the entry is no longer a link.
    ASSERT_EQ (store.save ("Lead"), SaveResult::saved);
    EXPECT_EQ (readText (shared), sharedText) << "the shared file is not written through the link";
    struct stat info {};
    ASSERT_EQ (::lstat (presetFile ("Lead").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode)) << "the link became a file";
    setPlain (processor.apvts, "mix", 0.7f);
    // The load reads the new file and brings back mix 0.2.
    store.load ("Lead");
    EXPECT_FLOAT_EQ (plain (processor.apvts, "mix"), 0.2f);

    // Deleting removes the link and leaves what it led to.
    store.load ("Pad");
    // Removing "Pad" takes away only the link. The file it led to keeps its text.
    EXPECT_TRUE (store.remove ("Pad"));
    EXPECT_FALSE (presetFile ("Pad").existsAsFile());
    EXPECT_EQ (readText (shared.getSiblingFile ("Pad.xml")), sharedText);
    EXPECT_EQ (store.getUserNames(), juce::StringArray ("Lead"));
}

TEST_F (PresetStore, ANameCleanedIntoAnotherPresetIsNotSavedOverItUnasked)
{
    auto store = makeStore();
    setPlain (processor.apvts, "mix", 0.3f);
    ASSERT_EQ (store.save ("Lead1"), SaveResult::saved);
    const auto lead1 = readText (presetFile ("Lead1"));

    // Exactly 128 characters, the cut length, so " first take" is dropped and the file is named
    // longName.
    const auto longName = juce::String::repeatedString ("n", 128);
    ASSERT_EQ (store.save (longName + " first take"), SaveResult::saved);
    EXPECT_EQ (store.getCurrentName(), longName);
    const auto longText = readText (presetFile (longName));

    // 126 of these characters would take 252 bytes, one more than 251, so the typed name is cut to
    // these 125.
    const auto wideName = repeated (0xE9, 125); // 250 bytes
    ASSERT_EQ (store.save (wideName + repeated (0xE9, 1)), SaveResult::saved);
    EXPECT_EQ (store.getCurrentName(), wideName);
    const auto wideText = readText (presetFile (wideName));

    store.load ("Default");
    setPlain (processor.apvts, "mix", 0.8f);

    // "Lead:1" is cleaned to "Lead1", and so are names with a line break or
    // a control of text direction in them; the second long names are cut to
    // the first ones' files.
    for (const auto& typed : { juce::String ("Lead:1"), juce::String ("Lead1?"), juce::String ("Lead\n1"),
                               "Lead" + repeated (0x202E, 1) + "1", longName + " second take", repeated (0xE9, 127) })
    {
        // Each cleaned name matches an existing file but differs from what was typed. The store
        // answers anotherPreset, writes nothing and keeps "Default" current.
        EXPECT_EQ (store.save (typed), SaveResult::anotherPreset) << typed;
        EXPECT_EQ (store.getCurrentName(), juce::String ("Default")) << typed;
    }
    EXPECT_EQ (readText (presetFile ("Lead1")), lead1);
    EXPECT_EQ (readText (presetFile (longName)), longText);
    EXPECT_EQ (readText (presetFile (wideName)), wideText);
    EXPECT_EQ (store.getUserNames().size(), 3);

    // Agreed to: replaced.
    ASSERT_EQ (store.save ("Lead:1", true), SaveResult::saved);
    EXPECT_EQ (store.getCurrentName(), juce::String ("Lead1"));
    setPlain (processor.apvts, "mix", 0.1f);
    store.load ("Lead1");
    // mix was 0.8 at that save, so the file now holds 0.8.
    EXPECT_FLOAT_EQ (plain (processor.apvts, "mix"), 0.8f);

    // The name as typed (trimmed), the current one among them, replaces
    // without a question, as does a cleaned name that is no preset yet.
    for (const auto& typed : { juce::String ("Lead1"), juce::String (" Lead1 "), longName, juce::String ("New:1") })
        EXPECT_EQ (store.save (typed), SaveResult::saved) << typed;
    // Four files, sorted ignoring case. "New:1" was saved as "New1".
    EXPECT_EQ (store.getUserNames(), juce::StringArray ("Lead1", "New1", longName, wideName));
}

TEST_F (PresetStore, PipesAndFoldersNamedLikePresetsAreLeftAlone)
{
    ASSERT_TRUE (presetsFolder().createDirectory());
    // A pipe and a folder sit where preset files would be.
    ASSERT_EQ (::mkfifo (presetFile ("Pipe").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (presetFile ("Folder").createDirectory());
    auto store = makeStore();
    const auto before = everythingUnder (home.folder);

    // None of these may open the pipe for reading or writing: that would
    // hang (and a test hang is a failure here).
    for (const char* name : { "Pipe", "Folder" })
    {
        store.load (name);
        EXPECT_EQ (store.getCurrentName(), juce::String ("Default")) << name;
        // save reports failed instead of replacing either entry.
        EXPECT_EQ (store.save (name), SaveResult::failed) << name;
        EXPECT_FALSE (store.remove (name)) << name;
        EXPECT_EQ (everythingUnder (home.folder), before) << name;
    }
    EXPECT_EQ (store.getNames(), kFactoryNames);
}

TEST_F (PresetStore, FailedSavesAreReportedAndChangeNothing)
{
    auto store = makeStore();
    ASSERT_EQ (store.save ("Kept"), SaveResult::saved);
    const auto keptText = readText (presetFile ("Kept"));

    // Writes that fail part way, as on a full disk (here under a file-size
    // limit of 100 bytes; a preset takes about 2 kB): neither a new preset
    // nor a replaced one is left half written, and the old one stays whole.
    setPlain (processor.apvts, "mix", 0.1f);
    {
        rlimit previous {};
        ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &previous), 0);
        // Past the size limit, a write raises SIGXFSZ, whose default action ends the process. With
        // the signal ignored, the write returns an error instead.
        const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN); // a failed write, not a killed process
        rlimit small = previous;
        small.rlim_cur = 100;
        // Only the soft limit is lowered, so raising it back to previous afterwards is allowed.
        ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);
        const auto newPreset = store.save ("Other");
        const auto replaced = store.save ("Kept");
        ::setrlimit (RLIMIT_FSIZE, &previous);
        // The limit and the handler are restored before any check, so a failed expectation leaves
        // neither in place.
        std::signal (SIGXFSZ, previousHandler);
        EXPECT_EQ (newPreset, SaveResult::failed);
        EXPECT_EQ (replaced, SaveResult::failed);
    }
    // "Kept" stays current after both failed saves.
    EXPECT_EQ (store.getCurrentName(), juce::String ("Kept"));
    EXPECT_EQ (store.getUserNames(), juce::StringArray ("Kept"));
    EXPECT_EQ (presetsFolder().findChildFiles (juce::File::findFiles, false, "*").size(), 1) << "no temporary file left";
    EXPECT_EQ (readText (presetFile ("Kept")), keptText);

    // With a file where the folder should be, nothing can be saved or listed.
    ASSERT_TRUE (presetsFolder().deleteRecursively());
    // writeText makes the parent folder and writes a plain file at the presets folder's own path.
    writeText (presetsFolder(), "not a folder");
    auto blocked = makeStore();
    // Factory names are still listed with no folder to read.
    EXPECT_EQ (blocked.getNames(), kFactoryNames);
    EXPECT_EQ (blocked.save ("Anything"), SaveResult::failed);
    EXPECT_EQ (blocked.getCurrentName(), juce::String ("Default"));
    EXPECT_EQ (readText (presetsFolder()), "not a folder");
}

TEST_F (PresetStore, DeletingKeepsTheCurrentNameOfOtherPresets)
{
    auto store = makeStore();
    ASSERT_EQ (store.save ("one"), SaveResult::saved);
    ASSERT_EQ (store.save ("two"), SaveResult::saved);

    EXPECT_TRUE (store.remove ("one"));
    // Deleting a user preset other than the current one leaves "two" current.
    EXPECT_EQ (store.getCurrentName(), juce::String ("two"));
    EXPECT_FALSE (store.remove ("Third Above")) << "factory presets cannot be deleted";
    EXPECT_EQ (store.getUserNames(), juce::StringArray ("two"));
}
