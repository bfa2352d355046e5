#include "PresetBar.h"

#include <utility>

#include "HarmonyColours.h"

using namespace HarmonyColours;

PresetBar::PresetBar (juce::AudioProcessorValueTreeState& tree, std::vector<PresetManager::Factory> factoryPresets,
                      const juce::String& productFolder)
    : presetManager (tree, std::move (factoryPresets), productFolder)
{
    presetBox.setTooltip ("Factory and saved presets.\nFactory presets set only what makes them differ from the\n"
                          "defaults, so everything else returns to its default when\nyou load one.");
    presetBox.onChange = [this] { chooseFromBox(); };
    addAndMakeVisible (presetBox);

    prevButton.setTooltip ("Previous preset.");
    nextButton.setTooltip ("Next preset.");
    prevButton.onClick = [this] { presetManager.step (-1); refreshPresetList(); };
    nextButton.onClick = [this] { presetManager.step (1); refreshPresetList(); };
    addAndMakeVisible (prevButton);
    addAndMakeVisible (nextButton);

    saveButton.setTooltip ("Save the current settings as a user preset.");
    saveButton.onClick = [this] { promptSavePreset(); };
    addAndMakeVisible (saveButton);

    deleteButton.setTooltip ("Delete the selected user preset.\nFactory presets cannot be deleted.");
    deleteButton.onClick = [this] { deleteCurrent(); };
    addAndMakeVisible (deleteButton);

    refreshPresetList();
}

PresetBar::~PresetBar()
{
    // An open dialog goes with its bar; its callback then finds the bar gone.
    dialog.reset();
}

void PresetBar::resized()
{
    prevButton.setBounds (16, 4, 24, 24);
    nextButton.setBounds (42, 4, 24, 24);
    presetBox.setBounds (72, 4, 232, 24);
    saveButton.setBounds (310, 4, 60, 24);
    deleteButton.setBounds (374, 4, 64, 24);
}

void PresetBar::paint (juce::Graphics& g)
{
    g.setColour (kPanel.brighter (0.02f));
    g.fillRect (getLocalBounds());
    g.setColour (kLine);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

//==============================================================================
void PresetBar::refreshPresetList()
{
    const auto names = presetManager.getNames();
    const int factories = presetManager.getNumFactoryPresets();

    presetBox.clear (juce::dontSendNotification);
    presetBox.addSectionHeading ("Factory");
    for (int i = 0; i < juce::jmin (factories, names.size()); ++i)
        presetBox.addItem (names[i], i + 1);

    if (names.size() > factories)
    {
        presetBox.addSeparator();
        presetBox.addSectionHeading ("User");
        for (int i = factories; i < names.size(); ++i)
            presetBox.addItem (names[i], i + 1);
    }

    // Ids are list positions + 1, so a user file named like a factory preset
    // selects the factory entry, which is the one loading it gives.
    const auto& current = presetManager.getCurrentName();
    presetBox.setSelectedId (names.indexOf (current) + 1, juce::dontSendNotification);
    deleteButton.setEnabled (presetManager.isUserPreset (current));
}

void PresetBar::chooseFromBox()
{
    const auto chosen = presetBox.getText();
    if (chosen.isEmpty() || chosen == presetManager.getCurrentName())
        return;

    presetManager.load (chosen);
    // When the file did not load, the previous preset is still the current
    // one: the box must say so, or "Delete" would remove a preset other than
    // the one shown.
    refreshPresetList();
}

void PresetBar::deleteCurrent()
{
    const auto name = presetManager.getCurrentName();
    if (! presetManager.isUserPreset (name))
        return;

    // A file that could not be deleted is still the current preset; the
    // parameters stay as they are.
    if (presetManager.remove (name))
        presetManager.load (presetManager.getNames()[0]);
    refreshPresetList();
}

//==============================================================================
namespace
{
// The look leaves alert windows to JUCE's own dark scheme, whose field is
// the colour of the window around it: it would not look like a field to
// type in. The dialog takes the palette; the name is selected, so typing
// replaces it.
//
// JUCE gives an alert window's buttons the first place in the focus order,
// so the keyboard would go to "Save", not to the field: a name typed there
// would be lost and Return would save under the old name, over that preset.
// The field comes first (it stands above the buttons, which share its place
// in the order).
void styleDialog (juce::AlertWindow& dialog)
{
    dialog.setColour (juce::AlertWindow::backgroundColourId, kPanel);
    dialog.setColour (juce::AlertWindow::outlineColourId, kLine);
    dialog.setColour (juce::AlertWindow::textColourId, kText);
    if (auto* field = dialog.getTextEditor ("name"))
    {
        field->setColour (juce::TextEditor::backgroundColourId, kBg);
        field->setColour (juce::TextEditor::outlineColourId, kLine);
        field->setColour (juce::TextEditor::focusedOutlineColourId, kAccent);
        field->setColour (juce::TextEditor::textColourId, kText);
        field->setColour (juce::TextEditor::highlightColourId, kAccent.withAlpha ((juce::uint8) 0x4C));
        field->setColour (juce::CaretComponent::caretColourId, kAccent);
        field->applyColourToAllText (kText);
        field->setSelectAllWhenFocused (true);
        field->setExplicitFocusOrder (1);
    }
}
} // namespace

void PresetBar::promptSavePreset (const juce::String& message, const juce::String& name)
{
    if (dialog != nullptr)
    {
        dialog->toFront (true);
        return;
    }

    dialog = std::make_unique<juce::AlertWindow> ("Save Preset", message, juce::MessageBoxIconType::NoIcon);
    dialog->setLookAndFeel (&getLookAndFeel());
    dialog->addTextEditor ("name", name.isNotEmpty() ? name : presetManager.getCurrentName(), {}, false);
    styleDialog (*dialog);
    dialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The host may close the editor, and so this bar, while the dialog is up.
    juce::Component::SafePointer<PresetBar> bar (this);
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([bar] (int result) {
                                 if (auto* owner = bar.getComponent())
                                     owner->dialogClosed (result);
                             }),
                             false);
}

void PresetBar::dialogClosed (int result)
{
    if (dialog == nullptr)
        return;
    const auto name = dialog->getTextEditorContents ("name");
    dialog.reset();
    finishSave (result, name);
}

namespace
{
// A preset name inside a message: whole when short, else its start and "...",
// so a name of 128 characters does not fill the dialog.
juce::String quoted (const juce::String& name)
{
    constexpr int kShown = 40;
    return "\"" + (name.length() <= kShown ? name : name.substring (0, kShown - 3).trimEnd() + "...") + "\"";
}
} // namespace

void PresetBar::finishSave (int result, const juce::String& name)
{
    // The question about another preset holds for the answer to it only.
    const auto agreedToReplace = std::exchange (replacing, juce::String());
    if (result != 1 || name.isEmpty())
        return;

    const auto legal = PresetManager::legalName (name);
    const auto outcome = presetManager.save (name, legal == agreedToReplace);
    refreshPresetList();

    if (outcome == PresetManager::SaveResult::factoryName)
    {
        promptSavePreset (quoted (legal) + " is a factory preset.\nName yours differently:", name);
    }
    else if (outcome == PresetManager::SaveResult::anotherPreset)
    {
        replacing = legal;
        promptSavePreset ("The name becomes " + quoted (legal) + ",\nwhich is another preset. Save again\n"
                          "to replace it, or change the name:",
                          name);
    }
    else if (outcome == PresetManager::SaveResult::failed)
    {
        promptSavePreset ("The preset file could not be written.\nTry another name:", name);
    }
}
