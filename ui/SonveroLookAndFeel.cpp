/*
 * Draws the controls in a flat custom style on top of JUCE's V4 look, and sizes and places
 * tooltips. The helpers in the anonymous namespace supply fonts, arcs and rounded strokes to the
 * draw methods. The tooltip methods work as a pair: getTooltipBounds lays out the text at a chosen
 * wrap width to size the window, then drawTooltip lays it out again at the window width minus the
 * margins. When the window was not cut to its parent, that second width is the first layout's
 * width rounded up, so both layouts wrap the same way. Every method works only from its arguments;
 * nothing is kept between paints.
 */
#include "SonveroLookAndFeel.h"

#include <algorithm>
#include <cmath>

#include "HarmonyColours.h"

using namespace HarmonyColours;

namespace
{
// Corner radius shared by buttons and combo boxes; tooltips use the slightly rounder
// kTipCornerSize.
constexpr float kCornerSize = 4.0f;
constexpr float kTipCornerSize = 5.0f;

// Space around a tooltip's text: left and right, then above and below.
constexpr int kTipMarginX = 11;
constexpr int kTipMarginY = 8;
// Wrap width for text whose written lines are all too long to keep whole.
constexpr float kTipWrapWidth = 300.0f;
// Written lines up to this width widen the tip instead of wrapping.
constexpr float kTipLongestKeptLine = 480.0f;

juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}

juce::Path arcPath (juce::Point<float> centre, float radius, float fromAngle, float toAngle)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, fromAngle, toAngle, true);
    return arc;
}

juce::PathStrokeType roundedStroke (float width)
{
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// The tips are written with their own line breaks, most lines longer than
// 300 px; wrapping those at 300 would leave a word or two of every line on
// a line of its own. So a written line of up to 480 px is kept whole (the
// tip is as wide as its widest such line); longer text wraps at 300 px or
// at that width.
float tipWrapWidth (const juce::String& text)
{
    // Must be the same 12 px font that layOutTip uses, or the measured widths would not match the
    // layout.
    const juce::Font font (12.0f);
    auto width = kTipWrapWidth;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        // Rounded up and given 1 px more, so a layout at this width has room for the whole line. A
        // line measuring 350.2 px gives 352, which widens the tip; a 600 px line is skipped and
        // wraps at the current width.
        const auto lineWidth = std::ceil (font.getStringWidthFloat (line)) + 1.0f;
        if (lineWidth <= kTipLongestKeptLine)
            width = std::max (width, lineWidth);
    }
    return width;
}
} // namespace

// Left-justified and spaced at 1.5 lines. The same settings serve both sizing and drawing, so the
// window and its text agree.
juce::TextLayout layOutTip (const juce::String& text, float maxWidth)
{
    juce::AttributedString tip;
    tip.setJustification (juce::Justification::centredLeft);
    tip.setLineSpacing (1.5f);
    tip.setWordWrap (juce::AttributedString::byWord);
    tip.append (text, juce::Font (12.0f), kText);

    juce::TextLayout layout;
    layout.createLayout (tip, maxWidth);
    return layout;
}

// These colour IDs reach the parts drawn by inherited V4 code, such as pop-up menus and slider
// text boxes.
SonveroLookAndFeel::SonveroLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, kBg);
    setColour (juce::Label::textColourId, kText);
    setColour (juce::Slider::textBoxTextColourId, kText);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::ComboBox::backgroundColourId, kPanelHi);
    setColour (juce::ComboBox::textColourId, kText);
    setColour (juce::ComboBox::outlineColourId, kLine);
    setColour (juce::ComboBox::arrowColourId, kDim);
    setColour (juce::PopupMenu::backgroundColourId, kPanelHi);
    setColour (juce::PopupMenu::textColourId, kText);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, kAccent);
    setColour (juce::PopupMenu::highlightedTextColourId, kBg);
    setColour (juce::TextButton::buttonColourId, kPanelHi);
    setColour (juce::TextButton::buttonOnColourId, kAccent);
    setColour (juce::TextButton::textColourOffId, kText);
    setColour (juce::TextButton::textColourOnId, kBg);
    setColour (juce::ToggleButton::textColourId, kText);
}

