// Values typed into the tune editor's value boxes, as a user types them: a
// number is read in the unit its box shows, with or without the unit ("20" in
// RETUNE is 20 ms), and text that is not a value leaves the parameter (and
// the box) as it was. The rules themselves are checked over every parameter
// in the parameter-table tests; this checks the road from the box.
#include <gtest/gtest.h>

#include <cmath>

#include "EditorRig.h"
#include "ValueBoxTyping.h"

namespace
{
constexpr float kKept = NAN; // the parameter keeps its starting value

struct Typed
{
    const char* id;
    juce::Slider& (*box) (TunerEditor&);
    float start;      // plain value before typing
    const char* text; // what the user types
    float expected;   // plain value after; kKept: unchanged
};

template <size_t i>
juce::Slider& knob (TunerEditor& e) { return e.knobs[i]; }

juce::Slider& stability (TunerEditor& e) { return e.stabilitySlider; }
} // namespace

TEST (TunerEditorTypedValues, BoxesReadWhatTheyShow)
{
    const Typed cases[] = {
        { "retune_speed", knob<0>, 0.15f, "20", 0.5f },       // 400^0.5 ms
        { "retune_speed", knob<0>, 0.15f, "20 ms", 0.5f },
        { "retune_speed", knob<0>, 0.15f, "400ms", 1.0f },
        { "retune_speed", knob<0>, 0.15f, "1.0 ms", 0.0f },
        { "retune_speed", knob<0>, 0.15f, "9.7", 0.379f },     // the nearest step that reads 9.7 ms
        { "retune_speed", knob<0>, 0.15f, "0.5", 0.0f },       // below 1 ms: the range's start
        { "retune_speed", knob<0>, 0.15f, "0", 0.0f },
        { "retune_speed", knob<0>, 0.15f, "-20", 0.0f },
        { "flex_tune", knob<1>, 1.0f, "80", 0.8f },
        { "flex_tune", knob<1>, 1.0f, "80 %", 0.8f },
        { "humanize", knob<2>, 0.0f, "12.5", 0.125f },
        { "throat", knob<3>, 0.0f, "-3", -0.5f },
        { "throat", knob<3>, 0.0f, "1.2 st", 0.2f },
        { "nat_vibrato", knob<4>, 0.0f, "60", 0.6f },
        { "tracking", knob<5>, 0.55f, "35", 0.35f },
        { "tracking", knob<5>, 0.55f, "99", 0.95f },           // beyond the range: its end
        { "key_stability", stability, 0.6f, "35", 0.35f },

        { "retune_speed", knob<0>, 0.15f, "abc", kKept },
        { "retune_speed", knob<0>, 0.15f, "20 %", kKept },
        { "flex_tune", knob<1>, 1.0f, "0x10", kKept },
        { "flex_tune", knob<1>, 1.0f, "0,5", kKept },
        { "throat", knob<3>, 0.25f, "", kKept },
        { "tracking", knob<5>, 0.55f, "1e", kKept },
    };

    editortest::EditorRig rig;
    auto& editor = rig.open();
    auto& tree = rig.processor.apvts;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.id << " typed \"" << c.text << "\"");
        auto* parameter = tree.getParameter (c.id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (c.start));
        auto& slider = c.box (editor);
        const auto textBefore = valuebox::shown (slider);

        ASSERT_TRUE (valuebox::type (slider, c.text));

        const float expected = std::isnan (c.expected) ? c.start : c.expected;
        EXPECT_NEAR (rig.plain (c.id), expected, 1.0e-6f);
        EXPECT_EQ (valuebox::shown (slider), parameter->getCurrentValueAsText())
            << "the box shows the parameter's own text afterwards";
        if (std::isnan (c.expected))
        {
            EXPECT_EQ (valuebox::shown (slider), textBefore);
        }
    }
}
