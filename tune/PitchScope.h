#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TunerProcessor;

/** The last four seconds of pitch: what was sung as a grey trace, what comes
    out as an amber one, and the notes of the target scale as lit lanes.
    It reads the processor's two history rings (one entry per 8 ms) when it
    paints; the view spans 16 semitones and its centre glides 15 % of the way
    toward the mean sung note on every paint, so it follows the singer.

    Message thread only. The rings are written by the audio thread while this
    paints; every entry is read once as a relaxed atomic load and nothing
    waits, so a frame may show one seam where an entry was replaced. */
class PitchScope : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    explicit PitchScope (TunerProcessor&);
    ~PitchScope() override;

    void paint (juce::Graphics&) override;

    static constexpr float kSpan = 16.0f;        ///< semitones from bottom to top
    static constexpr float kCentreFollow = 0.15f; ///< share of the distance moved per paint

    /** The y of a (fractional) MIDI note in a view of height h whose bottom
        edge is the note lo. */
    static float yOf (float note, float lo, float h) noexcept;

    /** Pitch classes of the lit lanes (bit 0 = C), set by the editor. */
    int mask = 0;

    /** Whether there is a target scale at all, set by the editor; without
        one the scope asks for MIDI chords or another mode. */
    bool hasScale = false;

    /** The MIDI note at the middle of the view; moves on every paint. */
    float centreNote = 60.0f;

private:
    TunerProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchScope)
};
