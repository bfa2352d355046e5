// What the 33 ms tick makes of the processor's telemetry: the status line,
// the pitch read-out (note, frequency, cents, colour), the key read-out per
// mode, which controls each mode shows, and the mask the keyboard and the
// scope are given.
#include <gtest/gtest.h>

#include <cmath>

#include "EditorRig.h"
#include "HarmonyColours.h"

using namespace HarmonyColours;

namespace
{
using editortest::EditorRig;

// The case texts hold UTF-8 byte escapes; fromUTF8 decodes them so they compare equal to the label
// text.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// The label's text colour, used to tell the accent colour from the plain one.
juce::Colour textColour (const juce::Label& label)
{
    return label.findColour (juce::Label::textColourId);
}
} // namespace

TEST (TunerEditorReadouts, StatusLine)
{
    // One status case: sample rate, reported latency in samples, active engine slot, and the text
    // expected.
    struct Case
    {
        double rate;
        int latency, slot;
        const char* text;
    };
    // The latency in ms is samples divided by rate times 1000, rounded: 2208 / 48000 gives 46,
    // 1323 / 44100 gives 30, and 24 / 48000 = 0.5 rounds up to 1. Slots 0 and 7 have no engine
    // name and show "?".
    const Case cases[] {
        { 0.0, 2208, 3, "--" },                                 // no sample rate: no division by zero
        { 48000.0, 2208, 3, "running Studio \xc2\xb7 46 ms" },
        { 48000.0, 1488, 2, "running Live \xc2\xb7 31 ms" },
        { 44100.0, 1323, 1, "running Signalsmith \xc2\xb7 30 ms" },
        { 48000.0, 24, 2, "running Live \xc2\xb7 1 ms" },       // 0.5 ms rounds up
        { 48000.0, 0, 0, "running ? \xc2\xb7 0 ms" },
        { 48000.0, 480, 7, "running ? \xc2\xb7 10 ms" },
    };
    for (const auto& c : cases)
    {
        // A fresh rig for each case, so nothing from an earlier case carries into the status line.
        EditorRig rig;
        rig.processor.setRateAndBufferSizeDetails (c.rate, 256);
        rig.processor.setLatencySamples (c.latency);
        rig.processor.engine.activeEngineSlot.store (c.slot);
        // Set by hand, so the status line shows its running text without any audio being
        // processed.
        rig.processor.audioRunning.store (true);
        auto& editor = rig.open();
        // The tick is called directly, so the labels update without a message loop.
        editor.timerCallback();
        EXPECT_EQ (editor.statusLabel.getText(), utf8 (c.text));
    }
}

// JUCE's standalone wrapper gives the processor a sample rate before any
// device opens. Until audio has run, the status line has no rate to show and
// the key read-out and the keyboard show what the mode gives without audio.
TEST (TunerEditorReadouts, BeforeAudioRunsTheModeShowsWhatItGives)
{
    constexpr int dMinor = 0x0004 | 0x0010 | 0x0020 | 0x0080 | 0x0200 | 0x0400 | 0x0001; // D E F G A A# C
    struct Case
    {
        int mode;
        const char* key;
        bool accent;
        int mask;
    };
    // Without audio, mode 0 has no key, so its mask is empty and the key label asks for MIDI in
    // the accent colour. Modes 1 to 3 take their mask from parameters: root 2 with scale 1, giving
    // D natural minor; custom_notes; or all twelve notes.
    const Case cases[] {
        { 0, "waiting for MIDI", true, 0 }, // no key without audio
        { 1, "Scale Preset", false, dMinor },
        { 2, "Custom", false, 0x0123 },
        { 3, "Chromatic", false, 0x0FFF },
    };

    EditorRig rig;
    rig.processor.setRateAndBufferSizeDetails (44100.0, 512); // as the wrapper does at its start
    tunetest::set (rig.processor, "root_note", 2);
    tunetest::set (rig.processor, "scale_type", 1); // Natural Minor
    tunetest::set (rig.processor, "custom_notes", 0x0123);
    auto& editor = rig.open();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        tunetest::set (rig.processor, "mode", (float) c.mode);
        editor.timerCallback();
        // A sample rate is set, but audio has not run, so the status stays "--".
        EXPECT_EQ (editor.statusLabel.getText(), "--");
        EXPECT_EQ (editor.keyLabel.getText(), c.key);
        EXPECT_EQ (textColour (editor.keyLabel), c.accent ? kAccent : kText);
        EXPECT_EQ (editor.keyboard.mask, c.mask);
        EXPECT_EQ (editor.scope.mask, c.mask);
        EXPECT_EQ (editor.scope.hasScale, c.mode != 0) << "the scope asks for MIDI only where MIDI is wanted";
    }

    // Prepared is not yet running; the first block is.
    tunetest::set (rig.processor, "mode", 1);
    // Preparing alone leaves the status at "--"; only after a processed block does it report
    // running.
    tunetest::prepare (rig.processor, 48000.0, 256);
    editor.timerCallback();
    EXPECT_EQ (editor.statusLabel.getText(), "--");
    juce::AudioBuffer<float> silence (2, 256);
    silence.clear();
    juce::MidiBuffer midi;
    // One block of silence is enough to mark audio as running.
    rig.processor.processBlock (silence, midi);
    editor.timerCallback();
    EXPECT_TRUE (editor.statusLabel.getText().startsWith ("running "));
    EXPECT_EQ (editor.keyLabel.getText(), "Scale Preset");
    EXPECT_EQ (editor.keyboard.mask, dMinor) << "the processor's own scale now";

    // From now on the processor's telemetry is what shows; releasing the
    // device stops it.
    rig.processor.targetMask.store (0x0AD5);
    // The mask now follows the processor's targetMask rather than one computed from parameters.
    editor.timerCallback();
    EXPECT_EQ (editor.keyboard.mask, 0x0AD5);
    // Releasing returns the status to "--" and the keyboard to the D minor mask computed from
    // parameters.
    rig.processor.releaseResources();
    editor.timerCallback();
    EXPECT_EQ (editor.statusLabel.getText(), "--");
    EXPECT_EQ (editor.keyboard.mask, dMinor);
}

