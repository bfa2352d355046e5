// Values typed into the editor's value boxes, as a user types them: a number
// is read in the unit its box shows, with or without the unit, and text that
// is not a value leaves the parameter (and the box) as it was. The rules
// themselves are checked over every parameter in the parameter-table tests;
// this checks the road from the box to the parameter.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "EditorRig.h"
#include "ValueBoxTyping.h"

using editortest::EditorRig;
using editortest::plainValue;
using editortest::setPlain;

namespace
{
using Editor = HarmonyEngineEditor;
constexpr float kKept = NAN; // the parameter keeps its starting value

struct Typed
{
    const char* id;
    std::function<juce::Slider& (Editor&)> box;
    float start;      // plain value before typing
    const char* text; // what the user types
    float expected;   // plain value after; kKept: unchanged
};

std::function<juce::Slider& (Editor&)> knob (int i)
{
    return [i] (Editor& e) -> juce::Slider& { return e.knobs[(size_t) i]; };
}

std::function<juce::Slider& (Editor&)> level (int row)
{
    return [row] (Editor& e) -> juce::Slider& { return e.voices[(size_t) row].level; };
}

const auto stability = [] (Editor& e) -> juce::Slider& { return e.stabilitySlider; };
} // namespace

TEST (HarmonyEditorTypedValues, BoxesReadWhatTheyShow)
{
    const Typed cases[] = {
        // The unit may be left out: the number is read in the unit shown.
        { "mix", knob (0), 0.5f, "35 %", 0.35f },
        { "mix", knob (0), 0.5f, "35", 0.35f },
        { "mix", knob (0), 0.5f, " 35% ", 0.35f },
        { "mix", knob (0), 0.5f, "12.3", 0.123f },
        { "mix", knob (0), 0.5f, "150 %", 1.0f }, // beyond the range: its end
        { "voice1_level", level (0), 0.8f, "35", 0.35f },
        { "voice4_level", level (3), 0.8f, "0", 0.0f },
        { "lead_gain", knob (1), 0.0f, "-6", -6.0f },
        { "lead_gain", knob (1), 0.0f, "-6.5 dB", -6.5f },
        { "lead_gain", knob (1), 0.0f, "-inf", -24.0f },
        { "lead_gain", knob (1), 0.0f, "-inf dB", -24.0f },
        { "glide", knob (2), 0.06f, "120", 0.12f },
        { "glide", knob (2), 0.06f, "120 ms", 0.12f },
        { "pitch_thresh", knob (3), 0.55f, "35", 0.35f },
        { "pitch_thresh", knob (3), 0.55f, "0.35", 0.3f }, // 0.35 %: below the range, its start
        { "throat", knob (4), 0.0f, "3", 0.5f },
        { "throat", knob (4), 0.0f, "-6.0 st", -1.0f },
        { "detune", knob (5), 0.0f, "40", 0.4f },
        { "humanize", knob (6), 0.0f, "40 %", 0.4f },
        { "harmony_width", knob (7), 1.0f, "150", 1.5f },
        { "harmony_reverb", knob (8), 0.0f, "25", 0.25f },
        { "reverb_size", knob (9), 0.5f, "70", 0.7f },
        { "key_stability", stability, 0.6f, "35", 0.35f },

        // Text that is not a value keeps the value.
        { "mix", knob (0), 0.5f, "abc", kKept },
        { "mix", knob (0), 0.5f, "", kKept },
        { "mix", knob (0), 0.5f, "0x10", kKept },
        { "mix", knob (0), 0.5f, "0,5", kKept },
        { "mix", knob (0), 0.5f, "35 dB", kKept },
        { "mix", knob (0), 0.5f, "nan", kKept },
        { "lead_gain", knob (1), -3.0f, "inf", kKept },
        { "glide", knob (2), 0.06f, "fast", kKept },
        { "throat", knob (4), 0.25f, "3 ms", kKept },
        { "voice2_level", level (1), 0.8f, "--", kKept },
    };

    EditorRig rig;
    auto& tree = rig.processor.apvts;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.id << " typed \"" << c.text << "\"");
        setPlain (tree, c.id, c.start);
        auto& slider = c.box (*rig.editor);
        const auto textBefore = valuebox::shown (slider);

        ASSERT_TRUE (valuebox::type (slider, c.text));

        const float expected = std::isnan (c.expected) ? c.start : c.expected;
        EXPECT_NEAR (plainValue (tree, c.id), expected, 1.0e-6f);
        EXPECT_EQ (valuebox::shown (slider), tree.getParameter (c.id)->getCurrentValueAsText())
            << "the box shows the parameter's own text afterwards";
        if (std::isnan (c.expected))
        {
            EXPECT_EQ (valuebox::shown (slider), textBefore);
        }
    }
}
