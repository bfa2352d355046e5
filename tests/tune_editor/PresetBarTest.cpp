// The preset bar over the editor's preset store, in a home folder of its own:
// the list with its headings and ids, stepping, the factory presets, user
// presets saved, chosen and deleted, and that Delete always acts on the
// preset the box shows. (The Save dialog needs a display: PresetDialogTest.)
#include <gtest/gtest.h>

#include "EditorRig.h"

namespace
{
using editortest::EditorRig;

// One popup entry as the box's root menu lists it, cut down to what the tests compare, so a whole
// list, headings and separators included, can be checked with a single EXPECT_EQ.
struct Entry
{
    juce::String text;
    int id;         // 0 for headings and separators
    bool heading, separator;

    // Compares every field, so a wrong id, or a heading shown as a plain item, fails the list
    // comparison even when the text matches.
    bool operator== (const Entry& o) const
    {
        return text == o.text && id == o.id && heading == o.heading && separator == o.separator;
    }
};

// Lets gtest print mismatching entries readably: a heading in brackets, a separator as "---", then
// the id.
std::ostream& operator<< (std::ostream& os, const Entry& e)
{
    return os << (e.heading ? "[" : "") << e.text << (e.heading ? "]" : "") << (e.separator ? "---" : "") << " " << e.id;
}

// Walks the root menu with its iterator, so section headings and separators appear in the result
// alongside the selectable items.
std::vector<Entry> entriesOf (juce::ComboBox& box)
{
    std::vector<Entry> entries;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back ({ item.text, item.itemID, item.isSectionHeader, item.isSeparator });
    }
    return entries;
}

// The seven factory names in list order; each one's id is its index plus one, so Default is id 1
// and Deep / Chesty id 7.
const char* const kFactoryNames[] { "Default", "Hard Tune", "Tight Pop", "Natural Vocal", "Subtle Polish",
                                    "Live (Low Latency)", "Deep / Chesty" };

// The list expected when there are no user presets: a "Factory" heading with id 0, the seven
// presets with ids 1 to 7, and no separator or User section after them.
std::vector<Entry> factoryEntries()
{
    std::vector<Entry> entries { { "Factory", 0, true, false } };
    for (int i = 0; i < 7; ++i)
        entries.push_back ({ kFactoryNames[i], i + 1, false, false });
    return entries;
}

// The user preset folder under the rig's own home folder, so each test starts from an empty store.
juce::File presetFolder (const EditorRig& rig)
{
    return rig.home.folder.getChildFile (".config/Sonvero/Sonvero Tune/Presets");
}

// Selects the first entry whose text matches, notifying synchronously so the bar's load has run
// before the call returns. Where a user file shares a factory name, the factory entry comes first
// and wins. FAIL returns only from this helper.
void choose (TunerEditor& e, const juce::String& name)
{
    for (int i = 0; i < e.presetBar.presetBox.getNumItems(); ++i)
        if (e.presetBar.presetBox.getItemText (i) == name)
        {
            e.presetBar.presetBox.setSelectedId (e.presetBar.presetBox.getItemId (i), juce::sendNotificationSync);
            return;
        }
    FAIL() << "no entry " << name;
}

// True when every parameter's normalised value equals its default exactly; used to show that a
// preset sent the parameters it leaves out back to their defaults.
bool allDefaults (TunerProcessor& p)
{
    for (auto* param : p.getParameters())
        if (param->getValue() != param->getDefaultValue())
            return false;
    return true;
}
} // namespace

TEST (TunerPresetBar, OpensOnDefaultWithTheSevenFactoryPresets)
{
    EditorRig rig;
    // Set before opening: had opening loaded Default, this would be reset, so the later check
    // shows the box only selects Default.
    tunetest::set (rig.processor, "retune_speed", 0.9f);
    auto& editor = rig.open();
    EXPECT_EQ (entriesOf (editor.presetBar.presetBox), factoryEntries());
    EXPECT_EQ (editor.presetBar.presetBox.getSelectedId(), 1);
    EXPECT_EQ (editor.presetBar.presetBox.getText(), "Default");
    EXPECT_FALSE (editor.presetBar.deleteButton.isEnabled());
    EXPECT_FLOAT_EQ (rig.plain ("retune_speed"), 0.9f); // nothing was loaded
    // Opening the editor creates the user preset folder.
    EXPECT_TRUE (presetFolder (rig).isDirectory());
}

