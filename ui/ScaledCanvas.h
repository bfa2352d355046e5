#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** An editor whose controls all sit on one fixed-size canvas at literal
    coordinates, scaled as a whole to the window. The window keeps the
    canvas's aspect ratio, may be 0.75 to 2 times the canvas, and its width
    is kept as the "editorWidth" property of the processor's state tree, so
    that a session or preset reopens the editor at the size it had.

    The editor owns one of these beside its canvas component:

        ScaledCanvas scaler { *this, content, 784, 732, processor.apvts };
        // constructor, once the canvas is a child:  scaler.open();
        // resized():                                 scaler.editorResized();

    Message thread only. */
class ScaledCanvas
{
public:
    ScaledCanvas (juce::AudioProcessorEditor& editor, juce::Component& canvas, int canvasWidth, int canvasHeight,
                  juce::AudioProcessorValueTreeState& tree);

    /** Makes the editor resizable (by the host and by a bottom-right corner)
        within the limits and ratio, and gives it its opening size: the stored
        width (brought within the limits) or, when none is stored, the
        canvas's own width. Stores that width when it differs. */
    void open();

    /** From the editor's resized(): scales the canvas by the smaller of the
        two factors, from the window's top-left corner, and stores the width. */
    void editorResized();

    /** The width the editor opens at for a stored width (0 = none). */
    int openingWidth (int storedWidth) const noexcept;

    /** The height that keeps the canvas's ratio at a width. */
    int heightForWidth (int width) const noexcept;

    int minimumWidth() const noexcept;
    int maximumWidth() const noexcept;

private:
    juce::AudioProcessorEditor& editor;
    juce::Component& canvas;
    const int canvasWidth, canvasHeight;
    juce::AudioProcessorValueTreeState& tree; // its state tree is replaced whole by loads: never keep a copy
    bool opened = false;
};