SonveroLookAndFeel::~SonveroLookAndFeel() = default;

//==============================================================================
void SonveroLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Inset by half a pixel so the 1 px outline sits inside the bounds.
    const auto r = button.getLocalBounds().toFloat().reduced (0.5f);

    // A toggled-on button is solid accent whatever its mouse state. The backgroundColour argument
    // is ignored.
    auto fill = kAccent;
    auto outline = kAccent;
    if (! button.getToggleState())
    {
        outline = kLine;
        fill = shouldDrawButtonAsDown          ? kPanelHi.brighter (0.18f)
             : shouldDrawButtonAsHighlighted   ? kPanelHi.brighter (0.09f)
                                               : kPanelHi;
    }

    g.setColour (fill);
    g.fillRoundedRectangle (r, kCornerSize);
    g.setColour (outline);
    g.drawRoundedRectangle (r, kCornerSize, 1.0f);
}

juce::Font SonveroLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return boldFont (12.0f);
}

//==============================================================================
void SonveroLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                           bool shouldDrawButtonAsHighlighted, bool)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const bool on = button.getToggleState();

    // The pill is at most 19 px tall and 1.85 times as wide, centred vertically and flush left.
    // For h = 24: ph = 19, pw = 35.15.
    const auto ph = std::min (h, 19.0f);
    const auto pw = 1.85f * ph;
    g.setColour (on ? kAccent : kFaint);
    g.fillRoundedRectangle ({ 0.0f, (h - ph) * 0.5f, pw, ph }, ph * 0.5f);

    // 2.5 px of pill shows all round the thumb.
    const auto r = ph * 0.5f - 2.5f;
    if (r > 0.0f)
    {
        // The thumb sits at the right end when on and the left end when off. With ph = 19: r = 7,
        // and cx = 25.65 when on or 9.5 when off.
        const auto cx = on ? pw - r - 2.5f : r + 2.5f;
        g.setColour (on ? kBg : kPanelHi.brighter (0.35f));
        g.fillEllipse (cx - r, h * 0.5f - r, 2.0f * r, 2.0f * r);
    }

    g.setColour (on || shouldDrawButtonAsHighlighted ? kText : kDim);
    g.setFont (boldFont (12.0f));
    // The label starts 8 px right of the pill and takes the rest of the width.
    g.drawText (button.getButtonText(),
                juce::Rectangle<int> ((int) pw + 8, 0, (int) (w - pw) - 8, button.getHeight()),
                juce::Justification::centredLeft, false);
}

//==============================================================================
void SonveroLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                       int, int, int, int, juce::ComboBox& box)
{
    const auto r = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height).reduced (0.5f);
    g.setColour (kPanelHi);
    g.fillRoundedRectangle (r, kCornerSize);

    // An open pop-up alone does not count: only keyboard focus on the box.
    g.setColour (box.hasKeyboardFocus (false) ? kAccent : kLine);
    g.drawRoundedRectangle (r, kCornerSize, 1.0f);

    // A small chevron drawn 9.5 to 16.5 px in from the right edge, in place of the V4 arrow
    // button.
    const auto w = (float) width;
    const auto midY = (float) height * 0.5f;
    juce::Path chevron;
    chevron.startNewSubPath (w - 16.5f, midY - 1.8f);
    chevron.lineTo (w - 13.0f, midY + 2.2f);
    chevron.lineTo (w - 9.5f, midY - 1.8f);
    g.setColour (kDim);
    g.strokePath (chevron, roundedStroke (1.6f));
}

juce::Font SonveroLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (12.5f);
}

void SonveroLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text starts 9 px in and ends 15 px before the right edge, near where the chevron begins.
    label.setBounds (9, 0, box.getWidth() - 24, box.getHeight());
    label.setFont (getComboBoxFont (box));
}

// Each label keeps the font set on it rather than a look-wide default.
juce::Font SonveroLookAndFeel::getLabelFont (juce::Label& label)
{
    return label.getFont();
}