TEST (TunerPresetBar, FactoryPresetsSetTheirValuesAndReturnTheRestToDefaults)
{
    EditorRig rig;
    auto& editor = rig.open();
    // Moved away from their defaults so Hard Tune, which does not set them, has to reset them.
    tunetest::set (rig.processor, "engine", 1);
    tunetest::set (rig.processor, "throat", 0.5f);

    choose (editor, "Hard Tune");
    EXPECT_EQ (rig.plain ("mode"), 3.0f);
    EXPECT_EQ (rig.plain ("retune_speed"), 0.0f);
    EXPECT_EQ (rig.plain ("engine"), 3.0f); // back to its default
    EXPECT_EQ (rig.plain ("throat"), 0.0f);

    choose (editor, "Live (Low Latency)");
    EXPECT_EQ (rig.plain ("engine"), 3.0f);
    EXPECT_EQ (rig.plain ("mode"), 0.0f);
    EXPECT_FLOAT_EQ (rig.plain ("flex_tune"), 0.9f);

    choose (editor, "Deep / Chesty");
    EXPECT_FLOAT_EQ (rig.plain ("throat"), -0.35f);
    EXPECT_EQ (editor.presetBar.presetBox.getText(), "Deep / Chesty");
    EXPECT_FALSE (editor.presetBar.deleteButton.isEnabled());

    // Default returns every parameter to its default, including the throat value Deep / Chesty
    // left behind.
    choose (editor, "Default");
    EXPECT_TRUE (allDefaults (rig.processor));
}

TEST (TunerPresetBar, StepsWrapAroundTheList)
{
    EditorRig rig;
    auto& editor = rig.open();
    // Previous from Default, the first entry, wraps to the last factory preset and loads it.
    editor.presetBar.prevButton.onClick();
    EXPECT_EQ (editor.presetBar.presetBox.getText(), "Deep / Chesty");
    EXPECT_FLOAT_EQ (rig.plain ("throat"), -0.35f);
    editor.presetBar.nextButton.onClick();
    EXPECT_EQ (editor.presetBar.presetBox.getText(), "Default");
    editor.presetBar.nextButton.onClick();
    EXPECT_EQ (editor.presetBar.presetBox.getText(), "Hard Tune");
    EXPECT_EQ (rig.plain ("mode"), 3.0f);

    // With user presets the list goes on through them.
    editor.presetBar.presetManager.save ("Mine");
    // The save makes "Mine" current, so after the refresh the box shows it as the last entry: next
    // wraps to Default and previous comes back to it.
    editor.presetBar.refreshPresetList();
    editor.presetBar.nextButton.onClick();
    EXPECT_EQ (editor.presetBar.presetBox.getText(), "Default");
    editor.presetBar.prevButton.onClick();
    EXPECT_EQ (editor.presetBar.presetBox.getText(), "Mine");
    EXPECT_TRUE (editor.presetBar.deleteButton.isEnabled());
}

TEST (TunerPresetBar, UserPresetsAreListedAfterTheFactoryOnes)
{
    EditorRig rig;
    auto& editor = rig.open();
    tunetest::set (rig.processor, "humanize", 0.3f);
    // Both presets store humanize 0.3; "A", saved last, is current, which is why id 8 is selected
    // below.
    editor.presetBar.presetManager.save ("b");
    editor.presetBar.presetManager.save ("A");
    editor.presetBar.refreshPresetList();

    auto expected = factoryEntries();
    // A separator and a "User" heading, both with id 0, come before the user presets, whose ids go
    // on from 8.
    expected.push_back ({ {}, 0, false, true });
    expected.push_back ({ "User", 0, true, false });
    expected.push_back ({ "A", 8, false, false });
    expected.push_back ({ "b", 9, false, false });
    EXPECT_EQ (entriesOf (editor.presetBar.presetBox), expected);
    EXPECT_EQ (editor.presetBar.presetBox.getSelectedId(), 8);
    EXPECT_TRUE (editor.presetBar.deleteButton.isEnabled());
    EXPECT_TRUE (presetFolder (rig).getChildFile ("A.xml").existsAsFile());

    choose (editor, "Default");
    EXPECT_FALSE (editor.presetBar.deleteButton.isEnabled());
    choose (editor, "b");
    // Default was loaded just before, so this 0.3 comes from the file "b".
    EXPECT_FLOAT_EQ (rig.plain ("humanize"), 0.3f);
    EXPECT_TRUE (editor.presetBar.deleteButton.isEnabled()); // the box shows a user preset: it can go
}

