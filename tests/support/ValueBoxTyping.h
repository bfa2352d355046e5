#pragma once

// Typing into a slider's value box as a user does: the box opens its text
// editor, the text is typed, and the edit is committed (Return or a click
// elsewhere), which hands the text to the slider's text-to-value function.
// Headless: no window or keyboard focus is needed.
#include <juce_gui_basics/juce_gui_basics.h>

namespace valuebox
{
/** The slider's value box (its text label), or null when it has none. */
inline juce::Label* of (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

/** Types text into the slider's value box and commits it. Returns false
    when the slider has no editable value box. */
inline bool type (juce::Slider& slider, const juce::String& text)
{
    auto* box = of (slider);
    if (box == nullptr || ! slider.isTextBoxEditable())
        return false;
    box->showEditor();
    auto* editor = box->getCurrentTextEditor();
    if (editor == nullptr)
        return false;
    editor->setText (text, false);
    box->hideEditor (false); // commit, as leaving the box does
    return true;
}

/** What the box shows. */
inline juce::String shown (juce::Slider& slider)
{
    auto* box = of (slider);
    return box != nullptr ? box->getText() : juce::String();
}
} // namespace valuebox
