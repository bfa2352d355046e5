#include "ParameterKit.h"

#include <algorithm>
#include <cmath>

#include "Rounding.h"

namespace ParameterKit
{
std::unique_ptr<juce::AudioParameterFloat> floatParameter (const char* id, const char* name,
                                                           float start, float end, float step, float defaultValue,
                                                           const juce::AudioParameterFloatAttributes& attributes)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                        juce::NormalisableRange<float> (start, end, step),
                                                        defaultValue, attributes);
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

// The texts read the same whatever rounding mode the host left on the thread
// that asks for them: products, rounding and decimals go through helpers that
// give the default mode's result in every mode.
juce::String percentText (float value, int)
{
    return juce::String (rounding::halfEven (rounding::product (value, 100.0f))) + " %";
}

juce::String semitoneText (float value, int)
{
    return juce::String (rounding::withOneDecimal (rounding::product (6.0f, value))) + " st";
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
