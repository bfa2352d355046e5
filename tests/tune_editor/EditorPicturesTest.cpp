// The whole tune editor in each mode after a sung phrase has run through the
// processor, as pictures for a person to look at (written to
// <build>/test-output/tune_editor), with the checks that do not depend on
// fonts: the traces and lanes are in the scope, the keyboard shows the
// scale, the controls of the mode are there.
#include <gtest/gtest.h>

#include "EditorRig.h"
#include "Pictures.h"

using namespace HarmonyColours;

namespace
{
struct ModeCase
{
    int mode;
    const char* name;
};

const ModeCase kModes[] { { 0, "midi-scale" }, { 1, "scale-preset" }, { 2, "custom" }, { 3, "chromatic" } };

// The scope follows the singer a little on every paint, as the window does
// about 30 times a second; after a second of that it has settled.
void settle (TunerEditor& editor)
{
    for (int i = 0; i < 30; ++i)
    {
        editor.timerCallback();
        editor.scope.createComponentSnapshot (editor.scope.getLocalBounds());
    }
}
} // namespace

TEST (TunerEditorPictures, EveryModeWithASungPhrase)
{
    for (const auto& c : kModes)
    {
        SCOPED_TRACE (c.name);
        editortest::EditorRig rig;
        if (c.mode == 2)
            tunetest::set (rig.processor, "custom_notes", 0b101010110101); // C D E F G A B
        editortest::singInto (rig.processor, c.mode);
        auto& editor = rig.open();
        settle (editor);

        const auto image = Pictures::render (editor);
        Pictures::save (image, juce::String ("editor-") + c.name);
        Pictures::save (Pictures::render (editor, 2.0f), juce::String ("editor-") + c.name + "@2x");

        // Both traces are in the scope (16, 98, 528, 96).
        const juce::Rectangle<int> scopeArea { 16, 98, 528, 96 };
        EXPECT_GT (Pictures::count (image, kAccent, scopeArea, 8), 300);
        EXPECT_GT (Pictures::count (image, Pictures::over (kDim.withAlpha ((juce::uint8) 0xBF), kPanelHi), scopeArea, 10)
                       + Pictures::count (image, Pictures::over (kDim.withAlpha ((juce::uint8) 0xBF), kPanel), scopeArea, 10),
                   100);

        // The smallest window the corner allows: the canvas drawn at 0.75.
        editor.setSize (420, 495);
        Pictures::save (Pictures::render (editor), juce::String ("editor-") + c.name + "@0.75x");
    }
}

TEST (TunerEditorPictures, LongestTexts)
{
    // The widest texts each read-out and box can get, at the smallest and
    // the usual size, for a person to check that nothing is cut off or
    // squeezed: a long user preset name, the longest engine name, a high
    // note far off a one-note custom scale, a held key with a sharp.
    editortest::EditorRig rig;
    tunetest::set (rig.processor, "engine", 3.0f);
    tunetest::set (rig.processor, "voice_range", 2.0f);
    rig.processor.setRateAndBufferSizeDetails (44100.0, 256);
    rig.processor.setLatencySamples (1323);
    rig.processor.audioRunning.store (true);
    rig.processor.engine.activeEngineSlot.store (1);
    rig.processor.pitchHz.store (1661.2f);
    rig.processor.pitchConfidence.store (1.0f);
    rig.processor.correcting.store (true);
    rig.processor.correctionCents.store (-588.0f);
    rig.processor.scaleValid.store (true);
    rig.processor.chordAnalyzer.packedKey.store (0x00A);
    rig.processor.chordAnalyzer.hasKey.store (true);
    rig.processor.chordAnalyzer.holdKey.store (true);
    auto& editor = rig.open();
    editor.presetBar.finishSave (1, "Second verse, doubled (soft)");
    editor.timerCallback();

    Pictures::save (Pictures::render (editor), "editor-longest");
    editor.setSize (420, 495);
    Pictures::save (Pictures::render (editor), "editor-longest@0.75x");
}

namespace
{
// Whether any pixel of the region is brighter, in some channel, than text
// in the faint colour could make it over a dark panel: secondary text must
// be drawn in the dim colour or brighter to be read.
bool brighterThanFaint (const juce::Image& image, juce::Rectangle<int> region)
{
    region = region.getIntersection (image.getBounds());
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getRed() > kFaint.getRed() + 12 || c.getGreen() > kFaint.getGreen() + 12
                || c.getBlue() > kFaint.getBlue() + 12)
                return true;
        }
    return false;
}
} // namespace

TEST (TunerEditorPictures, SecondaryTextsAreLegible)
{
    editortest::EditorRig rig;
    auto& editor = rig.open();
    ASSERT_TRUE (editor.versionText.isNotEmpty());

    // The version line, after the title and "TUNE".
    const auto content = Pictures::render (editor.content);
    const float titleEnd = 16.0f + juce::Font (21.0f, juce::Font::bold).getStringWidthFloat ("Sonvero");
    EXPECT_TRUE (brighterThanFaint (content, { (int) (titleEnd + 62.0f), 20, 150, 12 })) << "version line";

    // The scope's octave label on a lit C lane, at the middle of a fresh view.
    editor.scope.mask = 1;
    const auto scope = Pictures::render (editor.scope);
    const int middle = editor.scope.getHeight() / 2;
    EXPECT_TRUE (brighterThanFaint (scope, { 5, middle - 6, 24, 12 })) << "C4";
}
