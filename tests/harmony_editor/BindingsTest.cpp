// Every control of the harmony editor against the parameter it is bound to,
// both ways: moving the control sets the parameter, setting the parameter
// (as automation or a preset does) moves the control. Combo boxes list
// exactly their parameters' choices.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "EditorRig.h"

using namespace HarmonyColours;
using editortest::EditorRig;
using editortest::plainValue;
using editortest::setPlain;

namespace
{
using Editor = HarmonyEngineEditor;

// One row of the binding table: the parameter id, how to reach its control in a given editor, its
// caption label, and the caption text and justification that label must have. The members are
// functions of the editor, so one table serves the separate editor each test opens.
struct Binding
{
    const char* id;
    std::function<juce::Component& (Editor&)> control;
    std::function<juce::Label* (Editor&)> caption; // null: the control has no caption label
    const char* captionText;
    juce::Justification justification;
};

// Caption getter for controls without a label; `CaptionsAndValueBoxes` skips every row that uses
// it because it returns null.
const auto none = [] (Editor&) -> juce::Label* { return nullptr; };
const auto centred = juce::Justification (juce::Justification::centred);
const auto left = juce::Justification (juce::Justification::centredLeft);

// The same index picks the knob and its caption. For example, `knob (3, "pitch_thresh", "SENS")`
// checks `knobs[3]` against `pitch_thresh` and expects `knobCaptions[3]` to read `SENS`, centred.
Binding knob (int i, const char* id, const char* caption)
{
    return { id, [i] (Editor& e) -> juce::Component& { return e.knobs[(size_t) i]; },
             [i] (Editor& e) { return &e.knobCaptions[(size_t) i]; }, caption, centred };
}

// `Member` is a pointer to a `VoiceRow` member. For example, `&Row::level` with row 2 reaches
// `voices[2].level`. Voice rows carry no caption labels, so the caption is `none` with empty text.
template <typename Member>
Binding voice (int row, const char* id, Member member)
{
    return { id, [row, member] (Editor& e) -> juce::Component& { return e.voices[(size_t) row].*member; }, none, "", centred };
}

// Built once on first call and shared by all tests. The lambdas capture only indices and member
// pointers, never an editor, so each test passes in its own.
const std::vector<Binding>& bindings()
{
    using Row = Editor::VoiceRow;
    // Every parameter except `custom_notes` and `key_reset` must appear here exactly once, as the
    // first test checks. The second test walks the rows in this order.
    static const std::vector<Binding> table {
        voice (0, "voice1_interval", &Row::interval), voice (0, "voice1_level", &Row::level), voice (0, "voice1_pan", &Row::pan),
        voice (1, "voice2_interval", &Row::interval), voice (1, "voice2_level", &Row::level), voice (1, "voice2_pan", &Row::pan),
        voice (2, "voice3_interval", &Row::interval), voice (2, "voice3_level", &Row::level), voice (2, "voice3_pan", &Row::pan),
        voice (3, "voice4_interval", &Row::interval), voice (3, "voice4_level", &Row::level), voice (3, "voice4_pan", &Row::pan),
        knob (0, "mix", "MIX"), knob (1, "lead_gain", "LEAD"), knob (2, "glide", "GLIDE"), knob (3, "pitch_thresh", "SENS"),
        knob (4, "throat", "THROAT"), knob (5, "detune", "DETUNE"), knob (6, "humanize", "HUMANIZE"),
        knob (7, "harmony_width", "WIDTH"), knob (8, "harmony_reverb", "REVERB"), knob (9, "reverb_size", "SIZE"),
        { "mode", [] (Editor& e) -> juce::Component& { return e.modeBox; }, [] (Editor& e) { return &e.modeCaption; }, "MODE", left },
        { "root_note", [] (Editor& e) -> juce::Component& { return e.rootBox; }, [] (Editor& e) { return &e.rootCaption; },
          "FALLBACK", left }, // in MIDI Scale, the default mode, the root is the fallback key
        { "scale_type", [] (Editor& e) -> juce::Component& { return e.scaleBox; }, [] (Editor& e) { return &e.scaleCaption; },
          "SCALE", left },
        { "key_source", [] (Editor& e) -> juce::Component& { return e.keySourceBox; },
          [] (Editor& e) { return &e.keySourceCaption; }, "KEY FROM", left },
        { "voice_range", [] (Editor& e) -> juce::Component& { return e.voiceBox; }, [] (Editor& e) { return &e.voiceCaption; },
          "VOICE", left },
        { "engine", [] (Editor& e) -> juce::Component& { return e.engineBox; }, [] (Editor& e) { return &e.engineCaption; },
          "ENGINE", left },
        { "key_stability", [] (Editor& e) -> juce::Component& { return e.stabilitySlider; },
          [] (Editor& e) { return &e.stabilityCaption; }, "KEY STABILITY", left },
        { "key_hold", [] (Editor& e) -> juce::Component& { return e.holdButton; }, none, "", centred },
        { "autotune_on", [] (Editor& e) -> juce::Component& { return e.autotuneButton; }, none, "", centred },
        { "freeze_pitch", [] (Editor& e) -> juce::Component& { return e.freezeButton; }, none, "", centred },
    };
    return table;
}

// A plain value of the parameter away from `avoid`, on its grid.
float otherValue (juce::RangedAudioParameter& p, float avoid, float fraction)
{
    const auto& range = p.getNormalisableRange();
    // The fraction goes through the range's own mapping, then is snapped to its step. For example,
    // on a 0..3 range with step 1, fraction 0.3 gives 0.9, which snaps to 1.
    auto value = range.snapToLegalValue (range.convertFrom0to1 (fraction));
    // If the snapped value lands on `avoid`, the mirrored fraction is tried instead. On the same
    // 0..3 range, 0.7 gives 2.1, which snaps to 2.
    if (std::abs (value - avoid) < 1.0e-6f)
        value = range.snapToLegalValue (range.convertFrom0to1 (1.0f - fraction));
    return value;
}
} // namespace

