#pragma once

#include <array>

#include <juce_gui_basics/juce_gui_basics.h>

/** The harmony editor's pitch strip: 30 semitone lanes from MIDI note 48 (C3)
    up, the lanes of the current scale lit, the sung note as a tall white bar
    and the four harmony targets as amber capsules. It keeps no history: the
    editor's timer writes the fields below and repaints it. Message thread. */
class VoiceScope : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int kLowestNote = 48;
    static constexpr int kNumLanes = 30;

    /** [0] the sung note, [1..4] the targets of harmony voices 1-4, as
        fractional MIDI note numbers; negative = none. */
    std::array<float, 5> notes { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
    int mask = 0;          // lit lanes' pitch classes, bit 0 = C
    bool hasNotes = false; // mask != 0

    void paint (juce::Graphics&) override;

    /** Where a note's marker is centred, in the scope's own pixels. */
    float xOfNote (float note) const noexcept;

private:
    void drawMarker (juce::Graphics&, float note, juce::Colour, float heightFraction, bool outlined) const;
};
