/*
 * Set-up helpers and header painting shared by the editors. Each free function only writes into
 * the component or graphics context it is given. styleKnob is built from setKnobSweep and
 * styleValueBox, and styleHorizontalSlider also uses styleValueBox, so a change to the value box
 * colours affects knobs and sliders alike.
 */
#include "EditorControls.h"

#include "HarmonyColours.h"

using namespace HarmonyColours;

namespace EditorControls
{
namespace
{
constexpr float kPi = juce::MathConstants<float>::pi;
// Used both for the band and for its bottom rule at y 53.
constexpr int kHeaderHeight = 54;
} // namespace

void styleCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (10.0f, juce::Font::bold));
    label.setColour (juce::Label::textColourId, kDim);
    label.setJustificationType (juce::Justification::centred);
}

void styleValueBox (juce::Slider& slider)
{
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxHighlightColourId, kAccent.withAlpha ((juce::uint8) 0x4C));
    slider.setColour (juce::Slider::textBoxTextColourId, kText);
}

void setKnobSweep (juce::Slider& slider)
{
    // JUCE measures angles clockwise from 12 o'clock. 1.2π is 216° and 2.8π is 504°, the same as
    // 144°, so the 72° gap is centred on 180°, the bottom.
    slider.setRotaryParameters (1.2f * kPi, 2.8f * kPi, true);
}

void styleKnob (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 52, 15);
    setKnobSweep (slider);
    styleValueBox (slider);
}

void styleHorizontalSlider (juce::Slider& slider, int textBoxWidth)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, textBoxWidth, 18);
    styleValueBox (slider);
}

void addChoices (juce::ComboBox& box, juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId)
{
    // Item IDs start at 1 because a ComboBox uses 0 to mean no selection.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (parameterId)))
        box.addItemList (choice->choices, 1);
}

void pressMomentary (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId)
{
    if (auto* parameter = tree.getParameter (parameterId))
    {
        // The gesture brackets the change, so the host records a single touch.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (1.0f);
        parameter->endChangeGesture();
    }
}

float paintHeader (juce::Graphics& g, int canvasWidth)
{
    g.setColour (kPanel);
    g.fillRect (0, 0, canvasWidth, kHeaderHeight);
    g.setColour (kLine);
    g.fillRect (0, kHeaderHeight - 1, canvasWidth, 1);

    const juce::Font titleFont (21.0f, juce::Font::bold);
    const juce::String title ("Sonvero");
    g.setColour (kText);
    g.setFont (titleFont);
    g.drawText (title, juce::Rectangle<int> (16, 0, 260, kHeaderHeight), juce::Justification::centredLeft, false);
    // The title is drawn left-aligned from x 16, so its end is 16 plus the text width; the 5 px
    // dot is placed 6 px past that point.
    const float titleEnd = 16.0f + titleFont.getStringWidthFloat (title);

    g.setColour (kAccent);
    g.fillEllipse (titleEnd + 6.0f, 22.0f, 5.0f, 5.0f);
    return titleEnd;
}

TooltipWindow::TooltipWindow (juce::Component* parent) : juce::TooltipWindow (parent, 450)
{
    setOpaque (false);
}
} // namespace EditorControls
