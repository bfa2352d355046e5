// The harmony editor's window: the size it opens at (first time, a stored
// width, a stored width from a session or preset that is out of bounds), the
// limits and ratio that resizing keeps, the canvas scale, and the width it
// stores for the next opening.
#include <gtest/gtest.h>

#include "EditorRig.h"
#include "SavedState.h"

using namespace HarmonyColours;
using editortest::EditorRig;
using editortest::OpenEditor;

namespace
{
int storedWidth (HarmonyEngineProcessor& p)
{
    return p.getSavedEditorWidth();
}

float canvasScale (HarmonyEngineEditor& e)
{
    return e.content.getTransform().mat00;
}
} // namespace

TEST (HarmonyEditorWindow, OpensAtTheStoredWidthWithinTheLimits)
{
    struct Case
    {
        juce::var stored; // void: nothing stored
        int width, height;
    };
    const Case cases[] {
        { juce::var(), 784, 732 },      // first opening
        { 900, 900, 840 },              // 900 x 732 / 784 = 840.3
        { 1568, 1568, 1464 },
        { 588, 588, 549 },
        { 1000, 1000, 934 },            // 933.7
        { 100, 588, 549 },              // a session's or preset's width, held to the limits
        { 5000, 1568, 1464 },
        { "1200", 1200, 1120 },         // a number written as text still counts
        { "wide", 784, 732 },           // no number: as if none were stored
        { -40, 784, 732 },
    };

    TemporaryHome home;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString());
        HarmonyEngineProcessor processor;
        if (! c.stored.isVoid())
            processor.apvts.state.setProperty ("editorWidth", c.stored, nullptr);

        OpenEditor editor (processor);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_FLOAT_EQ (canvasScale (*editor), std::min ((float) c.width / 784.0f, (float) c.height / 732.0f));
        EXPECT_EQ (editor->content.getBounds(), juce::Rectangle<int> (0, 0, 784, 732)) << "the canvas keeps its own size";
        EXPECT_EQ (storedWidth (processor), c.width) << "the width it opened at is what is stored";
    }
}

TEST (HarmonyEditorWindow, ResizingKeepsTheRatioAndLimitsAndStoresTheWidth)
{
    EditorRig rig;
    auto& e = *rig.editor;

    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_TRUE (e.isResizable());
    EXPECT_EQ (constrainer->getMinimumWidth(), 588);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1568);
    EXPECT_EQ (constrainer->getMinimumHeight(), 549);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1464);
    EXPECT_NEAR (constrainer->getFixedAspectRatio(), 784.0 / 732.0, 1.0e-12);

    // What the corner and the host do: a wish, held to the constraints.
    struct Case
    {
        juce::Rectangle<int> wish;
        int width;
    };
    const Case cases[] {
        { { 0, 0, 1176, 1098 }, 1176 },
        { { 0, 0, 3000, 3000 }, 1568 },
        { { 0, 0, 200, 100 }, 588 },
    };
    for (const auto& c : cases)
    {
        e.setBoundsConstrained (c.wish);
        EXPECT_EQ (e.getWidth(), c.width);
        EXPECT_NEAR ((double) e.getWidth() / e.getHeight(), 784.0 / 732.0, 0.002);
        EXPECT_NEAR (canvasScale (e), (float) c.width / 784.0f, 0.002f);
        EXPECT_EQ (storedWidth (rig.processor), c.width);
    }
}

TEST (HarmonyEditorWindow, AWindowOutOfRatioScalesByTheSmallerSideAndShowsBackground)
{
    EditorRig rig;
    auto& e = *rig.editor;
    e.setSize (1200, 732); // wider than the ratio: scale 1, background on the right
    EXPECT_FLOAT_EQ (canvasScale (e), 1.0f);

    const auto image = Pictures::render (e);
    EXPECT_EQ (Pictures::count (image, kBg, { 800, 100, 380, 500 }), 380 * 500);
    EXPECT_TRUE (Pictures::near (image.getPixelAt (100, 20), kPanel, 2)) << "header band";

    e.setSize (784, 1000); // taller: background below
    EXPECT_FLOAT_EQ (canvasScale (e), 1.0f);
    EXPECT_EQ (Pictures::count (Pictures::render (e), kBg, { 0, 740, 760, 240 }), 760 * 240);
}

TEST (HarmonyEditorWindow, WidthsFollowTheStateTreeAcrossLoads)
{
    EditorRig rig;
    auto& tree = rig.processor.apvts;

    // A preset or session brings its own width; the open window keeps its
    // size, and its next resize is stored in the new tree (the old one is
    // gone).
    auto state = tree.copyState();
    state.setProperty ("editorWidth", 99999, nullptr);
    tree.replaceState (state);
    EXPECT_EQ (rig.editor->getWidth(), 784);

    rig.editor.open(); // reopened: at the preset's width, held to the limits
    EXPECT_EQ (rig.editor->getWidth(), 1568);
    EXPECT_EQ (storedWidth (rig.processor), 1568);

    auto next = tree.copyState();
    next.setProperty ("editorWidth", 700, nullptr);
    tree.replaceState (next);
    rig.editor->setSize (1000, 934);
    EXPECT_EQ (SavedState::editorWidthOf (tree.state), 1000);
}

TEST (HarmonyEditorWindow, TheProcessorCreatesThisEditor)
{
    TemporaryHome home;
    HarmonyEngineProcessor processor;
    EXPECT_TRUE (processor.hasEditor());
    auto* editor = processor.createEditorIfNeeded();
    EXPECT_NE (dynamic_cast<HarmonyEngineEditor*> (editor), nullptr);
    processor.editorBeingDeleted (editor);
    delete editor;
}

TEST (HarmonyEditorWindow, TipsAreDrawnInsideTheEditorWithTranslucentCorners)
{
    EditorRig rig;
    auto& tips = rig.editor->tooltipWindow;
    EXPECT_EQ (tips.getParentComponent(), rig.editor.editor.get());
    // JUCE's tooltip window calls itself opaque; the look's rounded,
    // translucent tips would leave stale pixels in their corners.
    EXPECT_FALSE (tips.isOpaque());
}

TEST (HarmonyEditorWindow, EveryTipShowsTheLinesItWasWrittenWith)
{
    EditorRig rig;
    const auto tips = Pictures::allTips (*rig.editor);
    EXPECT_GE (tips.size(), 40u);
    for (const auto& [where, tip] : tips)
    {
        const auto [shown, written] = Pictures::tipLines (rig.editor->lookAndFeel, tip);
        EXPECT_EQ (shown, written) << where << ": " << tip;
    }
}