TEST (TunerEditorReadouts, PitchTextAndColour)
{
    EditorRig rig;
    auto& editor = rig.open();
    // The confidence threshold for the pitch read-out; the cases test exactly at it and one float
    // step below it.
    const float tracking = rig.processor.trackingParam.load();

    struct Case
    {
        float hz, confidence;
        bool correcting;
        float cents;
        const char* text;
        bool accent;
    };
    // The note is 69 + 12 * log2(hz / 440), rounded to the nearest: 452.7 Hz is 49.3 cents above
    // A4 and stays A4, while 453.3 Hz at 51.6 cents becomes A#4. Cents are rounded with their sign
    // kept, so -0.3 shows "-0" and 49.6 shows "+50". Cents appear, and the accent colour is used,
    // only when correcting. Low notes show as C-1 and 20000 Hz as G9. Zero, NaN or low confidence
    // give "no pitch" in the dim colour, even while correcting.
    const Case cases[] {
        { 440.0f, 1.0f, false, 0.0f, "A4   440.0 Hz", false },
        { 440.0f, 1.0f, true, -12.4f, "A4   440.0 Hz   -12 cents", true },
        { 440.0f, 1.0f, true, -0.3f, "A4   440.0 Hz   -0 cents", true },
        { 440.0f, 1.0f, true, 0.4f, "A4   440.0 Hz   +0 cents", true },
        { 440.0f, 1.0f, true, 49.6f, "A4   440.0 Hz   +50 cents", true },
        { 261.63f, tracking, false, 0.0f, "C4   261.6 Hz", false },                         // at the threshold
        { 261.63f, std::nextafter (tracking, 0.0f), true, 3.0f, "no pitch", false },        // a hair below
        { 0.0f, 1.0f, true, 3.0f, "no pitch", false },
        { std::nanf (""), 1.0f, false, 0.0f, "no pitch", false },
        { 277.18f, 0.9f, false, 0.0f, "C#4   277.2 Hz", false },
        { 452.7f, 0.9f, false, 0.0f, "A4   452.7 Hz", false },  // 49.3 cents sharp is still A
        { 453.3f, 0.9f, false, 0.0f, "A#4   453.3 Hz", false }, // 51.6 cents: the next note
        { 5.0f, 1.0f, false, 0.0f, "C-1   5.0 Hz", false },    // below note 0
        { 20000.0f, 1.0f, false, 0.0f, "G9   20000.0 Hz", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The telemetry atomics are written directly, as the audio side would write them.
        rig.processor.pitchHz.store (c.hz);
        rig.processor.pitchConfidence.store (c.confidence);
        rig.processor.correcting.store (c.correcting);
        rig.processor.correctionCents.store (c.cents);
        editor.timerCallback();
        EXPECT_EQ (editor.noteLabel.getText(), c.text);
        EXPECT_EQ (textColour (editor.noteLabel), c.accent ? kAccent : kDim);
    }
}

TEST (TunerEditorReadouts, KeyTextForEveryModeAndKey)
{
    struct Case
    {
        int mode;
        bool scaleValid;
        int packedKey;
        bool hasKey, hold;
        const char* text;
        bool accent;
    };
    // With scaleValid false, every mode shows "waiting for MIDI". In mode 0 the key is named from
    // packedKey, and "  (held)" is added only when holdKey and hasKey are both set. Modes 1 to 3
    // show their own name whatever the key.
    const Case cases[] {
        { 0, false, 0x100, false, false, "waiting for MIDI", true },
        { 2, false, 0x100, false, false, "waiting for MIDI", true }, // whatever the mode
        { 0, true, 0x000, true, true, "C minor  (held)", false },
        { 0, true, 0x000, true, false, "C minor", false },
        { 0, true, 0x107, true, false, "G major", false },
        { 0, true, 0x10A, false, true, "A# major", false },           // held, but no key yet
        { 0, true, 0x00B, true, true, "B minor  (held)", false },
        { 1, true, 0x107, true, true, "Scale Preset", false },
        { 2, true, 0x107, true, true, "Custom", false },
        { 3, true, 0x107, true, true, "Chromatic", false },
    };
    EditorRig rig;
    // Without this, the key label would show what the mode gives without audio, not these values.
    rig.processor.audioRunning.store (true); // the telemetry below is the audio's
    auto& editor = rig.open();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        tunetest::set (rig.processor, "mode", (float) c.mode);
        rig.processor.scaleValid.store (c.scaleValid);
        rig.processor.chordAnalyzer.packedKey.store (c.packedKey);
        rig.processor.chordAnalyzer.hasKey.store (c.hasKey);
        rig.processor.chordAnalyzer.holdKey.store (c.hold);
        editor.timerCallback();
        EXPECT_EQ (editor.keyLabel.getText(), c.text);
        EXPECT_EQ (textColour (editor.keyLabel), c.accent ? kAccent : kText);
    }
}

