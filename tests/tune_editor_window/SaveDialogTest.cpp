// The tune editor in a real window (Xvfb and openbox): the Save dialog that
// names a user preset, with Return, with Escape, and closed together with its
// editor when the application replaces the editor while the dialog is up.
#include <gtest/gtest.h>

#include "DispatchUntil.h"
#include "HarmonyColours.h"
#include "TemporaryHome.h"
#include "TunerEditor.h"
#include "TunerProcessor.h"

namespace
{
struct WindowRig
{
    WindowRig()
    {
        editor = new TunerEditor (processor);
        window.setContentNonOwned (editor, true);
        window.setVisible (true);
    }

    ~WindowRig() { closeEditor(); }

    void closeEditor()
    {
        if (editor == nullptr)
            return;
        window.clearContentComponent();
        processor.editorBeingDeleted (editor);
        delete editor;
        editor = nullptr;
    }

    juce::File presetFile (const juce::String& name) const
    {
        return home.folder.getChildFile (".config/Sonvero/Sonvero Tune/Presets").getChildFile (name + ".xml");
    }

    juce::AlertWindow* openDialog()
    {
        editor->presetBar.saveButton.onClick();
        return editor->presetBar.getOpenDialog();
    }

    TemporaryHome home;
    TunerProcessor processor;
    juce::DocumentWindow window { "Sonvero Tune", HarmonyColours::kBg, 0 };
    TunerEditor* editor = nullptr;
};

// The key as the focused dialog receives it (its buttons' shortcuts).
void press (juce::AlertWindow& dialog, int key)
{
    static_cast<juce::Component&> (dialog).keyPressed (juce::KeyPress (key));
}
} // namespace

TEST (TunerSaveDialog, ReturnSavesUnderTheNameAndEscapeSavesNothing)
{
    WindowRig rig;
    auto* dialog = rig.openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->isShowing());
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "Default"); // the current preset's name to start from
    dialog->getTextEditor ("name")->setText ("Chorus");
    press (*dialog, juce::KeyPress::returnKey);
    ASSERT_TRUE (dispatchUntil ([&] { return rig.editor->presetBar.getOpenDialog() == nullptr; }));
    EXPECT_TRUE (rig.presetFile ("Chorus").existsAsFile());
    EXPECT_EQ (rig.editor->presetBar.presetBox.getText(), "Chorus");
    EXPECT_TRUE (rig.editor->presetBar.deleteButton.isEnabled());

    dialog = rig.openDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("name")->setText ("Verse");
    press (*dialog, juce::KeyPress::escapeKey);
    ASSERT_TRUE (dispatchUntil ([&] { return rig.editor->presetBar.getOpenDialog() == nullptr; }));
    EXPECT_FALSE (rig.presetFile ("Verse").exists());
    EXPECT_EQ (rig.editor->presetBar.presetBox.getText(), "Chorus");
}

TEST (TunerSaveDialog, ClosingTheEditorWhileTheDialogIsUpSavesNothingAndLeavesNoDialog)
{
    WindowRig rig;
    auto* dialog = rig.openDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("name")->setText ("Bridge");
    juce::Component::SafePointer<juce::Component> dialogAlive (dialog);

    // As "Reset to default state" does: the editor goes, the processor with it
    // a moment later, while the dialog is still open.
    rig.closeEditor();
    EXPECT_EQ (dialogAlive.getComponent(), nullptr);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    // Whatever the modal manager still had queued runs and finds no editor.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (rig.presetFile ("Bridge").exists());
}
