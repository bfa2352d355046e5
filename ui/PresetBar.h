#pragma once

#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "PresetManager.h"

/** The preset row under an editor's header, the same in both products: a box
    listing the factory presets and then the user's ("Factory" and "User"
    headings), "<" and ">" stepping through them with wrap-around, "Save"
    asking for a name, and "Delete" removing the current user preset. It owns
    the editor's preset store and paints its own strip.

    The editor places it across the canvas at y 54 with height kHeight; the
    controls sit at fixed x positions from the left edge.

    Choosing in the box loads that preset and then rebuilds the list, so the
    box always shows the preset that is really loaded (a file that fails to
    load leaves the previous one shown) and "Delete" is enabled exactly for a
    loaded user preset. "Delete" acts on that current preset only.

    The naming dialog belongs to the bar: it closes when the bar (with its
    editor) is destroyed, and its result never reaches a destroyed bar.

    Message thread only. */
class PresetBar : public juce::Component
{
public:
    static constexpr int kHeight = 32;

    /** productFolder: "Sonvero" or "Sonvero Tune" (see PresetManager). */
    PresetBar (juce::AudioProcessorValueTreeState&, std::vector<PresetManager::Factory> factoryPresets,
               const juce::String& productFolder);
    ~PresetBar() override;

    /** Rebuilds the box from the store, selects the current preset (nothing
        when it is not listed) and enables "Delete" for a user preset. */
    void refreshPresetList();

    /** Opens the naming dialog with the current preset's name (or `name`),
        above the given message. Returns at once; the dialog's buttons end in
        finishSave. While a dialog is open, brings it to the front instead. */
    void promptSavePreset (const juce::String& message = "Name this preset:", const juce::String& name = {});

    /** What the dialog's result does: with "Save" (1) and a name, saves and
        rebuilds the list. A name that only a factory preset may carry, or a
        file that cannot be written, reopens the dialog saying so, with the
        name kept for editing. A name that cleaning turns into another
        existing preset's reopens it asking whether to replace that preset:
        "Save" again with a name that cleans to the same replaces it.
        "Cancel" (0) or an empty field does nothing. */
    void finishSave (int result, const juce::String& name);

    /** The naming dialog while it is open, else null. */
    juce::AlertWindow* getOpenDialog() const noexcept { return dialog.get(); }

    void paint (juce::Graphics&) override;
    void resized() override;

    PresetManager presetManager;
    juce::ComboBox presetBox;
    juce::TextButton prevButton { "<" }, nextButton { ">" }, saveButton { "Save" }, deleteButton { "Delete" };

private:
    void chooseFromBox();
    void deleteCurrent();
    void dialogClosed (int result);

    std::unique_ptr<juce::AlertWindow> dialog;

    /** The other preset the open dialog asks about replacing, else empty. */
    juce::String replacing;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
