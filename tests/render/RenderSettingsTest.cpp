// The render tool's --set values are checked against the processor's own
// parameters: a plain value within the range, a choice by number or name;
// anything else stops the tool with a line naming the parameter and what it
// takes, and sets nothing. Its --help list comes from the same parameters.
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "RenderSettings.h"

namespace
{
// Reads the parameter's normalised value and maps it back through its own range, so expectations
// are written in plain units such as -6 dB or choice index 2.
float plain (HarmonyEngineProcessor& p, const char* id)
{
    auto* parameter = p.apvts.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}
} // namespace

TEST (RenderSettings, ValuesAreSetOrRefusedWithWhatTheParameterTakes)
{
    struct Good
    {
        const char *id, *value;
        float plain;
    };
    // Choices are accepted by name in any letter case or by index, and are stored as that index:
    // "Live (PSOLA)" and "live (psola)" both give 2, and "F#" for root_note gives 6.
    const Good good[] = {
        { "mix", "0.35", 0.35f },        { "lead_gain", "-6", -6.0f },         { "engine", "Live (PSOLA)", 2.0f },
        { "engine", "live (psola)", 2.0f }, { "engine", "1", 1.0f },          { "autotune_on", "On", 1.0f },
        { "autotune_on", "0", 0.0f },    { "custom_notes", "1365", 1365.0f }, { "root_note", "F#", 6.0f },
        { "glide", "0.25", 0.25f },      { "harmony_width", "2", 2.0f },       { "pitch_thresh", "0.95", 0.95f },
    };
    for (const auto& g : good)
    {
        // A fresh processor for each case keeps one case's setting from carrying into the next.
        HarmonyEngineProcessor p;
        // An empty string back from apply means the setting was accepted.
        EXPECT_EQ (RenderSettings::apply (p, { { g.id, g.value } }), juce::String()) << g.id << "=" << g.value;
        EXPECT_NEAR (plain (p, g.id), g.plain, 1.0e-6f) << g.id << "=" << g.value;
    }

    // Each expected refusal is "--set id=value: " followed by one of these descriptions.
    const juce::String mix = "\"mix\" (Mix) takes a number from 0 to 1 (shown as 0 % to 100 %)";
    const juce::String engine = "\"engine\" (Engine) takes one of 0 \"Studio\", 1 \"Signalsmith\", 2 \"Live (PSOLA)\", "
                                "3 \"Auto (Live / Studio)\" (the number or the name)";
    // Out of range, a comma as the decimal mark, an empty value, a fractional or too-large choice
    // index, and an unknown id are all refused.
    const std::pair<RenderSettings::Setting, juce::String> bad[] = {
        { { "mix", "abc" }, "--set mix=abc: " + mix },
        { { "mix", "5" }, "--set mix=5: " + mix },
        { { "mix", "-0.01" }, "--set mix=-0.01: " + mix },
        { { "mix", "0,5" }, "--set mix=0,5: " + mix },
        { { "mix", "" }, "--set mix=: " + mix },
        { { "engine", "Nonsense" }, "--set engine=Nonsense: " + engine },
        { { "engine", "1.5" }, "--set engine=1.5: " + engine },
        { { "engine", "4" }, "--set engine=4: " + engine },
        { { "custom_notes", "4096" }, "--set custom_notes=4096: \"custom_notes\" (Custom Notes) takes a whole number from 0 to 4095" },
        { { "lead_gain", "13" }, "--set lead_gain=13: \"lead_gain\" (Lead Gain) takes a number from -24 to 12 (shown as -inf dB to 12.0 dB)" },
        { { "retune_speed", "0" }, "--set retune_speed=0: Sonvero has no parameter \"retune_speed\" (--help lists them)" },
    };
    for (const auto& [setting, message] : bad)
    {
        HarmonyEngineProcessor p;
        // A good setting before the bad one is not made either.
        EXPECT_EQ (RenderSettings::apply (p, { { "detune", "0.5" }, setting }), message);
        // detune still reading 0 shows that apply checks every setting before it sets any of them.
        EXPECT_EQ (plain (p, "detune"), 0.0f) << setting.id << "=" << setting.value;
    }
}

TEST (RenderSettings, TheHelpListsEveryParameterWithWhatItTakes)
{
    HarmonyEngineProcessor p;
    juce::StringArray lines;
    lines.addLines (RenderSettings::describe (p));
    lines.removeEmptyStrings();
    // Once blank lines are dropped, describe yields exactly one line per parameter id.
    ASSERT_EQ (lines.size(), (int) HarmonyEngineProcessor::kParameterIds.size());
    for (const auto* id : HarmonyEngineProcessor::kParameterIds)
    {
        int found = 0;
        for (const auto& line : lines)
            found += line.startsWith ("  " + juce::String (id) + " ") ? 1 : 0;
        EXPECT_EQ (found, 1) << id;
    }
    // Each line pads the id and the name to fixed columns, then says what the parameter takes and
    // its default.
    EXPECT_TRUE (lines.contains ("  engine           Engine         one of 0 \"Studio\", 1 \"Signalsmith\", 2 \"Live (PSOLA)\", "
                                 "3 \"Auto (Live / Studio)\"; default 3"));
    EXPECT_TRUE (lines.contains ("  glide            Glide          a number from 0 to 0.25 (shown as 0 ms to 250 ms); default 0.06"));
    EXPECT_TRUE (lines.contains ("  custom_notes     Custom Notes   a whole number from 0 to 4095; default 4095"));
}
