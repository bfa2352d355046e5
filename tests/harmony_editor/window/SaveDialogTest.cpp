// The preset bar's naming dialog as the real window it is (this program runs
// under Xvfb with a window manager: see tests/ui/window/run-under-x.sh):
// saving through it, a name only a factory preset may carry, Cancel, and the
// editor closed by the host while the dialog is open. Pictures go to
// <build>/test-output/harmony_editor.
#include <gtest/gtest.h>

#include "../EditorRig.h"
#include "DispatchUntil.h"

using editortest::EditorRig;

namespace
{
struct WindowRig : EditorRig
{
    WindowRig()
    {
        editor->setTopLeftPosition (20, 20);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        shown = dispatchUntil ([this] { return editor->isShowing(); });
    }

    PresetBar& bar() { return editor->presetBar; }

    juce::AlertWindow* openDialog()
    {
        bar().saveButton.triggerClick();
        dispatchUntil ([this] { return bar().getOpenDialog() != nullptr && bar().getOpenDialog()->isShowing(); });
        return bar().getOpenDialog();
    }

    /** Types a name and presses a key (Return saves, Escape cancels). */
    void answer (juce::AlertWindow& dialog, const juce::String& name, int key)
    {
        dialog.getTextEditor ("name")->setText (name);
        static_cast<juce::Component&> (dialog).keyPressed (juce::KeyPress (key)); // as from the focused field
    }

    bool shown = false;
};
} // namespace

TEST (HarmonySaveDialog, SavesUnderTheTypedName)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "needs an X display";
    WindowRig rig;
    ASSERT_TRUE (rig.shown);

    auto* dialog = rig.openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->isCurrentlyModal());
    EXPECT_EQ (dialog->getName(), "Save Preset");
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "Default") << "starts with the current preset's name";
    EXPECT_EQ (dialog->getNumButtons(), 2);
    Pictures::save (Pictures::render (*dialog, 2.0f), "save-dialog");

    rig.answer (*dialog, "Bridge", juce::KeyPress::returnKey);
    ASSERT_TRUE (dispatchUntil ([&] { return rig.bar().getOpenDialog() == nullptr; }));
    EXPECT_TRUE (rig.presetFolder().getChildFile ("Bridge.xml").existsAsFile());
    EXPECT_EQ (rig.bar().presetBox.getText(), "Bridge");
    EXPECT_TRUE (rig.bar().deleteButton.isEnabled());
}

TEST (HarmonySaveDialog, AFactoryNameAsksAgainAndCancelSavesNothing)
{
    WindowRig rig;
    ASSERT_TRUE (rig.shown);

    auto* dialog = rig.openDialog();
    ASSERT_NE (dialog, nullptr);
    juce::Component::SafePointer<juce::AlertWindow> first (dialog);
    rig.answer (*dialog, "Wide Duet", juce::KeyPress::returnKey);

    // The first dialog closes and a second one asks for another name, with
    // the name kept for editing.
    ASSERT_TRUE (dispatchUntil ([&] { return first == nullptr && rig.bar().getOpenDialog() != nullptr; }));
    auto* again = rig.bar().getOpenDialog();
    ASSERT_TRUE (dispatchUntil ([&] { return again->isShowing(); }));
    EXPECT_EQ (again->getTextEditorContents ("name"), "Wide Duet");
    Pictures::save (Pictures::render (*again, 2.0f), "save-dialog-factory-name");

    rig.answer (*again, "Wide Duet 2", juce::KeyPress::escapeKey);
    ASSERT_TRUE (dispatchUntil ([&] { return rig.bar().getOpenDialog() == nullptr; }));
    EXPECT_EQ (rig.bar().presetManager.getUserNames().size(), 0);
    EXPECT_EQ (rig.bar().presetBox.getText(), "Default");
}

