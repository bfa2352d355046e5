// The harmony plug-in's parameters as hosts see them. Saved sessions,
// automation lanes and presets refer to these IDs, versions, ranges and
// choice strings, so any change here breaks existing projects.
#include <gtest/gtest.h>

#include <cfenv>

#include <set>
#include <vector>

#include "ParameterTable.h"
#include "PluginProcessor.h"

namespace
{
using paramtable::Kind;

// The index into this list is the stored interval value, so a default of 2 reads "Close Below" and
// a default of 4 reads "Off", as in voice 3 and voice 4.
const std::vector<const char*> kIntervals { "Close Above", "Wide Above", "Close Below", "Wide Below", "Off" };

// Each row gives the ID, the host name, the kind, the minimum, the maximum, the step, the default,
// the choice strings and the default's text. For example, voice2_interval defaults to 2, which is
// "Close Below" in kIntervals. For Float rows the text follows the rules tested below: voice1_pan
// at 0.35 reads L30 and lead_gain at 0 reads "0.0 dB". There are 34 rows, the child count the
// state tests expect.
const std::vector<paramtable::Row> kTable = {
    { "voice1_interval", "Voice 1", Kind::Choice, 0, 4, 1, 0, kIntervals, "Close Above" },
    { "voice2_interval", "Voice 2", Kind::Choice, 0, 4, 1, 2, kIntervals, "Close Below" },
    { "voice3_interval", "Voice 3", Kind::Choice, 0, 4, 1, 4, kIntervals, "Off" },
    { "voice4_interval", "Voice 4", Kind::Choice, 0, 4, 1, 4, kIntervals, "Off" },
    { "voice1_level", "V1 Level", Kind::Float, 0, 1, 0.01f, 0.8f, {}, "80 %" },
    { "voice2_level", "V2 Level", Kind::Float, 0, 1, 0.01f, 0.8f, {}, "80 %" },
    { "voice3_level", "V3 Level", Kind::Float, 0, 1, 0.01f, 0.8f, {}, "80 %" },
    { "voice4_level", "V4 Level", Kind::Float, 0, 1, 0.01f, 0.8f, {}, "80 %" },
    { "voice1_pan", "V1 Pan", Kind::Float, 0, 1, 0.01f, 0.35f, {}, "L30" },
    { "voice2_pan", "V2 Pan", Kind::Float, 0, 1, 0.01f, 0.65f, {}, "R30" },
    { "voice3_pan", "V3 Pan", Kind::Float, 0, 1, 0.01f, 0.2f, {}, "L60" },
    { "voice4_pan", "V4 Pan", Kind::Float, 0, 1, 0.01f, 0.8f, {}, "R60" },
    { "mix", "Mix", Kind::Float, 0, 1, 0.001f, 0.5f, {}, "50 %" },
    { "lead_gain", "Lead Gain", Kind::Float, -24, 12, 0.1f, 0, {}, "0.0 dB" },
    { "mode", "Scale Mode", Kind::Choice, 0, 3, 1, 0, { "MIDI Scale", "Scale Preset", "Custom", "Chromatic" }, "MIDI Scale" },
    { "root_note", "Root Note", Kind::Choice, 0, 11, 1, 0,
      { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, "C" },
    { "scale_type", "Scale Type", Kind::Choice, 0, 12, 1, 0,
      { "Major", "Natural Minor", "Harmonic Minor", "Pentatonic Maj", "Pentatonic Min", "Blues", "Dorian",
        "Mixolydian", "Lydian", "Phrygian", "Locrian", "Whole Tone", "Diminished" }, "Major" },
    { "custom_notes", "Custom Notes", Kind::Int, 0, 4095, 1, 4095, {}, "4095" },
    { "throat", "Throat", Kind::Float, -1, 1, 0.001f, 0, {}, "0.0 st" },
    { "autotune_on", "Autotune", Kind::Bool, 0, 1, 1, 0, {}, "Off" },
    { "freeze_pitch", "Freeze Pitch", Kind::Bool, 0, 1, 1, 0, {}, "Off" },
    { "humanize", "Humanize", Kind::Float, 0, 1, 0.01f, 0, {}, "0 %" },
    { "detune", "Detune", Kind::Float, 0, 1, 0.01f, 0, {}, "0 %" },
    { "harmony_width", "Width", Kind::Float, 0, 2, 0.01f, 1, {}, "100 %" },
    { "harmony_reverb", "Reverb", Kind::Float, 0, 1, 0.01f, 0, {}, "0 %" },
    { "reverb_size", "Reverb Size", Kind::Float, 0, 1, 0.01f, 0.5f, {}, "50 %" },
    { "pitch_thresh", "Sensitivity", Kind::Float, 0.3f, 0.95f, 0.01f, 0.55f, {}, "55 %" },
    { "glide", "Glide", Kind::Float, 0, 0.25f, 0.001f, 0.06f, {}, "60 ms" },
    { "voice_range", "Voice Range", Kind::Choice, 0, 2, 1, 1, { "Low", "Mid", "High" }, "Mid" },
    { "key_source", "Key Source", Kind::Choice, 0, 2, 1, 0, { "MIDI", "Audio", "MIDI + Audio" }, "MIDI" },
    { "key_stability", "Key Stability", Kind::Float, 0, 1, 0.01f, 0.6f, {}, "60 %" },
    { "key_hold", "Hold Key", Kind::Bool, 0, 1, 1, 0, {}, "Off" },
    { "engine", "Engine", Kind::Choice, 0, 3, 1, 3,
      { "Studio", "Signalsmith", "Live (PSOLA)", "Auto (Live / Studio)" }, "Auto (Live / Studio)" },
    { "key_reset", "Reset Key", Kind::Bool, 0, 1, 1, 0, {}, "Off" },
};

} // namespace

TEST (HarmonyParameters, HostsSeeExactlyTheTable)
{
    // A freshly built processor, so every parameter is still at the default its row states.
    HarmonyEngineProcessor processor;
    // Both the processor and its value tree state are handed over with the expected rows.
    paramtable::expectParametersAre (processor, processor.apvts, kTable);
}

TEST (HarmonyParameters, EveryTextReadsBack)
{
    HarmonyEngineProcessor processor;
    // No table is passed: the check works from the processor's own parameters.
    paramtable::expectEveryTextReadsBack (processor);
}

TEST (HarmonyParameters, TheListenerTableCoversEveryParameterOnce)
{
    HarmonyEngineProcessor processor;
    // Sets make the comparison independent of order. Duplicates in kParameterIds collapse here and
    // are caught by the size check below.
    std::set<juce::String> layoutIds, listenerIds;
    for (auto* p : processor.getParameters())
        layoutIds.insert (dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->paramID);
    for (const auto* id : HarmonyEngineProcessor::kParameterIds)
        listenerIds.insert (id);

    // A repeated ID shrinks the set below the array's size. For example, 34 entries with one
    // repeat give a set of 33.
    EXPECT_EQ (listenerIds.size(), HarmonyEngineProcessor::kParameterIds.size());
    // Equal sets mean no parameter is missing from the listener table and the listener table names
    // none the layout lacks.
    EXPECT_EQ (listenerIds, layoutIds);
}

TEST (HarmonyParameters, ValueTextRules)
{
    using Rule = juce::String (*) (float, int);
    struct Case
    {
        Rule rule;
        float value;
        const char* text;
    };
    using namespace ParameterKit;
    // Values are in each parameter's plain units. Pan runs 0 to 1 with 0.5 centred: 0.35 is 0.15
    // below centre, 30 % of the half range, so it reads L30. At 0.503 the offset 0.003 is 0.6 %,
    // rounding to R1, while 0.502 gives 0.4 %, rounding to C. Decibels at or below -24, the
    // lead_gain minimum, read "-inf dB". Throat reads six times its value in semitones, and glide
    // reads seconds as milliseconds.
    const Case table[] = {
        { percentText, 0.8f, "80 %" },
        { percentText, 1.5f, "150 %" },
        { percentText, 2.0f, "200 %" },
        { percentText, 0.0f, "0 %" },
        { percentText, 0.996f, "100 %" },   // rounded, not truncated
        { percentText, 0.805f, "80 %" },    // 80.5: halves go to the even neighbour
        { percentText, 0.555f, "56 %" },    // 55.5
        { percentText, 0.025f, "2 %" },     // 2.5

        { panText, 0.5f, "C" },
        { panText, 0.51f, "R2" },
        { panText, 0.49f, "L2" },
        { panText, 0.503f, "R1" },
        { panText, 0.497f, "L1" },
        { panText, 0.502f, "C" },
        { panText, 0.35f, "L30" },
        { panText, 0.65f, "R30" },
        { panText, 0.0f, "L100" },
        { panText, 1.0f, "R100" },

        { decibelText, -24.0f, "-inf dB" },
        { decibelText, -30.0f, "-inf dB" },
        { decibelText, -23.9f, "-23.9 dB" },
        { decibelText, -6.0f, "-6.0 dB" },
        { decibelText, 0.0f, "0.0 dB" },
        { decibelText, 12.0f, "12.0 dB" },

        { semitoneText, 0.5f, "3.0 st" },
        { semitoneText, -1.0f, "-6.0 st" },
        { semitoneText, 1.0f, "6.0 st" },
        { semitoneText, 0.0f, "0.0 st" },
        { semitoneText, 0.001f, "0.0 st" },
        { semitoneText, 0.1f, "0.6 st" },

        { millisecondText, 0.06f, "60 ms" },
        { millisecondText, 0.25f, "250 ms" },
        { millisecondText, 0.0f, "0 ms" },
        { millisecondText, 0.0005f, "0 ms" },   // 0.5
        { millisecondText, 0.0015f, "2 ms" },   // 1.5
        { millisecondText, 0.0025f, "2 ms" },   // 2.5
    };

    // The same texts whatever rounding mode the host left on its thread.
    for (const int mode : { FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO })
    {
        // The same table runs under four rounding modes, so each failure is tagged with the mode
        // in force.
        SCOPED_TRACE (testing::Message() << "rounding mode " << mode);
        // The test stops if the mode cannot be set, rather than reporting rule failures under the
        // wrong mode.
        ASSERT_EQ (std::fesetround (mode), 0);
        for (const auto& c : table)
        {
            EXPECT_EQ (c.rule (c.value, 100), juce::String (c.text)) << "value " << c.value;
            // With a limit of 2, texts such as "L100" or "-23.9 dB" would be cut if the limit were
            // honoured. Equality shows they are not.
            EXPECT_EQ (c.rule (c.value, 2), juce::String (c.text)) << "the length limit is ignored";
        }
        // Restores round-to-nearest, so the JUCE reference formatting below runs in the usual
        // mode.
        std::fesetround (FE_TONEAREST);
    }

    // One decimal as JUCE writes it, over every step of the two ranges that use it.
    for (int i = -239; i <= 120; ++i)
    {
        // Tenths from -23.9 to 12.0 dB. -24.0 is left out because it reads "-inf dB" instead of a
        // number.
        const float dB = (float) i * 0.1f;
        // juce::String (float, 1) is the reference, so decibelText must round exactly as JUCE does
        // at every step.
        EXPECT_EQ (decibelText (dB, 100), juce::String (dB, 1) + " dB") << dB;
    }
    for (int i = -1000; i <= 1000; ++i)
    {
        // Steps of 0.001 across -1 to 1, the throat row's step and range.
        const float throat = (float) i * 0.001f;
        // For example, 0.1 gives 6 × 0.1 = 0.6, written "0.6 st".
        EXPECT_EQ (semitoneText (throat, 100), juce::String (6.0f * throat, 1) + " st") << throat;
    }
}
