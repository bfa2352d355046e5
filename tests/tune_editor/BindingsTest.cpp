// Every control of the tune editor against its parameter, both ways: a
// parameter set from outside (a preset, the saved state) shows on the
// control, and the control moved by the user sets the parameter. Then the
// two actions that are not attachments ("Reset Key", the keyboard's
// gestures are in MiniKeyboardTest), the Hold switch at opening, and the
// texts that hold characters beyond ASCII.
#include <gtest/gtest.h>

#include <map>

#include "EditorRig.h"
#include "GestureCounter.h"
#include "Pictures.h"
#include "StateBlock.h"

namespace
{
using editortest::EditorRig;

// Pairs a parameter id with its slider. fromOutside is set on the parameter and must appear on the
// slider; fromControl is set on the slider and must come back as the parameter's plain value. The
// two differ, so the second check passes only if the slider really writes the parameter.
struct SliderBinding
{
    const char* id;
    // A plain function pointer, so the table can be built before any editor exists; the
    // captureless lambdas in kSliders and kBoxes convert to it.
    juce::Slider& (*control) (TunerEditor&);
    float fromOutside, fromControl; // plain values
};

// Choice indices, with numChoices the item count the box must list. It is checked before the test
// reads the parameter's choices by index.
struct BoxBinding
{
    const char* id;
    juce::ComboBox& (*control) (TunerEditor&);
    int fromOutside, fromControl; // choice indices
    int numChoices;
};

// Gives one function per element of the editor's knobs array, so the six knob rows share this
// template.
template <size_t i>
juce::Slider& knob (TunerEditor& e) { return e.knobs[i]; }

// The values are plain, not normalised: throat is given -0.5, and rig.plain converts the
// parameter's 0..1 value back before each comparison.
const SliderBinding kSliders[] {
    { "retune_speed", knob<0>, 0.7f, 0.25f },
    { "flex_tune", knob<1>, 0.4f, 0.9f },
    { "humanize", knob<2>, 0.35f, 0.6f },
    { "throat", knob<3>, -0.5f, 0.25f },
    { "nat_vibrato", knob<4>, 0.8f, 0.1f },
    { "tracking", knob<5>, 0.9f, 0.35f },
    { "key_stability", [] (TunerEditor& e) -> juce::Slider& { return e.stabilitySlider; }, 0.2f, 0.85f },
};

// Each index lies below numChoices. For example, scale_type sets 12 from outside, the last of its
// 13 choices.
const BoxBinding kBoxes[] {
    { "mode", [] (TunerEditor& e) -> juce::ComboBox& { return e.modeBox; }, 3, 2, 4 },
    { "root_note", [] (TunerEditor& e) -> juce::ComboBox& { return e.rootBox; }, 7, 10, 12 },
    { "scale_type", [] (TunerEditor& e) -> juce::ComboBox& { return e.scaleBox; }, 12, 4, 13 },
    { "voice_range", [] (TunerEditor& e) -> juce::ComboBox& { return e.voiceBox; }, 2, 0, 3 },
    { "engine", [] (TunerEditor& e) -> juce::ComboBox& { return e.engineBox; }, 1, 2, 4 },
};

// The index in the processor's parameter list, which is the number GestureCounter records, so
// gesture lists can be compared with it.
int indexOf (TunerProcessor& p, const char* id)
{
    return p.apvts.getParameter (id)->getParameterIndex();
}
} // namespace

TEST (TunerEditorBindings, SlidersFollowTheirParametersBothWays)
{
    EditorRig rig;
    auto& editor = rig.open();
    for (const auto& b : kSliders)
    {
        SCOPED_TRACE (b.id);
        auto& slider = b.control (editor);
        tunetest::set (rig.processor, b.id, b.fromOutside);
        // The tolerance covers the float parameter read back through the slider's double value.
        EXPECT_NEAR (slider.getValue(), b.fromOutside, 1e-6);
        // The value text is the parameter's own.
        auto* parameter = rig.processor.apvts.getParameter (b.id);
        // The slider's text must be exactly what the parameter itself shows for the same value.
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), parameter->getCurrentValueAsText());

        // A synchronous notification makes the attachment write the parameter before the next line
        // reads it.
        slider.setValue (b.fromControl, juce::sendNotificationSync);
        EXPECT_NEAR (rig.plain (b.id), b.fromControl, 1e-6);
    }
}

TEST (TunerEditorBindings, BoxesListTheChoicesAndFollowTheirParametersBothWays)
{
    EditorRig rig;
    auto& editor = rig.open();
    for (const auto& b : kBoxes)
    {
        SCOPED_TRACE (b.id);
        auto& box = b.control (editor);
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (rig.processor.apvts.getParameter (b.id));
        // ASSERT stops the test here if the counts differ, before choices[i] is read past its end.
        ASSERT_EQ (box.getNumItems(), b.numChoices);
        for (int i = 0; i < box.getNumItems(); ++i)
        {
            // Item ids run from 1 because a ComboBox uses id 0 for no selection.
            EXPECT_EQ (box.getItemId (i), i + 1);
            EXPECT_EQ (box.getItemText (i), choice->choices[i]);
        }

        tunetest::set (rig.processor, b.id, (float) b.fromOutside);
        EXPECT_EQ (box.getSelectedItemIndex(), b.fromOutside);

        box.setSelectedItemIndex (b.fromControl, juce::sendNotificationSync);
        // Exact equality holds because a choice's plain value is a whole index.
        EXPECT_EQ (rig.plain (b.id), (float) b.fromControl);
    }
}