TEST (HarmonySaveDialog, ANameCleanedIntoAnotherPresetAsksBeforeReplacingIt)
{
    WindowRig rig;
    ASSERT_TRUE (rig.shown);
    auto& tree = rig.processor.apvts;
    editortest::setPlain (tree, "mix", 0.3f);
    ASSERT_EQ (rig.bar().presetManager.save ("Lead1"), PresetManager::SaveResult::saved);
    rig.bar().presetManager.load ("Default");
    rig.bar().refreshPresetList();
    const auto lead1 = rig.presetFolder().getChildFile ("Lead1.xml");
    const auto kept = lead1.loadFileAsString();
    editortest::setPlain (tree, "mix", 0.8f);

    // "Lead:1" would be saved as "Lead1": the dialog asks again, with the
    // name as typed, and nothing is written.
    const auto ask = [&] (const juce::String& typed)
    {
        auto* dialog = rig.openDialog();
        EXPECT_NE (dialog, nullptr);
        juce::Component::SafePointer<juce::AlertWindow> first (dialog);
        rig.answer (*dialog, typed, juce::KeyPress::returnKey);
        EXPECT_TRUE (dispatchUntil ([&] { return first == nullptr && rig.bar().getOpenDialog() != nullptr; }));
        auto* again = rig.bar().getOpenDialog();
        EXPECT_TRUE (dispatchUntil ([&] { return again->isShowing(); }));
        EXPECT_EQ (again->getTextEditorContents ("name"), typed);
        EXPECT_EQ (lead1.loadFileAsString(), kept) << "not replaced unasked";
        return again;
    };

    Pictures::save (Pictures::render (*ask ("Lead:1"), 2.0f), "save-dialog-another-preset");
    rig.answer (*rig.bar().getOpenDialog(), "Lead:1", juce::KeyPress::escapeKey);
    ASSERT_TRUE (dispatchUntil ([&] { return rig.bar().getOpenDialog() == nullptr; }));
    EXPECT_EQ (lead1.loadFileAsString(), kept) << "Cancel keeps the other preset";
    EXPECT_EQ (rig.bar().presetBox.getText(), "Default");

    // Another name at the question saves under that name.
    rig.answer (*ask ("Lead:1"), "Lead 2", juce::KeyPress::returnKey);
    ASSERT_TRUE (dispatchUntil ([&] { return rig.bar().getOpenDialog() == nullptr; }));
    EXPECT_EQ (lead1.loadFileAsString(), kept);
    EXPECT_EQ (rig.bar().presetBox.getText(), "Lead 2");

    // The same name again (or one that cleans the same) replaces it.
    rig.answer (*ask ("Lead:1"), "Lead1?", juce::KeyPress::returnKey);
    ASSERT_TRUE (dispatchUntil ([&] { return rig.bar().getOpenDialog() == nullptr; }));
    EXPECT_NE (lead1.loadFileAsString(), kept);
    EXPECT_EQ (rig.bar().presetBox.getText(), "Lead1");
    editortest::setPlain (tree, "mix", 0.1f);
    rig.bar().presetManager.load ("Lead1");
    EXPECT_NEAR (editortest::plainValue (tree, "mix"), 0.8f, 1.0e-6f);
}

TEST (HarmonySaveDialog, AFileThatCannotBeWrittenAsksAgain)
{
    WindowRig rig;
    ASSERT_TRUE (rig.shown);
    // A folder stands where the preset file would go.
    ASSERT_TRUE (rig.presetFolder().getChildFile ("Blocked.xml").createDirectory());

    auto* dialog = rig.openDialog();
    ASSERT_NE (dialog, nullptr);
    juce::Component::SafePointer<juce::AlertWindow> first (dialog);
    rig.answer (*dialog, "Blocked", juce::KeyPress::returnKey);
    ASSERT_TRUE (dispatchUntil ([&] { return first == nullptr && rig.bar().getOpenDialog() != nullptr; }));
    EXPECT_EQ (rig.bar().getOpenDialog()->getTextEditorContents ("name"), "Blocked");
    EXPECT_EQ (rig.bar().presetBox.getText(), "Default") << "nothing saved, nothing selected";

    rig.answer (*rig.bar().getOpenDialog(), "Unblocked", juce::KeyPress::returnKey);
    ASSERT_TRUE (dispatchUntil ([&] { return rig.bar().getOpenDialog() == nullptr; }));
    EXPECT_EQ (rig.bar().presetBox.getText(), "Unblocked");
}

TEST (HarmonySaveDialog, ClosingTheEditorWhileTheDialogIsOpen)
{
    WindowRig rig;
    ASSERT_TRUE (rig.shown);
    auto* dialog = rig.openDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("name")->setText ("Never");

    // The host closes the plug-in window: the dialog goes with it, and its
    // pending result must not reach the editor that is gone.
    rig.editor.close();
    auto* modal = juce::ModalComponentManager::getInstance();
    ASSERT_TRUE (dispatchUntil ([&] { return modal->getNumModalComponents() == 0; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // anything still queued runs, against nothing

    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0) << "no dialog left on the screen";
    EXPECT_FALSE (rig.presetFolder().getChildFile ("Never.xml").existsAsFile());

    // A new editor on the same processor works as before.
    rig.editor.open();
    EXPECT_EQ (rig.editor->presetBar.getOpenDialog(), nullptr);
}

TEST (HarmonySaveDialog, TypingGoesIntoTheNameField)
{
    // Click "Save", type a name, press Return: the keys must reach the name
    // field (where the old name is selected, so typing replaces it), or
    // Return would save over the preset of the old name.
    WindowRig rig;
    ASSERT_TRUE (rig.shown);
    auto* dialog = rig.openDialog();
    ASSERT_NE (dialog, nullptr);
    auto* field = dialog->getTextEditor ("name");
    ASSERT_TRUE (dispatchUntil ([&] { return field->hasKeyboardFocus (false); }))
        << "focus is on " << (juce::Component::getCurrentlyFocusedComponent() != nullptr
                                  ? juce::Component::getCurrentlyFocusedComponent()->getName()
                                  : juce::String ("nothing"));

    for (const auto c : juce::String ("Chorus"))
        juce::Component::getCurrentlyFocusedComponent()->keyPressed (juce::KeyPress (c, 0, c));
    EXPECT_EQ (field->getText(), "Chorus");
}