//==============================================================================
void SonveroLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPos, float minSliderPos, float maxSliderPos,
                                           juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only horizontal linear sliders get the custom track; every other linear style is drawn by
    // V4.
    if (style != juce::Slider::LinearHorizontal)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const bool enabled = slider.isEnabled();
    const auto left = (float) x;
    const auto cy = (float) y + (float) height * 0.5f;
    // Track thickness is 42% of the height, capped at 6 px. A 10 px slider gets 4.2 px; a 20 px
    // slider gets 6 px.
    const auto th = std::min (0.42f * (float) height, 6.0f);

    g.setColour (kFaint);
    g.fillRoundedRectangle ({ left, cy - th * 0.5f, (float) width, th }, th * 0.5f);

    // Clamped so the fill and thumb never leave the track's span.
    const auto p = juce::jlimit (left, left + (float) width, sliderPos);
    // Under half a pixel of value draws no accent fill at all.
    if (p - left > 0.5f)
    {
        g.setColour (enabled ? kAccent : kAccentSo);
        g.fillRoundedRectangle ({ left, cy - th * 0.5f, p - left, th }, th * 0.5f);
    }

    // Thumb radius is 1.25 times the track thickness, so it overhangs the track. At the ends it
    // can overhang the x range by that radius.
    const auto thumb = 1.25f * th;
    g.setColour (enabled ? kText : kDim);
    g.fillEllipse (p - thumb, cy - thumb, 2.0f * thumb, 2.0f * thumb);
}

float SonveroLookAndFeel::valueArcOrigin (const juce::Slider& slider)
{
    // A missing property reads as false.
    if ((bool) slider.getProperties()["centred"])
        return 0.5f;

    // The place of 0 in the linear range, when the range crosses 0; a
    // maximum of exactly 0 does not count as crossing it.
    const auto minimum = slider.getMinimum();
    // Guards a range given with its maximum below its minimum.
    const auto top = std::max (slider.getMaximum(), minimum);
    // For a range of -12 to 24 the origin is 12 / 36 = 0.333, one third along the sweep. Ranges
    // that only touch 0 start at 0.
    if (minimum < -0.000001 && top > 0.000001)
        return (float) (-minimum / (top - minimum));
    return 0.0f;
}

void SonveroLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPos, float startAngle, float endAngle,
                                           juce::Slider& slider)
{
    const bool enabled = slider.isEnabled();
    // A 60 px square gives R = 27, track width 4.32, arc radius 22.68 and knob body radius about
    // 18.8.
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (3.0f);
    const auto R = std::min (area.getWidth(), area.getHeight()) * 0.5f;
    const auto c = area.getCentre();

    // The track is 16% of the radius but never thinner than 2.5 px, and its centre line sits one
    // track width inside R.
    const auto tw = std::max (0.16f * R, 2.5f);
    const auto ar = R - tw;

    g.setColour (kFaint);
    g.strokePath (arcPath (c, ar, startAngle, endAngle), roundedStroke (tw));

    const auto sweep = endAngle - startAngle;
    const auto va = startAngle + sliderPos * sweep;
    const auto oa = startAngle + valueArcOrigin (slider) * sweep;
    // When value and origin coincide no accent arc is stroked, avoiding a lone round cap.
    if (std::abs (va - oa) > 0.0001f)
    {
        g.setColour (enabled ? kAccent : kAccentSo);
        // Ordered so the arc always runs clockwise, whether the value lies before or after the
        // origin.
        g.strokePath (arcPath (c, ar, std::min (va, oa), std::max (va, oa)), roundedStroke (tw));
    }

    const auto kr = R - 1.9f * tw;
    const juce::Rectangle<float> body (c.x - kr, c.y - kr, 2.0f * kr, 2.0f * kr);
    g.setColour (kPanelHi);
    g.fillEllipse (body);
    g.setColour (kLine);
    g.drawEllipse (body, 1.0f);

    // A capsule pointing to twelve o'clock, then turned to the value.
    const auto pw = std::max (0.13f * kr, 1.8f);
    juce::Path pointer;
    // Built around the origin so that the rotation pivots on the knob's centre before the
    // translation moves it there.
    pointer.addRoundedRectangle (-pw * 0.5f, -0.92f * kr, pw, 0.55f * kr, pw * 0.5f);
    // The slider's angles and AffineTransform::rotation both turn clockwise on screen from twelve
    // o'clock.
    pointer.applyTransform (juce::AffineTransform::rotation (va).translated (c));
    g.setColour (enabled ? kText : kDim);
    g.fillPath (pointer);
}

