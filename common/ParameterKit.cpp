#include "ParameterKit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "NumberText.h"
#include "Rounding.h"

namespace ParameterKit
{
namespace
{
constexpr float kLeadGainMute = -24.0f; // "lead_gain" at its bottom mutes the lead
constexpr float kRetuneBase = 400.0f;   // retune time constant 400^v ms
} // namespace

//==============================================================================
// Value to text. The texts read the same whatever rounding mode the host
// left on the thread that asks for them: products, rounding and decimals go
// through helpers that give the default mode's result in every mode.

juce::String percentText (float value, int)
{
    return juce::String (rounding::halfEven (rounding::product (value, 100.0f))) + " %";
}

juce::String panText (float value, int)
{
    const int n = rounding::halfEven (rounding::product (rounding::difference (value, 0.5f), 200.0f));
    if (n == 0)
        return "C";
    return n < 0 ? "L" + juce::String (-n) : "R" + juce::String (n);
}

juce::String decibelText (float value, int)
{
    if (value <= kLeadGainMute)
        return "-inf dB";
    return juce::String (rounding::withOneDecimal (value)) + " dB";
}

juce::String semitoneText (float value, int)
{
    return juce::String (rounding::withOneDecimal (rounding::product (6.0f, value))) + " st";
}

juce::String millisecondText (float value, int)
{
    return juce::String (rounding::halfEven (rounding::product (value, 1000.0f))) + " ms";
}

juce::String retuneTimeText (float value, int)
{
    // pow has no exact rewrite: it and the one-decimal text run in the
    // default mode.
    const rounding::ScopedDefaultMode defaultRounding;
    const float ms = std::pow (kRetuneBase, value) * 0.001f * 1000.0f;
    if (ms < 10.0f)
        return juce::String (ms, 1) + " ms";
    return juce::String (rounding::halfEven (ms)) + " ms";
}

//==============================================================================
// Typed text to value.
namespace
{
/** The number of a typed text that holds one number literal, optionally
    followed by the unit (spaces around either allowed, the unit in any
    case); nothing for anything else. */
std::optional<double> numberIn (const juce::String& typed, const char* unit)
{
    const auto text = typed.trim().toStdString();
    const auto length = NumberText::literalLength (text);
    if (length == 0)
        return std::nullopt;
    const auto after = juce::String (text.substr (length)).trimStart();
    if (after.isNotEmpty() && ! after.equalsIgnoreCase (unit))
        return std::nullopt;
    return NumberText::parse (std::string_view (text).substr (0, length));
}

std::optional<float> scaled (std::optional<double> number, double unitsPerValue)
{
    if (! number.has_value())
        return std::nullopt;
    return (float) (*number / unitsPerValue);
}

std::optional<float> percentValue (const juce::String& text) { return scaled (numberIn (text, "%"), 100.0); }
std::optional<float> semitoneValue (const juce::String& text) { return scaled (numberIn (text, "st"), 6.0); }
std::optional<float> millisecondValue (const juce::String& text) { return scaled (numberIn (text, "ms"), 1000.0); }

std::optional<float> panValue (const juce::String& typed)
{
    const auto text = typed.trim();
    if (text.equalsIgnoreCase ("C"))
        return 0.5f;

    const auto side = juce::CharacterFunctions::toUpperCase (text[0]);
    if (side == 'L' || side == 'R')
    {
        // "L30": the digits of the distance from the centre, unsigned.
        const auto distance = text.substring (1).trimStart();
        if (distance.startsWithChar ('+') || distance.startsWithChar ('-'))
            return std::nullopt;
        const auto number = NumberText::parse (distance.toStdString());
        if (! number.has_value())
            return std::nullopt;
        return (float) (0.5 + (side == 'L' ? -*number : *number) / 200.0);
    }

    const auto number = NumberText::parse (text.toStdString()); // "-30" is L30
    if (! number.has_value())
        return std::nullopt;
    return (float) (0.5 + *number / 200.0);
}

std::optional<float> decibelValue (const juce::String& typed)
{
    auto text = typed.trim();
    if (text.endsWithIgnoreCase ("dB"))
        text = text.dropLastCharacters (2).trimEnd();
    if (text.equalsIgnoreCase ("-inf"))
        return -std::numeric_limits<float>::infinity();
    return scaled (numberIn (typed, "dB"), 1.0);
}

std::optional<float> retuneTimeValue (const juce::String& text)
{
    const auto ms = numberIn (text, "ms");
    if (! ms.has_value())
        return std::nullopt;
    if (*ms <= 0.0)
        return -std::numeric_limits<float>::infinity();
    const rounding::ScopedDefaultMode defaultRounding;
    return (float) (std::log (*ms) / std::log ((double) kRetuneBase));
}
} // namespace

const TextRule percentRule { percentText, percentValue };
const TextRule panRule { panText, panValue };
const TextRule decibelRule { decibelText, decibelValue };
const TextRule semitoneRule { semitoneText, semitoneValue };
const TextRule millisecondRule { millisecondText, millisecondValue };
const TextRule retuneTimeRule { retuneTimeText, retuneTimeValue };

//==============================================================================
FloatParameter::FloatParameter (const char* id, const char* name, juce::NormalisableRange<float> range,
                                float defaultValue, const TextRule& textRule)
    : juce::AudioParameterFloat (juce::ParameterID { id, 1 }, name, range, defaultValue,
                                 juce::AudioParameterFloatAttributes().withStringFromValueFunction (textRule.toText)),
      rule (textRule)
{
}

namespace
{
/** Whether a shown text is the typed one, give or take spaces, letter case
    and a unit left out: "35" is shown as "35 %", "10" is not shown as
    "10.0 ms". */
bool showsAsTyped (const juce::String& shown, const juce::String& typed)
{
    const auto squeeze = [] (const juce::String& s) { return s.removeCharacters (" ").toLowerCase(); };
    const auto full = squeeze (shown);
    const auto part = squeeze (typed);
    return full.startsWith (part) && ! full.substring (part.length()).containsAnyOf ("0123456789.");
}
} // namespace

float FloatParameter::getValueForText (const juce::String& text) const
{
    const auto typed = rule.fromText (text);
    if (! typed.has_value())
        return convertTo0to1 (get());

    const float nearest = range.snapToLegalValue (std::clamp (*typed, range.start, range.end));
    if (showsAsTyped (rule.toText (nearest, 0), text))
        return convertTo0to1 (nearest);

    // Two texts can name nearly the same number: "10 ms" (10.04 ms) and
    // "10.0 ms" (9.98 ms, nearer to 10); "-0.0 st" (just below zero) and
    // "0.0 st". The step nearest the number then shows the other text, and
    // a neighbour shows the typed one: take it, so that what a box shows
    // always reads back as itself.
    const float below = range.snapToLegalValue (nearest - range.interval);
    const float above = range.snapToLegalValue (nearest + range.interval);
    const bool belowFirst = std::abs (*typed - below) <= std::abs (*typed - above);
    for (const float neighbour : { belowFirst ? below : above, belowFirst ? above : below })
        if (neighbour != nearest && showsAsTyped (rule.toText (neighbour, 0), text))
            return convertTo0to1 (neighbour);
    return convertTo0to1 (nearest);
}

std::unique_ptr<juce::AudioParameterFloat> floatParameter (const char* id, const char* name,
                                                           float start, float end, float step, float defaultValue,
                                                           const TextRule& rule)
{
    return std::make_unique<FloatParameter> (id, name, juce::NormalisableRange<float> (start, end, step),
                                             defaultValue, rule);
}

std::unique_ptr<juce::AudioParameterChoice> choiceParameter (const char* id, const char* name,
                                                             const juce::StringArray& choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 0 }, name, choices, defaultIndex);
}

std::unique_ptr<juce::AudioParameterBool> boolParameter (const char* id, const char* name)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 0 }, name, false);
}

const juce::StringArray& noteNames()
{
    static const juce::StringArray names { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names;
}

const juce::StringArray& modeChoices()
{
    static const juce::StringArray choices { "MIDI Scale", "Scale Preset", "Custom", "Chromatic" };
    return choices;
}

const juce::StringArray& voiceRangeChoices()
{
    static const juce::StringArray choices { "Low", "Mid", "High" };
    return choices;
}

float lowestHzOfVoiceRange (int range) noexcept
{
    return range == 0 ? 55.0f : range == 2 ? 150.0f : 80.0f;
}

int truncatedToInt (float value) noexcept
{
    return (int) std::clamp (value, -1.0e9f, 1.0e9f);
}

const juce::StringArray& engineChoices()
{
    static const juce::StringArray choices { "Studio", "Signalsmith", "Live (PSOLA)", "Auto (Live / Studio)" };
    return choices;
}
} // namespace ParameterKit
