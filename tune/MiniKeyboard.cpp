/*
 * Draws and edits a one-octave pitch-class keyboard held as a 12-bit mask (bit p = pitch class p).
 * keyBounds() lays out seven white keys in the lower row and five black keys in the upper row.
 * keyAt() hit-tests them, and paint() fills the lit keys. When the keyboard is editable, a press
 * flips one key and a drag sets every key it passes to that same state. applyToKey() opens a
 * gesture on the first real change and reports each change; mouseUp() closes the gesture.
 */
#include "MiniKeyboard.h"

#include <cmath>

#include "HarmonyColours.h"

using namespace HarmonyColours;

namespace
{
constexpr bool kIsBlack[12] { false, true, false, true, false, false, true, false, true, false, true, false };

// Index of the white key of each pitch class; -1 for the black keys.
constexpr int kWhiteOf[12] { 0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6 };

// A black key is centred on the boundary between two white keys, counted in
// white-key widths from the left edge.
constexpr float kBkCentre[12] { 0, 1, 0, 2, 0, 0, 4, 0, 5, 0, 6, 0 };

constexpr int kRowGap = 5;
constexpr float kCorner = 4.0f;

int rounded (float x)
{
    return (int) std::lround (x);
}
} // namespace

MiniKeyboard::MiniKeyboard() = default;
MiniKeyboard::~MiniKeyboard() = default;

juce::Rectangle<int> MiniKeyboard::keyBounds (int p) const
{
    const float ww = (float) getWidth() / 7.0f;
    const int keysH = getHeight() - kRowGap;
    // The black row takes 44% of the key height, and the white row takes the rest below the gap.
    const int bh = rounded ((float) keysH * 0.44f);

    int x, y, w, h;
    if (kIsBlack[p])
    {
        const float bw = 0.66f * ww;
        // For a width of 140, ww = 20 and bw = 13.2, so C# (centre 20) gets x = 13 and w = 13.
        x = rounded (kBkCentre[p] * ww + bw * -0.5f);
        w = rounded (bw);
        y = 0;
        h = bh;
    }
    else
    {
        const int i = kWhiteOf[p];
        x = rounded ((float) i * ww);
        // Both edges are rounded, so the seven white widths add up exactly to the component width.
        w = rounded ((float) (i + 1) * ww) - x;
        y = bh + kRowGap;
        h = keysH - bh;
    }
    // A pixel off each side leaves a 2 px gap between neighbours.
    return { x + 1, y, w - 2, h };
}

int MiniKeyboard::keyAt (juce::Point<int> position) const
{
    for (int p = 0; p < 12; ++p)
        if (keyBounds (p).contains (position))
            return p;
    return -1;
}

void MiniKeyboard::applyToKey (int p, bool lit)
{
    // An unchanged mask returns early, so passing again over a key already set repaints nothing
    // and fires no callbacks.
    const int newMask = lit ? (mask | (1 << p)) : (mask & ~(1 << p));
    if (newMask == mask)
        return;
    mask = newMask;
    repaint();
    // onGestureBegin fires once per gesture, before the first onChange.
    if (! gestureOpen && onGestureBegin)
        onGestureBegin();
    gestureOpen = true;
    if (onChange)
        onChange (mask);
}

void MiniKeyboard::mouseDown (const juce::MouseEvent& e)
{
    if (! editable)
        return;
    const int p = keyAt (e.getPosition());
    if (p < 0)
        return;
    // The drag takes the opposite of the pressed key's state, so a press always changes that key.
    dragValue = (mask & (1 << p)) == 0;
    applyToKey (p, dragValue);
}

void MiniKeyboard::mouseDrag (const juce::MouseEvent& e)
{
    if (! editable)
        return;
    const int p = keyAt (e.getPosition());
    if (p >= 0)
        applyToKey (p, dragValue);
}

void MiniKeyboard::mouseUp (const juce::MouseEvent&)
{
    // Only a gesture that changed the mask gets an onGestureEnd.
    if (! gestureOpen)
        return;
    gestureOpen = false;
    if (onGestureEnd)
        onGestureEnd();
}

void MiniKeyboard::paint (juce::Graphics& g)
{
    // Lit keys are drawn dimmer when the keyboard cannot be edited.
    const auto litColour = kAccent.withAlpha (editable ? (juce::uint8) 255 : (juce::uint8) 140);
    const auto blackKey = kBg.brighter (0.06f);

    for (int p = 0; p < 12; ++p)
    {
        const auto r = keyBounds (p).toFloat();
        if ((mask & (1 << p)) != 0)
        {
            g.setColour (litColour);
            g.fillRoundedRectangle (r, kCorner);
            continue;
        }
        g.setColour (kIsBlack[p] ? blackKey : kPanelHi);
        g.fillRoundedRectangle (r, kCorner);
        g.setColour (kLine);
        g.drawRoundedRectangle (r.reduced (0.5f), kCorner, 1.0f);
    }
}