TEST (TunerEditorBindings, HoldShowsTheStoredStateWhenTheEditorOpensAndFollowsBothWays)
{
    EditorRig rig;
    // Hold is set before the editor exists, so the button has to take the stored state when it is
    // built.
    tunetest::set (rig.processor, "key_hold", 1.0f);
    auto& editor = rig.open();
    EXPECT_TRUE (editor.holdButton.getToggleState());

    tunetest::set (rig.processor, "key_hold", 0.0f);
    EXPECT_FALSE (editor.holdButton.getToggleState());

    // Registered after opening, so only the toggle's events are counted.
    GestureCounter gestures (rig.processor);
    editor.holdButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (rig.plain ("key_hold"), 1.0f);
    EXPECT_TRUE (rig.processor.chordAnalyzer.holdKey.load());
    // The toggle must be exactly one gesture, begun and ended on key_hold.
    EXPECT_EQ (gestures.begins, std::vector<int> { indexOf (rig.processor, "key_hold") });
    EXPECT_EQ (gestures.ends, std::vector<int> { indexOf (rig.processor, "key_hold") });

    // And a state loaded with Hold on, reopened.
    rig.close();
    // The state is saved with the editor closed. A second rig, with its own processor, loads it,
    // and a freshly opened editor must show Hold on.
    juce::MemoryBlock state;
    rig.processor.getStateInformation (state);
    EditorRig other;
    other.processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (other.open().holdButton.getToggleState());
}

TEST (TunerEditorBindings, ResetKeyIsOneGestureThatTheProcessorSpringsBack)
{
    EditorRig rig;
    auto& editor = rig.open();
    GestureCounter gestures (rig.processor);
    editor.resetKeyButton.onClick();
    const int reset = indexOf (rig.processor, "key_reset");
    EXPECT_EQ (gestures.begins, std::vector<int> { reset });
    EXPECT_EQ (gestures.ends, std::vector<int> { reset });
    // Right after the click the switch is on. It is not reset inside the click itself.
    EXPECT_EQ (rig.plain ("key_reset"), 1.0f);

    // The processor's asynchronous updater returns the switch to off.
    rig.processor.handleUpdateNowIfNeeded();
    // Only after the processor's pending update runs is the switch back at 0.
    EXPECT_EQ (rig.plain ("key_reset"), 0.0f);
}

TEST (TunerEditorBindings, OpeningChangesNoParameter)
{
    EditorRig rig;
    // With every parameter off its default, an editor that writes defaults while opening would be
    // caught.
    stateblock::moveEveryParameterOffItsDefault (rig.processor);
    rig.processor.apvts.getParameter ("key_reset")->setValueNotifyingHost (0.0f);
    std::map<juce::String, float> before;
    for (auto* p : rig.processor.getParameters())
        before[dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID()] = p->getValue();

    // Registered after the setup writes, so only opening and the first timer tick can add changes.
    GestureCounter changes (rig.processor);
    auto& editor = rig.open();
    // One tick runs too, because timer-driven refreshes could also write parameters.
    editor.timerCallback();

    EXPECT_TRUE (changes.changes.empty());
    for (auto* p : rig.processor.getParameters())
        EXPECT_EQ (p->getValue(), before[dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID()]);
}

TEST (TunerEditorBindings, TooltipsAreDrawnRoundedOverTheEditor)
{
    EditorRig rig;
    auto& editor = rig.open();
    // JUCE's tooltip window calls itself opaque, which would leave the
    // corners of the rounded, translucent tips unpainted.
    EXPECT_FALSE (editor.tooltipWindow.isOpaque());
    EXPECT_EQ (editor.tooltipWindow.getParentComponent(), &editor);
    EXPECT_EQ (editor.keyboard.getTooltip(), "Notes the voice is corrected to.\nIn Custom mode, click or drag to toggle them.");
}

TEST (TunerEditorBindings, TextsBeyondAsciiAreReadAsUtf8)
{
    EditorRig rig;
    // A sample rate gives the status line something to show.
    rig.processor.setRateAndBufferSizeDetails (48000.0, 256);
    rig.processor.audioRunning.store (true); // the status line names the engine
    auto& editor = rig.open();
    editor.timerCallback();

    // U+00B7 lies within 0x80..0xFF, so the byte check below exempts it; U+2014 lies outside that
    // range.
    const juce::juce_wchar middleDot = 0x00B7, emDash = 0x2014;
    EXPECT_TRUE (editor.statusLabel.getText().containsChar (middleDot)) << editor.statusLabel.getText();
    EXPECT_TRUE (editor.versionText.containsChar (middleDot)) << editor.versionText;
    EXPECT_TRUE (editor.engineBox.getTooltip().containsChar (emDash));
    EXPECT_TRUE (editor.stabilitySlider.getTooltip().containsChar (emDash));
    // No byte of a UTF-8 sequence read as a character of its own.
    for (const auto& text : { editor.statusLabel.getText(), editor.versionText, editor.engineBox.getTooltip(),
                              editor.stabilitySlider.getTooltip() })
        for (auto c = text.getCharPointer(); ! c.isEmpty(); ++c)
            EXPECT_FALSE (*c >= 0x80 && *c <= 0xFF && *c != middleDot) << text;
}

TEST (TunerEditorBindings, EveryTipShowsTheLinesItWasWrittenWith)
{
    EditorRig rig;
    auto& editor = rig.open();
    const auto tips = Pictures::allTips (editor);
    // A floor on the count keeps the test from passing on an empty or short collection.
    EXPECT_GE (tips.size(), 20u);
    for (const auto& [where, tip] : tips)
    {
        // The lines the look-and-feel would show must match the lines the tip was written with, so
        // no tip is wrapped or joined differently.
        const auto [shown, written] = Pictures::tipLines (editor.lookAndFeel, tip);
        EXPECT_EQ (shown, written) << where << ": " << tip;
    }
}
