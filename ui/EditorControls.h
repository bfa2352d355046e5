#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Control set-ups and canvas furniture that both editors share, so that a
    knob, a caption or the header looks the same in both products. Message
    thread only. */
namespace EditorControls
{
/** A control's caption: the text (no notification), 10 px bold, dim,
    centred. Callers that want it left-aligned set that afterwards. */
void styleCaption (juce::Label&, const juce::String& text);

/** A rotary knob: vertical drag, an editable 52 x 15 value box below, a
    288-degree sweep with the gap at the bottom, stopping at the ends. */
void styleKnob (juce::Slider&);

/** The sweep of styleKnob on a knob without a value box (the pan knobs). */
void setKnobSweep (juce::Slider&);

/** A horizontal slider with an editable value box of the given width on its
    right, 18 px high. */
void styleHorizontalSlider (juce::Slider&, int textBoxWidth);

/** The value box colours of the knobs and sliders: no box drawn, the text
    in the text colour, the selection in translucent amber. */
void styleValueBox (juce::Slider&);

/** Fills a combo box with a choice parameter's choices, ids 1, 2, ... in
    choice order. Anything else (a missing ID, another kind) adds nothing. */
void addChoices (juce::ComboBox&, juce::AudioProcessorValueTreeState&, const juce::String& parameterId);

/** A momentary switch pressed once: its value set to on inside a change
    gesture, with host notification. The processor sets it back itself. A
    missing ID does nothing. */
void pressMomentary (juce::AudioProcessorValueTreeState&, const juce::String& parameterId);

/** Paints the header band across the canvas top (54 px, panel colour, a
    rule along its bottom), the title "Sonvero" and the amber dot after it.
    Returns where the title's text ends (fractional x), from which each
    editor places what follows it. */
float paintHeader (juce::Graphics&, int canvasWidth);

/** The tooltip window both editors put inside themselves: tips after the
    mouse rests 450 ms, drawn by the shared look with rounded, translucent
    corners. (JUCE's tooltip window calls itself opaque, which would leave
    stale pixels in those corners.) */
class TooltipWindow : public juce::TooltipWindow
{
public:
    explicit TooltipWindow (juce::Component* parent);
};
} // namespace EditorControls
