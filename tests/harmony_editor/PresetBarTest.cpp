// The harmony editor's preset bar, in a home folder of its own per test: the
// list with and without user presets, stepping with wrap-around, choosing in
// the box (also a file that fails to load), the save dialog's results and
// Delete. The dialog itself, as a window, is in the window tests.
#include <gtest/gtest.h>

#include "EditorRig.h"

using editortest::EditorRig;
using editortest::plainValue;
using editortest::setPlain;

namespace
{
// The factory presets in listed order. Their box ids run 1 to 7 in this order, so user presets
// start at id 8.
const juce::StringArray kFactoryNames { "Default", "Third Above", "Wide Duet", "Full Stack",
                                        "Wide Choir", "Subtle Double", "Low Harmony" };

// The box's menu as text: "[Heading]", "---" for a separator, "name=id".
juce::StringArray listed (juce::ComboBox& box)
{
    // Walks the root menu's items in order, turning headings, separators and entries into
    // comparable text.
    juce::StringArray out;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            out.add ("[" + item.text + "]");
        else if (item.isSeparator)
            out.add ("---");
        else
            out.add (item.text + "=" + juce::String (item.itemID));
    }
    return out;
}

// The whole listing expected when no user presets exist: the Factory heading, then each name with
// id equal to its index plus 1.
juce::StringArray factoryListing()
{
    juce::StringArray out { "[Factory]" };
    for (int i = 0; i < kFactoryNames.size(); ++i)
        out.add (kFactoryNames[i] + "=" + juce::String (i + 1));
    return out;
}

// `bar` is bound when the rig is built, so it stays valid only while that editor stays open.
struct BarRig : EditorRig
{
    PresetBar& bar = editor->presetBar;

    // Selects by visible text with a synchronous notification, so loading finishes before this
    // returns. A name not in the box fails the test instead of silently selecting nothing.
    void choose (const juce::String& name)
    {
        for (int i = 0; i < bar.presetBox.getNumItems(); ++i)
            if (bar.presetBox.getItemText (i) == name)
                return bar.presetBox.setSelectedItemIndex (i, juce::sendNotificationSync);
        ADD_FAILURE() << "not listed: " << name;
    }

    // `shown` is what the box displays and `current` is what the manager reports as loaded; the
    // tests check that the two agree.
    juce::String shown() const { return bar.presetBox.getText(); }
    juce::String current() const { return bar.presetManager.getCurrentName(); }
};
} // namespace

// Each factory value must name a real parameter, lie on its grid and lie within its range. The
// range end is allowed explicitly because `Range::contains` excludes it.
TEST (HarmonyPresetBar, FactoryPresetsNameRealParametersWithLegalValues)
{
    const auto presets = HarmonyEngineEditor::factoryPresets();
    ASSERT_EQ ((int) presets.size(), kFactoryNames.size());
    EXPECT_TRUE (presets.front().values.empty()) << "Default lists nothing";

    HarmonyEngineProcessor processor;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        EXPECT_EQ (juce::String (presets[i].name), kFactoryNames[(int) i]);
        for (const auto& v : presets[i].values)
        {
            auto* parameter = processor.apvts.getParameter (v.id);
            ASSERT_NE (parameter, nullptr) << presets[i].name << ": " << v.id;
            const auto& range = parameter->getNormalisableRange();
            EXPECT_NEAR (range.snapToLegalValue (v.value), v.value, 1.0e-6f) << presets[i].name << ": " << v.id << " off its grid";
            EXPECT_TRUE (range.getRange().contains (v.value) || v.value == range.end) << presets[i].name << ": " << v.id;
        }
    }
}

TEST (HarmonyPresetBar, ListsFactoryPresetsThenUserPresets)
{
    BarRig rig;
    EXPECT_EQ (listed (rig.bar.presetBox), factoryListing()) << "no user presets: no separator, no User heading";
    EXPECT_EQ (rig.shown(), "Default");
    EXPECT_EQ (rig.bar.presetBox.getSelectedId(), 1);
    EXPECT_FALSE (rig.bar.deleteButton.isEnabled());

    // Files that appear in the folder are listed at the next rebuild, sorted
    // ignoring case.
    for (const auto* name : { "beta", "Alpha" })
        ASSERT_EQ (rig.bar.presetManager.save (name), PresetManager::SaveResult::saved);
    rig.bar.refreshPresetList();

    auto expected = factoryListing();
    expected.addArray ({ "---", "[User]", "Alpha=8", "beta=9" });
    EXPECT_EQ (listed (rig.bar.presetBox), expected);
    EXPECT_EQ (rig.shown(), "Alpha") << "the last one saved is current";
    EXPECT_TRUE (rig.bar.deleteButton.isEnabled());
}

TEST (HarmonyPresetBar, StepsWrapAroundTheWholeList)
{
    BarRig rig;
    // Low Harmony sets `throat` to -0.25; stepping back to Default returns it to 0, so each step
    // really loads.
    rig.bar.prevButton.onClick();
    EXPECT_EQ (rig.shown(), "Low Harmony") << "< on the first goes to the last";
    EXPECT_NEAR (plainValue (rig.processor.apvts, "throat"), -0.25f, 1.0e-6f);
    rig.bar.nextButton.onClick();
    EXPECT_EQ (rig.shown(), "Default");
    EXPECT_NEAR (plainValue (rig.processor.apvts, "throat"), 0.0f, 1.0e-6f);

    rig.bar.presetManager.save ("Mine");
    // With Mine at id 8: back from Mine lands on Low Harmony, next returns to Mine, and the second
    // next wraps to Default.
    rig.bar.prevButton.onClick(); // from Mine, the last entry
    rig.bar.nextButton.onClick();
    rig.bar.nextButton.onClick();
    EXPECT_EQ (rig.shown(), "Default") << "> on the last goes to the first";
    rig.bar.prevButton.onClick();
    EXPECT_EQ (rig.shown(), "Mine");
    EXPECT_TRUE (rig.bar.deleteButton.isEnabled());
}

