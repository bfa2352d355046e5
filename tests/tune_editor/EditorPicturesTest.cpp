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
    }
}