//==============================================================================
juce::Rectangle<int> SonveroLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> mousePos,
                                                           juce::Rectangle<int> parentArea)
{
    // The window is the text's laid-out size plus 11 px of margin left and right and 8 px above
    // and below.
    const auto layout = layOutTip (tipText, tipWrapWidth (tipText));
    const auto w = (int) std::ceil (layout.getWidth()) + 2 * kTipMarginX;
    const auto h = (int) std::ceil (layout.getHeight()) + 2 * kTipMarginY;

    // Beside the mouse, on the side that faces the parent's centre.
    const auto cx = parentArea.getX() + parentArea.getWidth() / 2;
    const auto cy = parentArea.getY() + parentArea.getHeight() / 2;
    // A tip left of the mouse ends 14 px before it; one to the right starts 18 px after it. Above,
    // it ends 8 px over the mouse; below, it starts 20 px under.
    const auto x = mousePos.x > cx ? mousePos.x - (w + 14) : mousePos.x + 18;
    const auto y = mousePos.y > cy ? mousePos.y - (h + 8) : mousePos.y + 20;

    // Slide along an edge rather than flip; a tip larger than the area is cut
    // to it and pinned to its left and top.
    const auto keepInside = [] (int pos, int size, int areaPos, int areaSize)
    {
        // Area 0 to 1000, tip 200 wide: pos 900 becomes min(900, 800) = 800, and pos -5 becomes 0.
        // A 1200-wide tip gives max(-200, 0) = 0, so it is pinned at 0.
        return pos < areaPos ? areaPos : std::min (pos, areaPos + std::max (areaSize - size, 0));
    };
    return { keepInside (x, w, parentArea.getX(), parentArea.getWidth()),
             keepInside (y, h, parentArea.getY(), parentArea.getHeight()),
             std::min (w, parentArea.getWidth()),
             std::min (h, parentArea.getHeight()) };
}

void SonveroLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto r = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height).reduced (0.5f);
    // The background at alpha 0xF7 of 0xFF, so what lies behind shows through faintly.
    g.setColour (kBg.withAlpha ((juce::uint8) 0xF7));
    g.fillRoundedRectangle (r, kTipCornerSize);
    g.setColour (kLine);
    g.drawRoundedRectangle (r, kTipCornerSize, 1.0f);

    // Text that is taller than the window (a window cut to a small parent)
    // starts at the top and is cut at the bottom, rather than centred and
    // cut at both ends.
    const auto textWidth = width - 2 * kTipMarginX;
    const auto layout = layOutTip (text, (float) textWidth);
    // When the text fits, the full inner height is used, so centredLeft centres it vertically.
    const auto textHeight = std::max ((float) (height - 2 * kTipMarginY), layout.getHeight());
    layout.draw (g, { (float) kTipMarginX, (float) kTipMarginY, (float) std::max (textWidth, 0), textHeight });
}

//==============================================================================
void SonveroLookAndFeel::drawSectionHeading (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text)
{
    const auto font = boldFont (10.0f);
    g.setColour (kDim);
    g.setFont (font);

    // Letter by letter, with 2 px of extra space after each.
    const auto upper = text.toUpperCase();
    auto x = area.getX();
    // Walks the string one code point at a time, so letters outside ASCII are drawn whole.
    for (auto p = upper.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto letter = juce::String::charToString (*p);
        g.drawText (letter, juce::Rectangle<int> (x, area.getY(), 12, area.getHeight()).toFloat(),
                    juce::Justification::centredLeft, false);
        // Advances by each letter's own rounded width plus 2 px: a 6.3 px letter moves x by 9.
        x += (int) std::ceil (font.getStringWidthFloat (letter)) + 2;
    }

    const auto ruleStart = x + 8;
    // The rule is drawn only when room is left after the 8 px gap.
    if (area.getRight() - ruleStart > 0)
    {
        g.setColour (kLine);
        g.fillRect (ruleStart, area.getY() + area.getHeight() / 2, area.getRight() - ruleStart, 1);
    }
}
