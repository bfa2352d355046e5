// What each text rule reads when a user or a host types a value: numbers in
// the unit shown, with or without it; pans by side; "-inf" as the bottom of a
// dB range; and text that is not a value keeps the parameter where it was.
// (That every text each product shows reads back as its value is checked over
// every parameter in the products' own parameter-table tests.)
#include <gtest/gtest.h>

#include <cmath>

#include "ParameterKit.h"

namespace
{
constexpr float kKept = NAN;

struct Typed
{
    const char* text;
    float expected; // plain value; kKept: the value before typing
};

/** Types each text into a parameter set to `start` and checks the value it
    stands for, and that the parameter itself is not changed by asking. */
void expectReads (juce::AudioParameterFloat& parameter, float start, std::initializer_list<Typed> cases)
{
    juce::RangedAudioParameter& p = parameter;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << p.paramID << " \"" << c.text << "\"");
        p.setValueNotifyingHost (p.convertTo0to1 (start));
        const float normalised = p.getValueForText (c.text);
        ASSERT_TRUE (std::isfinite (normalised));
        const float expected = std::isnan (c.expected) ? start : c.expected;
        EXPECT_NEAR (p.convertFrom0to1 (normalised), expected, 1.0e-6f);
        EXPECT_EQ (parameter.get(), p.convertFrom0to1 (p.convertTo0to1 (start))) << "reading sets nothing";
    }
}

std::unique_ptr<juce::AudioParameterFloat> make (const char* id, float start, float end, float step,
                                                 const ParameterKit::TextRule& rule)
{
    return ParameterKit::floatParameter (id, id, start, end, step, start, rule);
}

// Text that is a value in no rule's unit.
const char* const kNotValues[] = { "", " ", "abc", "0x10", "0,5", "1e", "nan", "inf", "+inf", "1e999",
                                   "--5", "5 5", "5..", "5 kHz", "%", "ms", "five" };
} // namespace

TEST (ParameterKitTypedText, Percent)
{
    auto mix = make ("mix", 0.0f, 1.0f, 0.001f, ParameterKit::percentRule);
    expectReads (*mix, 0.5f, { { "35 %", 0.35f }, { "35", 0.35f }, { "35%", 0.35f }, { "  35  % ", 0.35f },
                               { "12.3", 0.123f }, { "1e1", 0.1f }, { "+35", 0.35f }, { "-5", 0.0f },
                               { "150", 1.0f }, { "0.35", 0.004f }, { "35 dB", kKept }, { "35 %%", kKept },
                               { "% 35", kKept } });
    auto sens = make ("pitch_thresh", 0.3f, 0.95f, 0.01f, ParameterKit::percentRule);
    expectReads (*sens, 0.55f, { { "35", 0.35f }, { "0.35", 0.3f }, { "100 %", 0.95f } });
}

TEST (ParameterKitTypedText, Pan)
{
    auto pan = make ("voice1_pan", 0.0f, 1.0f, 0.01f, ParameterKit::panRule);
    expectReads (*pan, 0.8f, { { "L30", 0.35f }, { "R30", 0.65f }, { "C", 0.5f }, { "c", 0.5f },
                               { "l30", 0.35f }, { "L 30", 0.35f }, { " R100 ", 1.0f }, { "L100", 0.0f },
                               { "L0", 0.5f }, { "R200", 1.0f }, { "-30", 0.35f }, { "30", 0.65f },
                               { "+30", 0.65f }, { "0", 0.5f }, { "L2", 0.49f }, { "R2", 0.51f },
                               { "L-30", kKept }, { "R+30", kKept }, { "L", kKept }, { "C30", kKept },
                               { "LR30", kKept }, { "Left", kKept }, { "30L", kKept } });
}

TEST (ParameterKitTypedText, Decibel)
{
    auto gain = make ("lead_gain", -24.0f, 12.0f, 0.1f, ParameterKit::decibelRule);
    expectReads (*gain, -3.0f, { { "-6", -6.0f }, { "-6 dB", -6.0f }, { "-6dB", -6.0f }, { "-6 db", -6.0f },
                                 { "6", 6.0f }, { "-inf", -24.0f }, { "-inf dB", -24.0f }, { "-INF", -24.0f },
                                 { "-30", -24.0f }, { "40", 12.0f }, { "-0", 0.0f }, { "-0.0 dB", 0.0f },
                                 { "-23.9 dB", -23.9f }, { "inf", kKept }, { "-inf st", kKept },
                                 { "dB", kKept }, { "-6 dB dB", kKept } });
}

TEST (ParameterKitTypedText, SemitonesAndMilliseconds)
{
    auto throat = make ("throat", -1.0f, 1.0f, 0.001f, ParameterKit::semitoneRule);
    expectReads (*throat, 0.25f, { { "3", 0.5f }, { "3.0 st", 0.5f }, { "-6 st", -1.0f }, { "0.6", 0.1f },
                                   { "9", 1.0f }, { "3 ms", kKept } });
    // "-0.0 st" is what values just below zero show: it reads as one of them.
    expectReads (*throat, 0.25f, { { "-0.0 st", -0.001f } });

    auto glide = make ("glide", 0.0f, 0.25f, 0.001f, ParameterKit::millisecondRule);
    expectReads (*glide, 0.06f, { { "120", 0.12f }, { "120 ms", 0.12f }, { "120MS", 0.12f }, { "0.4", 0.0f },
                                  { "0.6", 0.001f }, { "1000", 0.25f }, { "120 s", kKept } });

    auto retune = make ("retune_speed", 0.0f, 1.0f, 0.001f, ParameterKit::retuneTimeRule);
    expectReads (*retune, 0.15f, { { "20", 0.5f }, { "20 ms", 0.5f }, { "1.0 ms", 0.0f }, { "400", 1.0f },
                                   { "9.7", 0.379f }, { "0.5", 0.0f }, { "0", 0.0f }, { "-20", 0.0f },
                                   { "1e6", 1.0f }, { "2.5 ms", 0.153f } });
    // "10 ms" and "10.0 ms" are both shown: each reads back as itself.
    expectReads (*retune, 0.15f, { { "10 ms", 0.385f }, { "10.0 ms", 0.384f } });
}

TEST (ParameterKitTypedText, TextThatIsNoValueKeepsTheValueInEveryRule)
{
    using ParameterKit::TextRule;
    const TextRule* rules[] = { &ParameterKit::percentRule, &ParameterKit::panRule, &ParameterKit::decibelRule,
                                &ParameterKit::semitoneRule, &ParameterKit::millisecondRule,
                                &ParameterKit::retuneTimeRule };
    for (const auto* rule : rules)
    {
        auto p = make ("p", -1.0f, 1.0f, 0.001f, *rule);
        for (const char* text : kNotValues)
            expectReads (*p, 0.123f, { { text, kKept } });
    }
}