// `insert` returns false in `.second` for an id already in the set, which flags a table row listed
// twice.
TEST (HarmonyEditorBindings, EveryParameterButTheCustomMaskAndTheResetHasOneControl)
{
    std::set<juce::String> bound;
    for (const auto& b : bindings())
        EXPECT_TRUE (bound.insert (b.id).second) << b.id << " bound twice";

    HarmonyEngineProcessor processor;
    // Each id the processor declares must be bound once, except the two named below, which must be
    // bound zero times.
    for (const auto* id : HarmonyEngineProcessor::kParameterIds)
    {
        const juce::String name (id);
        // "custom_notes" has no control in this editor (its scale comes from
        // presets and automation); "key_reset" is the "Reset Key" button.
        EXPECT_EQ (bound.count (name), name == "custom_notes" || name == "key_reset" ? 0u : 1u) << name;
    }
}

TEST (HarmonyEditorBindings, ControlsMoveTheirParametersAndFollowThem)
{
    EditorRig rig;
    auto& tree = rig.processor.apvts;
    auto& editor = *rig.editor;

    for (const auto& b : bindings())
    {
        SCOPED_TRACE (b.id);
        // Dereferenced unchecked: every table id must exist in the tree.
        auto& parameter = *tree.getParameter (b.id);
        auto& control = b.control (editor);

        // Dispatches on the control's dynamic type: slider, combo box or toggle. Any other type
        // fails the row.
        if (auto* slider = dynamic_cast<juce::Slider*> (&control))
        {
            const float start = plainValue (tree, b.id);
            // At opening the slider must show the parameter's default, which is still in place
            // because each earlier row resets its parameter.
            EXPECT_NEAR (slider->getValue(), start, 1.0e-6) << "shows the value at opening";

            const float moved = otherValue (parameter, start, 0.3f);
            // A synchronous notification makes the attachment write the parameter before the next
            // check reads it.
            slider->setValue (moved, juce::sendNotificationSync);
            // The tolerance scales with the range. For example, a 0..100 range allows an error of
            // 0.01.
            EXPECT_NEAR (plainValue (tree, b.id), moved, 1.0e-4f * parameter.getNormalisableRange().getRange().getLength());

            // Chosen away from `moved`, so the slider has to move for the check to pass.
            const float automated = otherValue (parameter, moved, 0.85f);
            setPlain (tree, b.id, automated);
            EXPECT_NEAR (slider->getValue(), automated, 1.0e-4 * parameter.getNormalisableRange().getRange().getLength());
            // The slider's own text for its value must equal the parameter's text for the current
            // value.
            EXPECT_EQ (slider->getTextFromValue (slider->getValue()), parameter.getCurrentValueAsText()) << "value text";
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*> (&control))
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter);
            ASSERT_NE (choice, nullptr);
            // Items must match the choices one for one, with item id equal to index plus 1.
            ASSERT_EQ (box->getNumItems(), choice->choices.size());
            for (int i = 0; i < box->getNumItems(); ++i)
            {
                EXPECT_EQ (box->getItemText (i), choice->choices[i]);
                EXPECT_EQ (box->getItemId (i), i + 1);
            }
            EXPECT_EQ (box->getSelectedId(), choice->getIndex() + 1) << "shows the value at opening";

            // The choice after the current one, wrapping. For example, with three choices and
            // index 2, `moved` is 0 and the box id set is 1.
            const int moved = (choice->getIndex() + 1) % choice->choices.size();
            box->setSelectedId (moved + 1, juce::sendNotificationSync);
            EXPECT_EQ (choice->getIndex(), moved);

            const int automated = (moved + 1) % choice->choices.size();
            // For a choice parameter the plain value is the choice index, so the index is passed
            // as a float.
            setPlain (tree, b.id, (float) automated);
            EXPECT_EQ (box->getSelectedId(), automated + 1);
        }
        else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&control))
        {
            // Every switch must start off. It is then driven from the control, and from the
            // parameter both ways.
            EXPECT_FALSE (toggle->getToggleState());
            toggle->setToggleState (true, juce::sendNotificationSync);
            EXPECT_EQ (plainValue (tree, b.id), 1.0f);
            setPlain (tree, b.id, 0.0f);
            EXPECT_FALSE (toggle->getToggleState());
            setPlain (tree, b.id, 1.0f);
            EXPECT_TRUE (toggle->getToggleState());
        }
        else
        {
            ADD_FAILURE() << "not a slider, box or switch";
        }

        // Put the parameter back, so that a mode change cannot hide the
        // controls of the rows that follow.
        parameter.setValueNotifyingHost (parameter.getDefaultValue());
    }
}

