#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

/** One octave of keys showing a 12-bit pitch-class mask (bit 0 = C) as lit
    keys. The five black keys sit in a short upper row and the seven white
    keys in the lower row, 5 px apart, so no two keys overlap and every point
    hits at most one key.

    While `editable`, a press toggles the key under the mouse and a drag gives
    every further key it enters the state that press chose; each change is
    reported through `onChange` with the new mask. The changes of one press
    and its drag form one gesture: `onGestureBegin` comes before the first
    change, `onGestureEnd` when the mouse is released (a host then records
    one edit per click or drag). The owner writes `mask` and `editable`
    directly (and repaints); such writes report nothing.

    Message thread only. */
class MiniKeyboard : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    MiniKeyboard();
    ~MiniKeyboard() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The rectangle of pitch class p (0 = C .. 11 = B) in this component. */
    juce::Rectangle<int> keyBounds (int p) const;

    /** The pitch class whose key contains the point, or -1 for none (the gap
        between the rows, between keys, beside the black keys). */
    int keyAt (juce::Point<int> position) const;

    std::function<void()> onGestureBegin;
    std::function<void (int)> onChange;
    std::function<void()> onGestureEnd;
    int mask = 0xFFF;
    bool editable = false;
    bool dragValue = true; ///< what the last press did to its key; a drag applies it

private:
    void applyToKey (int pitchClass, bool lit);

    bool gestureOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniKeyboard)
};
