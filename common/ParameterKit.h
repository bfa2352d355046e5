#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

/** Building blocks of both products' parameter tables: the parameter kinds
    with the version hints hosts key automation on, the value-to-text rules
    the two tables share, and the choice lists of the parameters both products
    offer with the same choices.

    Message thread (parameter layouts are built in the processors'
    constructors); the text functions may be called from any thread. */
namespace ParameterKit
{
/** A linear float parameter (skew 1), version hint 1. Hosts that key
    automation on the version (Audio Unit) must see the same hints in every
    release, or saved sessions lose their automation. */
std::unique_ptr<juce::AudioParameterFloat> floatParameter (const char* id, const char* name,
                                                           float start, float end, float step, float defaultValue,
                                                           const juce::AudioParameterFloatAttributes& attributes);

/** A choice parameter, version hint 0. */
std::unique_ptr<juce::AudioParameterChoice> choiceParameter (const char* id, const char* name,
                                                             const juce::StringArray& choices, int defaultIndex);

/** An on/off parameter, off by default, version hint 0. */
std::unique_ptr<juce::AudioParameterBool> boolParameter (const char* id, const char* name);

/** v x 100 rounded (halves to even), then " %": 0.55 gives "55 %". The host's
    length limit is ignored, as by every text rule here. */
juce::String percentText (float value, int maximumStringLength);

/** The formant shift of "throat": v x 6 semitones with one decimal, then
    " st": 0.5 gives "3.0 st". */
juce::String semitoneText (float value, int maximumStringLength);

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
