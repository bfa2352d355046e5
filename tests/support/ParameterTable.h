#pragma once

// A product's parameters as hosts see them, checked against a table written
// out in the test: IDs, version hints, names, ranges, defaults, choice
// strings and the texts a host shows. Saved sessions, automation lanes and
// presets refer to all of these, so any change breaks existing projects.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

namespace paramtable
{
enum class Kind
{
    Float,
    Choice,
    Int,
    Bool,
    Other
};

struct Row
{
    const char* id;
    const char* name;
    Kind kind;
    float start, end, step;
    float defaultValue;                 // plain value; the index for choices
    std::vector<const char*> choices;
    const char* defaultText;            // what a host shows at the default
};

inline Kind kindOf (juce::AudioProcessorParameter* p)
{
    if (dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr)
        return Kind::Float;
    if (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr)
        return Kind::Choice;
    if (dynamic_cast<juce::AudioParameterInt*> (p) != nullptr)
        return Kind::Int;
    if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
        return Kind::Bool;
    return Kind::Other;
}

/** The processor's parameters are exactly the rows, in order. Float IDs
    carry version 1, every other kind version 0. */
inline void expectParametersAre (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& tree,
                                 const std::vector<Row>& table)
{
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), (int) table.size());

    for (int i = 0; i < params.size(); ++i)
    {
        const Row& row = table[(size_t) i];
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        ASSERT_EQ (kindOf (p), row.kind);

        EXPECT_EQ (p->getParameterIndex(), i);
        EXPECT_EQ (p->paramID, juce::String (row.id));
        EXPECT_EQ (p->getVersionHint(), row.kind == Kind::Float ? 1 : 0);
        EXPECT_EQ (p->getName (100), juce::String (row.name));
        EXPECT_EQ (p->getLabel(), juce::String());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.step);
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);

        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (tree.getRawParameterValue (row.id)->load(), row.defaultValue);
        EXPECT_EQ (p->getCurrentValueAsText(), juce::String (row.defaultText));

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
        {
            ASSERT_EQ (choice->choices.size(), (int) row.choices.size());
            for (int c = 0; c < choice->choices.size(); ++c)
            {
                EXPECT_EQ (choice->choices[c], juce::String (row.choices[(size_t) c]));
                // What an automation lane shows for each index.
                EXPECT_EQ (p->getText (choice->convertTo0to1 ((float) c), 100), juce::String (row.choices[(size_t) c]));
            }
        }
    }
}
} // namespace paramtable

namespace paramtable
{
/** Every parameter reads back the texts it shows: for every value on its
    grid (every value of a choice, int or switch), the text of the value,
    typed back, gives a value on the grid with the same text; where the text
    tells the value apart from both neighbours on the grid, it gives that very
    value. So whatever a box or a host shows can be typed in again. */
inline void expectEveryTextReadsBack (juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (p->paramID);
        const auto& range = p->getNormalisableRange();
        const int steps = (int) std::lround ((range.end - range.start) / range.interval);
        ASSERT_GT (steps, 0);
        ASSERT_LE (steps, 5000) << "a grid this fine needs a sparser walk";

        const auto valueAt = [&] (int k) { return range.snapToLegalValue (range.start + (float) k * range.interval); };
        const auto textOf = [&] (float plain) { return p->getText (p->convertTo0to1 (plain), 0); };

        for (int k = 0; k <= steps; ++k)
        {
            const float value = valueAt (k);
            const auto text = textOf (value);
            const float typed = p->convertFrom0to1 (p->getValueForText (text));

            EXPECT_EQ (textOf (typed), text) << "value " << value;
            EXPECT_EQ (typed, range.snapToLegalValue (typed)) << "\"" << text << "\" lands between steps";
            const bool distinct = (k == 0 || textOf (valueAt (k - 1)) != text)
                                  && (k == steps || textOf (valueAt (k + 1)) != text);
            if (distinct)
            {
                EXPECT_EQ (typed, value) << "\"" << text << "\"";
            }
        }
    }
}
} // namespace paramtable
