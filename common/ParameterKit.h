#pragma once

#include <memory>
#include <optional>

#include <juce_audio_processors/juce_audio_processors.h>

/** Building blocks of both products' parameter tables: the parameter kinds
    with the version hints hosts key automation on, the text rules of the
    float parameters (value to text and typed text back to value), and the
    choice lists of the parameters both products offer with the same choices.

    Message thread (parameter layouts are built in the processors'
    constructors); the text functions may be called from any thread. */
namespace ParameterKit
{
/** A float parameter's text in both directions: what a value box or a host
    shows for a value, and the value a typed text stands for.

    Typed text is read in the unit the rule shows, with or without the unit
    itself ("35" and "35 %" in a percent box are both 35 %), as one whole
    number literal (NumberText): text that is not a value gives nothing, and
    the parameter then keeps its value. A value beyond the range is not an
    error: the parameter limits it. */
struct TextRule
{
    /** The text of a plain value; the host's length limit is ignored. */
    juce::String (*toText) (float value, int maximumStringLength);

    /** The plain value a typed text stands for (possibly outside the
        parameter's range; minus infinity for "the bottom of the range"), or
        nothing when the text is not a value. Never NaN. */
    std::optional<float> (*fromText) (const juce::String& text);
};

/** v x 100 rounded (halves to even), then " %": 0.55 gives "55 %". Reads
    "35", "35 %", "35%". */
extern const TextRule percentRule;

/** Stereo position 0..1: n = (v - 0.5) x 200 rounded; "C" for 0, else "L"
    or "R" and the digits of |n| (0.35 gives "L30"). Reads "C", "L30",
    "R30" and signed numbers ("-30" is L30, "30" is R30). */
extern const TextRule panRule;

/** "-inf dB" at or below -24 (the bottom of "lead_gain", which mutes the
    lead), else one decimal and " dB": -6 gives "-6.0 dB". Reads "-6",
    "-6 dB", and "-inf" (with or without " dB") as the range's bottom. */
extern const TextRule decibelRule;

/** The formant shift of "throat": v x 6 semitones with one decimal, then
    " st": 0.5 gives "3.0 st". Reads "3", "3 st". */
extern const TextRule semitoneRule;

/** Seconds shown as v x 1000 rounded, then " ms": 0.06 gives "60 ms".
    Reads "60", "60 ms". */
extern const TextRule millisecondRule;

/** The retune time constant 400^v ms: one decimal below 10 ms, else
    rounded (halves to even); 0 gives "1.0 ms", 0.5 gives "20 ms". Reads a
    time in ms ("20", "20 ms"); times of 0 or below are the range's bottom. */
extern const TextRule retuneTimeRule;

// The text directions alone, for the tests of the texts hosts show.
juce::String percentText (float value, int maximumStringLength);
juce::String panText (float value, int maximumStringLength);
juce::String decibelText (float value, int maximumStringLength);
juce::String semitoneText (float value, int maximumStringLength);
juce::String millisecondText (float value, int maximumStringLength);
juce::String retuneTimeText (float value, int maximumStringLength);

/** A float parameter whose typed text is read by its rule. Text that is not
    a value gives the current value back, so that a value box (whose slider
    sets the parameter only when the value differs) or a host leaves the
    parameter as it was. */
class FloatParameter final : public juce::AudioParameterFloat
{
public:
    FloatParameter (const char* id, const char* name, juce::NormalisableRange<float> range, float defaultValue,
                    const TextRule& rule);

    /** The normalised value of the typed text, limited to the range and
        snapped to its step; the current value when the text is no value. */
    float getValueForText (const juce::String& text) const override;

private:
    const TextRule rule;
};

/** A linear float parameter (skew 1), version hint 1, showing and reading
    its values by the rule. Hosts that key automation on the version (Audio
    Unit) must see the same hints in every release, or saved sessions lose
    their automation. */
std::unique_ptr<juce::AudioParameterFloat> floatParameter (const char* id, const char* name,
                                                           float start, float end, float step, float defaultValue,
                                                           const TextRule& rule);

/** A choice parameter, version hint 0. */
std::unique_ptr<juce::AudioParameterChoice> choiceParameter (const char* id, const char* name,
                                                             const juce::StringArray& choices, int defaultIndex);

/** An on/off parameter, off by default, version hint 0. */
std::unique_ptr<juce::AudioParameterBool> boolParameter (const char* id, const char* name);

/** "C", "C#", ... "B": the sharp names of the pitch classes 0 to 11. */
const juce::StringArray& noteNames();

/** "mode": "MIDI Scale", "Scale Preset", "Custom", "Chromatic". */
const juce::StringArray& modeChoices();

/** "voice_range": "Low", "Mid", "High". */
const juce::StringArray& voiceRangeChoices();

/** The lowest voice frequency of a "voice_range" choice: 55 Hz for "Low",
    150 Hz for "High", 80 Hz for "Mid" and any other value. */
float lowestHzOfVoiceRange (int range) noexcept;

/** A choice, int or on/off value as a listener receives it, truncated toward
    zero; kept inside the int range first, so that no value a host sends can
    make the conversion undefined. The value must be finite. */
int truncatedToInt (float value) noexcept;

/** "engine": "Studio", "Signalsmith", "Live (PSOLA)", "Auto (Live / Studio)". */
const juce::StringArray& engineChoices();
} // namespace ParameterKit
