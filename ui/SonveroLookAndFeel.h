#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The look both editors install on themselves (and so on every child): flat
    dark surfaces, an amber accent, pill switches and arc knobs, drawn from
    the HarmonyColours palette. What is not overridden here (pop-up menus,
    alert windows, text editors, scroll bars, slider text boxes) is JUCE's
    dark V4 look with the palette's colours set in the constructor.

    A knob's value arc grows from the start of its sweep, from the place of 0
    when its range crosses 0, or from the top centre when the slider's
    component property "centred" is true (pan knobs).

    Message thread only: construction, painting and layout. No state beyond
    the colour table filled by the constructor. */
class SonveroLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SonveroLookAndFeel();
    ~SonveroLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;

    /** The tooltip window's bounds: the laid-out text plus margins, beside the
        mouse on the side facing the parent's centre, kept inside the parent
        area (and cut to it when larger). Mouse and area share coordinates.
        The text keeps its written lines whole up to 480 px; longer text
        wraps at 300 px (or at the widest written line). */
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> mousePos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    /** Where a knob's value arc starts, as a fraction of the sweep (0 = start
        angle, 1 = end angle). */
    static float valueArcOrigin (const juce::Slider&);

    /** A panel section's title: spaced-out upper-case letters in the dim
        colour, then a thin rule to the right edge of the area. */
    static void drawSectionHeading (juce::Graphics&, juce::Rectangle<int> area, const juce::String& text);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SonveroLookAndFeel)
};

/** A tooltip's text laid out as it is shown: 12 px text, wrapped by word at
    maxWidth. Its width is that of the widest line. */
juce::TextLayout layOutTip (const juce::String& text, float maxWidth);
