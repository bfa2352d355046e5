#include "ScaledCanvas.h"

#include <cmath>

#include "SavedState.h"

ScaledCanvas::ScaledCanvas (juce::AudioProcessorEditor& e, juce::Component& c, int width, int height,
                            juce::AudioProcessorValueTreeState& t)
    : editor (e), canvas (c), canvasWidth (width), canvasHeight (height), tree (t)
{
}

int ScaledCanvas::minimumWidth() const noexcept { return (int) std::lround (canvasWidth * 0.75); }
int ScaledCanvas::maximumWidth() const noexcept { return canvasWidth * 2; }

int ScaledCanvas::heightForWidth (int width) const noexcept
{
    return (int) std::lround ((double) width * canvasHeight / canvasWidth);
}

int ScaledCanvas::openingWidth (int storedWidth) const noexcept
{
    // A session or preset file may hold any width: keep it within the limits
    // the corner and the host are held to.
    return storedWidth > 0 ? juce::jlimit (minimumWidth(), maximumWidth(), storedWidth) : canvasWidth;
}

void ScaledCanvas::open()
{
    const int width = openingWidth (SavedState::editorWidthOf (tree.state));

    // Setting the limits resizes an editor that has no size yet to the
    // minimum, which would pass through editorResized() and store that
    // minimum over the width the editor is about to open at; so nothing is
    // stored until the opening size is set.
    editor.setResizable (true, true);
    editor.setResizeLimits (minimumWidth(), (int) std::lround (canvasHeight * 0.75),
                            maximumWidth(), canvasHeight * 2);
    if (auto* constrainer = editor.getConstrainer())
        constrainer->setFixedAspectRatio ((double) canvasWidth / canvasHeight);

    editor.setSize (width, heightForWidth (width));
    opened = true;
    editorResized();
}

void ScaledCanvas::editorResized()
{
    const float scale = juce::jmin ((float) editor.getWidth() / (float) canvasWidth,
                                    (float) editor.getHeight() / (float) canvasHeight);
    canvas.setTransform (scale > 0.0f ? juce::AffineTransform::scale (scale) : juce::AffineTransform());
    canvas.setBounds (0, 0, canvasWidth, canvasHeight);

    const int width = editor.getWidth();
    if (opened && width > 0 && width != SavedState::editorWidthOf (tree.state))
        tree.state.setProperty ("editorWidth", width, nullptr);
}