TEST (TunerEditorReadouts, EachModeShowsItsControlsAndItsMask)
{
    struct Case
    {
        int mode;
        bool scaleRow, resetKey, editable;
        const char* caption;
        int mask; // of targetMask 0x0AD5 or "custom_notes" 0x0123
    };
    // Only mode 1 shows the root and scale row, and only mode 0 the reset-key button. Only mode 2
    // makes the keyboard editable, with the longer caption and its mask taken from custom_notes;
    // the other modes use targetMask.
    const Case cases[] {
        { 0, false, true, false, "SCALE NOTES", 0x0AD5 },
        { 1, true, false, false, "SCALE NOTES", 0x0AD5 },
        { 2, false, false, true, "SCALE NOTES  -  CLICK TO EDIT", 0x0123 },
        { 3, false, false, false, "SCALE NOTES", 0x0AD5 },
        { 0, false, true, false, "SCALE NOTES", 0x0AD5 }, // and back
    };
    EditorRig rig;
    tunetest::set (rig.processor, "custom_notes", 0x0123);
    rig.processor.targetMask.store (0x0AD5);
    rig.processor.audioRunning.store (true);
    auto& editor = rig.open();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        tunetest::set (rig.processor, "mode", (float) c.mode);
        editor.timerCallback();
        // The four controls of the root and scale row show and hide together.
        for (auto* control : std::initializer_list<juce::Component*> { &editor.rootCaption, &editor.rootBox,
                                                                       &editor.scaleCaption, &editor.scaleBox })
            EXPECT_EQ (control->isVisible(), c.scaleRow);
        EXPECT_EQ (editor.resetKeyButton.isVisible(), c.resetKey);
        EXPECT_EQ (editor.keyboard.editable, c.editable);
        EXPECT_EQ (editor.keyboardCaption.getText(), c.caption);
        EXPECT_EQ (editor.keyboard.mask, c.mask);
        EXPECT_EQ (editor.scope.mask, c.mask);
        // Everything else always shows.
        EXPECT_TRUE (editor.modeBox.isVisible() && editor.engineBox.isVisible() && editor.holdButton.isVisible());
    }
}

TEST (TunerEditorReadouts, TheModeShownIsAppliedOnlyWhenItChanges)
{
    EditorRig rig;
    tunetest::set (rig.processor, "mode", 1);
    auto& editor = rig.open(); // the constructor applies the mode at once
    EXPECT_TRUE (editor.rootBox.isVisible());
    EXPECT_FALSE (editor.resetKeyButton.isVisible());

    // Another tick in the same mode touches nothing.
    editor.rootBox.setVisible (false);
    // Changed by hand to see whether a tick reapplies the mode: a tick in an unchanged mode must
    // leave both as they are.
    editor.keyboardCaption.setText ("x", juce::dontSendNotification);
    editor.timerCallback();
    EXPECT_FALSE (editor.rootBox.isVisible());
    EXPECT_EQ (editor.keyboardCaption.getText(), "x");
}

TEST (TunerEditorReadouts, CaptionsAndReadoutsKeepTheirJustification)
{
    EditorRig rig;
    auto& editor = rig.open();
    // Knob captions are centred, while the row captions checked below are left-aligned.
    for (auto& caption : editor.knobCaptions)
        EXPECT_EQ (caption.getJustificationType(), juce::Justification::centred) << caption.getText();
    for (auto* caption : { &editor.modeCaption, &editor.rootCaption, &editor.scaleCaption, &editor.voiceCaption,
                           &editor.engineCaption, &editor.stabilityCaption, &editor.keyboardCaption })
        EXPECT_EQ (caption->getJustificationType(), juce::Justification::centredLeft) << caption->getText();
    EXPECT_EQ (editor.keyLabel.getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ (editor.statusLabel.getJustificationType(), juce::Justification::centred);
    // The note read-out is right-aligned.
    EXPECT_EQ (editor.noteLabel.getJustificationType(), juce::Justification::centredRight);
}