TEST (HarmonyPresetBar, ChoosingLoadsAndTheBoxShowsWhatReallyLoaded)
{
    BarRig rig;
    auto& tree = rig.processor.apvts;

    rig.choose ("Wide Choir");
    EXPECT_EQ (rig.current(), "Wide Choir");
    EXPECT_NEAR (plainValue (tree, "glide"), 0.1f, 1.0e-5f);
    EXPECT_NEAR (plainValue (tree, "voice4_interval"), 3.0f, 1.0e-5f);

    setPlain (tree, "mix", 0.9f);
    rig.bar.presetManager.save ("Good");
    // A file that does not parse, shared by someone or cut short.
    ASSERT_TRUE (rig.presetFolder().getChildFile ("Broken.xml").replaceWithText ("<PARAMETERS><PARAM id="));
    rig.bar.refreshPresetList();
    rig.choose ("Default");
    rig.choose ("Good");
    EXPECT_NEAR (plainValue (tree, "mix"), 0.9f, 1.0e-5f);
    EXPECT_TRUE (rig.bar.deleteButton.isEnabled()) << "a user preset chosen in the box can be deleted";

    // Broken fails to parse. The loaded preset stays Good and the box snaps back to it rather than
    // showing Broken.
    rig.choose ("Broken");
    EXPECT_EQ (rig.current(), "Good") << "nothing loaded";
    EXPECT_EQ (rig.shown(), "Good") << "the box shows the preset that is loaded, which is what Delete removes";

    // Deletes the loaded preset, Good, and leaves the unparsable file untouched.
    rig.bar.deleteButton.onClick();
    EXPECT_FALSE (rig.presetFolder().getChildFile ("Good.xml").existsAsFile());
    EXPECT_TRUE (rig.presetFolder().getChildFile ("Broken.xml").existsAsFile());
}

TEST (HarmonyPresetBar, SaveDialogResults)
{
    BarRig rig;
    auto& tree = rig.processor.apvts;
    setPlain (tree, "detune", 0.4f);

    // Result 0 is treated as Cancel; result 1 with an empty name also saves nothing.
    rig.bar.finishSave (0, "Cancelled");
    rig.bar.finishSave (1, "");
    EXPECT_EQ (rig.bar.presetManager.getUserNames().size(), 0) << "Cancel and an empty field save nothing";

    // Saved by hand meanwhile: a rebuild shows it.
    ASSERT_TRUE (rig.presetFolder().getChildFile ("Other.xml").replaceWithText (tree.copyState().toXmlString()));
    // Trimmed and cleaned, this name leaves nothing, so no file is saved. The list is still
    // rebuilt, showing Other at id 8, and the box stays on Default.
    rig.bar.finishSave (1, "  ??  ");
    EXPECT_EQ (rig.bar.presetManager.getUserNames(), juce::StringArray { "Other" }) << "nothing left of the name";
    EXPECT_TRUE (listed (rig.bar.presetBox).contains ("Other=8")) << "the list is rebuilt anyway";
    EXPECT_EQ (rig.shown(), "Default");

    // Trimming and dropping the colon give "Verse take 2". Sorted after Other (8), it takes id 9.
    rig.bar.finishSave (1, " Verse: take 2 ");
    EXPECT_TRUE (rig.presetFolder().getChildFile ("Verse take 2.xml").existsAsFile());
    EXPECT_EQ (rig.current(), "Verse take 2");
    EXPECT_EQ (rig.shown(), "Verse take 2");
    EXPECT_EQ (rig.bar.presetBox.getSelectedId(), 9);
    EXPECT_TRUE (rig.bar.deleteButton.isEnabled());
    EXPECT_EQ (rig.bar.getOpenDialog(), nullptr);

    // Detune is changed after saving, so the reload proves the file itself holds 0.4.
    setPlain (tree, "detune", 0.0f);
    rig.choose ("Default");
    rig.choose ("Verse take 2");
    EXPECT_NEAR (plainValue (tree, "detune"), 0.4f, 1.0e-5f);
}

TEST (HarmonyPresetBar, DeleteRemovesTheCurrentUserPresetAndReturnsToDefault)
{
    BarRig rig;
    auto& tree = rig.processor.apvts;

    // Default is a factory preset, so Delete must leave everything as it is.
    rig.bar.deleteButton.onClick(); // a factory preset: nothing
    EXPECT_EQ (rig.shown(), "Default");

    setPlain (tree, "reverb_size", 0.9f);
    rig.bar.finishSave (1, "Chorus");
    rig.bar.deleteButton.onClick();
    EXPECT_FALSE (rig.presetFolder().getChildFile ("Chorus.xml").existsAsFile());
    EXPECT_EQ (rig.shown(), "Default");
    // `reverb_size` back at 0.5 shows Default was loaded, not merely selected in the box.
    EXPECT_NEAR (plainValue (tree, "reverb_size"), 0.5f, 1.0e-5f) << "Default loaded";
    EXPECT_FALSE (rig.bar.deleteButton.isEnabled());
    // With the last user preset gone, the list drops its separator and User heading.
    EXPECT_EQ (listed (rig.bar.presetBox), factoryListing());
}
