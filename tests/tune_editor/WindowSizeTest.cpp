// The editor's size: the first opening, a stored width brought back (and
// brought inside the limits), the limits and the aspect ratio held on
// resizing, the canvas scaled by the smaller factor, and the width kept in
// the state.
#include <gtest/gtest.h>

#include "EditorRig.h"
#include "HarmonyColours.h"
#include "Pictures.h"

namespace
{
using editortest::EditorRig;

void storeWidth (TunerProcessor& p, const juce::var& width)
{
    p.apvts.state.setProperty ("editorWidth", width, nullptr);
}

float canvasScale (TunerEditor& e)
{
    return e.content.getTransform().mat00;
}
} // namespace

TEST (TunerEditorWindow, OpensAtTheStoredWidthInsideTheLimits)
{
    struct Case
    {
        juce::var stored; // void: none stored
        int width, height, storedAfter;
    };
    const Case cases[] {
        { {}, 560, 660, 560 },           // first opening: the canvas size, and it is remembered
        { 777, 777, 916, 777 },          // the width of the last session, not the minimum
        { 420, 420, 495, 420 },
        { 1120, 1120, 1320, 1120 },
        { 5000, 1120, 1320, 1120 },      // a session or preset may hold anything
        { 100, 420, 495, 420 },
        { -3, 560, 660, 560 },
        { "wide", 560, 660, 560 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString());
        EditorRig rig;
        if (! c.stored.isVoid())
            storeWidth (rig.processor, c.stored);
        auto& editor = rig.open();
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
        EXPECT_EQ (rig.processor.getSavedEditorWidth(), c.storedAfter);
        EXPECT_FLOAT_EQ (canvasScale (editor), (float) c.width / 560.0f);
        EXPECT_EQ (editor.content.getBounds(), juce::Rectangle<int> (0, 0, 560, 660));
    }
}

TEST (TunerEditorWindow, ResizingKeepsTheLimitsAndTheAspectRatio)
{
    EditorRig rig;
    auto& editor = rig.open();
    const auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_TRUE (editor.isResizable());
    EXPECT_EQ (constrainer->getMinimumWidth(), 420);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1120);
    EXPECT_EQ (constrainer->getMinimumHeight(), 495);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1320);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 560.0 / 660.0);

    struct Case
    {
        juce::Rectangle<int> asked;
        int width, height;
    };
    const Case cases[] {
        { { 0, 0, 2000, 2400 }, 1120, 1320 },
        { { 0, 0, 100, 100 }, 420, 495 },
        { { 0, 0, 840, 990 }, 840, 990 },
    };
    for (const auto& c : cases)
    {
        editor.setBoundsConstrained (c.asked);
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
        EXPECT_EQ (rig.processor.getSavedEditorWidth(), c.width);
        EXPECT_FLOAT_EQ (canvasScale (editor), (float) c.width / 560.0f);
    }

    // A width the next opening comes back to.
    editor.setBoundsConstrained ({ 0, 0, 700, 825 });
    rig.close();
    EXPECT_EQ (rig.open().getWidth(), 700);
}

TEST (TunerEditorWindow, AWindowOutOfRatioScalesByTheSmallerFactor)
{
    EditorRig rig;
    auto& editor = rig.open();
    // A host that ignores the constrainer.
    editor.setSize (1000, 660);
    EXPECT_FLOAT_EQ (canvasScale (editor), 1.0f);
    const auto image = Pictures::render (editor);
    Pictures::save (image, "window-out-of-ratio");
    EXPECT_EQ (image.getPixelAt (800, 300), HarmonyColours::kBg);

    editor.setSize (1120, 1320);
    EXPECT_FLOAT_EQ (canvasScale (editor), 2.0f);
    editor.setSize (560, 1320);
    EXPECT_FLOAT_EQ (canvasScale (editor), 1.0f);
}

TEST (TunerEditorWindow, NoReadoutRunsUnderTheResizeCorner)
{
    // The corner keeps its size in window pixels, so in a smaller window it
    // covers more of the canvas.
    EditorRig rig;
    auto& editor = rig.open();
    juce::Component* corner = nullptr;
    for (auto* child : editor.getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            corner = child;
    ASSERT_NE (corner, nullptr);

    for (const int width : { 420, 560, 1120 })
    {
        editor.setSize (width, juce::roundToInt (width * 660.0 / 560.0));
        for (auto* label : { &editor.keyLabel, &editor.statusLabel, &editor.noteLabel })
            EXPECT_FALSE (editor.getLocalArea (&editor.content, label->getBounds()).intersects (corner->getBounds()))
                << "width " << width << ": " << label->getText();
    }
}