TEST (HarmonyEditorBindings, CaptionsAndValueBoxes)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    for (const auto& b : bindings())
    {
        SCOPED_TRACE (b.id);
        // Rows whose caption getter returns null have no label to check.
        if (auto* caption = b.caption (editor))
        {
            EXPECT_EQ (caption->getText(), b.captionText);
            EXPECT_EQ (caption->getJustificationType().getFlags(), b.justification.getFlags());
            // Every caption must use the dim colour and a 10-point bold font.
            EXPECT_EQ (caption->findColour (juce::Label::textColourId), kDim);
            EXPECT_FLOAT_EQ (caption->getFont().getHeight(), 10.0f);
            EXPECT_TRUE (caption->getFont().isBold());
        }
    }

    // In every voice row, the pan slider has no text box and is flagged as centred; the level
    // slider has an editable text box on the right.
    for (auto& row : editor.voices)
    {
        EXPECT_EQ (row.pan.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_TRUE ((bool) row.pan.getProperties()["centred"]) << "pan arcs grow from the centre";
        EXPECT_EQ (row.level.getTextBoxPosition(), juce::Slider::TextBoxRight);
        EXPECT_TRUE (row.level.isTextBoxEditable());
    }
    for (auto& knob : editor.knobs)
    {
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (knob.isTextBoxEditable());
        const auto sweep = knob.getRotaryParameters();
        EXPECT_NEAR (sweep.startAngleRadians, 3.7699113f, 1.0e-6f);
        EXPECT_NEAR (sweep.endAngleRadians, 8.796459f, 1.0e-6f);
        EXPECT_TRUE (sweep.stopAtEnd);
    }
}

// A single click of Reset Key must produce exactly one begin/value/end sequence on `key_reset`,
// with no return to 0 inside the click.
TEST (HarmonyEditorBindings, ResetKeyIsOneGestureThatRaisesTheMomentarySwitch)
{
    EditorRig rig;
    auto& parameter = *rig.processor.apvts.getParameter ("key_reset");

    // Logs each listener callback as text, in arrival order, so the order can be compared as one
    // string.
    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        juce::StringArray events;
        void parameterValueChanged (int, float value) override { events.add ("value " + juce::String (value)); }
        void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }
    } recorder;
    parameter.addListener (&recorder);

    rig.editor->resetKeyButton.onClick();
    // Removed before teardown, because `recorder` is destroyed before `rig` and must not hear
    // anything the rig does while closing.
    parameter.removeListener (&recorder);

    // `juce::String (1.0f)` gives "1", hence "value 1".
    EXPECT_EQ (recorder.events.joinIntoString (", "), "begin, value 1, end");
}