TEST (TunerPresetBar, DeleteRemovesTheCurrentUserPresetAndLoadsDefault)
{
    EditorRig rig;
    auto& editor = rig.open();
    tunetest::set (rig.processor, "nat_vibrato", 0.7f);
    editor.presetBar.presetManager.save ("Verse");
    editor.presetBar.refreshPresetList();

    // "Verse" is current after the save, so Delete removes its file and then loads Default.
    editor.presetBar.deleteButton.onClick();
    EXPECT_FALSE (presetFolder (rig).getChildFile ("Verse.xml").exists());
    EXPECT_TRUE (allDefaults (rig.processor));
    // With no user presets left, the separator and User heading are gone as well.
    EXPECT_EQ (entriesOf (editor.presetBar.presetBox), factoryEntries());
    EXPECT_EQ (editor.presetBar.presetBox.getText(), "Default");
    EXPECT_FALSE (editor.presetBar.deleteButton.isEnabled());

    // On a factory preset it does nothing.
    tunetest::set (rig.processor, "nat_vibrato", 0.7f);
    // Default is current, so the click leaves nat_vibrato at 0.7.
    editor.presetBar.deleteButton.onClick();
    EXPECT_FLOAT_EQ (rig.plain ("nat_vibrato"), 0.7f);
}

TEST (TunerPresetBar, AfterAFailedLoadTheBoxShowsWhatIsLoadedAndDeleteSparesTheOtherPreset)
{
    // "Keep" is loaded; "Gone" is deleted behind the editor's back, then
    // chosen. Its load fails, so "Keep" stays current: the box must show
    // "Keep", or Delete, which acts on the current preset, would remove a
    // preset other than the one on show.
    EditorRig rig;
    auto& editor = rig.open();
    editor.presetBar.presetManager.save ("Gone");
    tunetest::set (rig.processor, "flex_tune", 0.25f);
    editor.presetBar.presetManager.save ("Keep");
    editor.presetBar.refreshPresetList();
    ASSERT_TRUE (presetFolder (rig).getChildFile ("Gone.xml").deleteFile());

    // Its file is gone, so this load fails.
    choose (editor, "Gone");
    EXPECT_EQ (editor.presetBar.presetManager.getCurrentName(), "Keep");
    EXPECT_EQ (editor.presetBar.presetBox.getText(), "Keep");
    EXPECT_FLOAT_EQ (rig.plain ("flex_tune"), 0.25f);

    // A failed load from Default: the box goes back to Default, Delete stays off.
    choose (editor, "Default");
    // "Lost" is a copy of Keep made only so that it is listed; its file is removed after the
    // refresh, so choosing it fails while Default is current.
    ASSERT_TRUE (presetFolder (rig).getChildFile ("Keep.xml").copyFileTo (presetFolder (rig).getChildFile ("Lost.xml")));
    editor.presetBar.refreshPresetList();
    ASSERT_TRUE (presetFolder (rig).getChildFile ("Lost.xml").deleteFile());
    choose (editor, "Lost");
    EXPECT_EQ (editor.presetBar.presetBox.getText(), "Default");
    EXPECT_FALSE (editor.presetBar.deleteButton.isEnabled());
    // The button is disabled, but calling onClick directly must still leave Keep's file in place.
    editor.presetBar.deleteButton.onClick();
    EXPECT_TRUE (presetFolder (rig).getChildFile ("Keep.xml").existsAsFile());
}

TEST (TunerPresetBar, AUserFileNamedLikeAFactoryPresetSelectsTheFactoryOne)
{
    EditorRig rig;
    // The folder and a user Default.xml exist before the editor opens, so the first list already
    // holds that file.
    ASSERT_TRUE (presetFolder (rig).createDirectory());
    ASSERT_TRUE (presetFolder (rig).getChildFile ("Default.xml")
                     .replaceWithText ("<TUNER_PARAMETERS><PARAM id=\"mode\" value=\"2\"/></TUNER_PARAMETERS>"));
    auto& editor = rig.open();
    const auto entries = entriesOf (editor.presetBar.presetBox);
    // Eight factory entries, a separator, the User heading and the user Default.
    ASSERT_EQ (entries.size(), 11u);
    EXPECT_EQ (entries.back(), (Entry { "Default", 8, false, false }));
    EXPECT_EQ (editor.presetBar.presetBox.getSelectedId(), 1);
    EXPECT_FALSE (editor.presetBar.deleteButton.isEnabled());

    // Choosing it loads nothing: the factory preset of that name is current.
    tunetest::set (rig.processor, "mode", 1);
    // By id, because choose would pick the factory entry with the same text.
    editor.presetBar.presetBox.setSelectedId (8, juce::sendNotificationSync);
    EXPECT_EQ (editor.presetBar.presetBox.getText(), "Default");
    // Mode stays 1; the file's value of 2 was not loaded.
    EXPECT_EQ (rig.plain ("mode"), 1.0f);
    EXPECT_FALSE (editor.presetBar.deleteButton.isEnabled());
}
