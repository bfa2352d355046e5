// What the harmony editor shows for given telemetry: the status line, the
// sung note, the key with its suffixes and colours, the chord name, which
// controls each scale mode shows, the scope's notes and lit lanes, and the
// sidechain dot. Also the chord namer on its own and the UTF-8 texts.
#include <gtest/gtest.h>

#include "ChordName.h"
#include "EditorRig.h"
#include "EditorText.h"

using namespace HarmonyColours;
using editortest::EditorRig;
using Telemetry = HarmonyEngineEditor::Telemetry;

namespace
{
constexpr juce::juce_wchar kMiddleDot = 0x00B7, kEmDash = 0x2014;

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

int maskOf (std::initializer_list<int> pitchClasses)
{
    int mask = 0;
    for (int pc : pitchClasses)
        mask |= 1 << pc;
    return mask;
}
} // namespace

TEST (HarmonyEditorReadouts, StatusLine)
{
    struct Case
    {
        double rate;
        int latency, slot;
        const char* text; // UTF-8
    };
    const Case cases[] {
        { 44100.0, 1380, 2, "running Live \xc2\xb7 31 ms" }, // 31.29 ms
        { 48000.0, 2208, 3, "running Studio \xc2\xb7 46 ms" },
        { 48000.0, 1452, 1, "running Signalsmith \xc2\xb7 30 ms" }, // 30.25 ms
        { 48000.0, 0, 0, "running ? \xc2\xb7 0 ms" },
        { 0.0, 1380, 2, "--" },
        { -1.0, 1380, 2, "--" },
    };

    EditorRig rig;
    for (const auto& c : cases)
    {
        Telemetry t;
        t.sampleRate = c.rate;
        t.latencySamples = c.latency;
        t.engineSlot = c.slot;
        rig.editor->showTelemetry (t);
        EXPECT_EQ (rig.editor->statusLabel.getText(), utf8 (c.text));
        // Every case expects the dim colour, whatever the rate, so the status line never switches
        // to the "--" styling.
        EXPECT_EQ (rig.editor->statusLabel.findColour (juce::Label::textColourId), kDim) << "legible: it is the only sign of what Auto chose";
    }

    // The processor's own figures. JUCE's standalone wrapper sets a sample
    // rate before any device opens; prepared is not yet running either: only
    // a processed block is. Releasing the device stops it.
    rig.processor.setRateAndBufferSizeDetails (44100.0, 512);
    // A tick reads the processor's own figures rather than telemetry passed in; having only a rate
    // set is not running, so the line stays "--".
    rig.editor->timerCallback();
    EXPECT_EQ (rig.editor->statusLabel.getText(), "--");
    rig.processor.setRateAndBufferSizeDetails (48000.0, 512);
    // Prepared but with no block processed yet still counts as not running.
    rig.processor.prepareToPlay (48000.0, 512);
    rig.editor->timerCallback();
    EXPECT_EQ (rig.editor->statusLabel.getText(), "--");
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    juce::MidiBuffer midi;
    // One processed block of silence is what marks the processor as running for the next tick.
    rig.processor.processBlock (silence, midi);
    rig.editor->timerCallback();
    // The expected milliseconds come from the processor's reported latency rounded at 48 kHz, the
    // way the table's cases round (for example, 2208 * 1000 / 48000 = 46).
    const auto ms = juce::roundToInt (rig.processor.getLatencySamples() * 1000.0 / 48000.0);
    EXPECT_EQ (rig.editor->statusLabel.getText(),
               "running " + EditorText::engineDisplayName (rig.processor.getEngineChoice().activeEngineSlot.load())
                   + utf8 (" \xc2\xb7 ") + juce::String (ms) + " ms");
    // Releasing resources brings the line back to "--" on the next tick.
    rig.processor.releaseResources();
    rig.editor->timerCallback();
    EXPECT_EQ (rig.editor->statusLabel.getText(), "--");
}

TEST (HarmonyEditorReadouts, SungNote)
{
    struct Case
    {
        float hz, confidence;
        const char* text;
        juce::Colour colour;
    };
    // The note is the nearest MIDI note, so the switch falls at 50 cents. 452.5 Hz is 1200 *
    // log2(452.5 / 440) ≈ 48.5 cents above A4 and stays A4, while 453.2 Hz is 51.2 cents and
    // becomes A#4. Any confidence above zero shows the note, even 0.01; only zero Hz or zero
    // confidence gives a dim "--".
    const Case cases[] {
        { 440.0f, 0.9f, "A4  440.0 Hz", kText },
        { 261.63f, 0.6f, "C4  261.6 Hz", kText },
        { 466.16f, 0.01f, "A#4  466.2 Hz", kText },
        { 452.5f, 1.0f, "A4  452.5 Hz", kText },   // 48.5 cents sharp: still A
        { 453.2f, 1.0f, "A#4  453.2 Hz", kText },  // 51.2 cents sharp
        { 5.0f, 1.0f, "C-1  5.0 Hz", kText },      // below MIDI 0: clamped
        { 20000.0f, 1.0f, "G9  20000.0 Hz", kText }, // above 127: clamped
        { 0.0f, 1.0f, "--", kDim },
        { 440.0f, 0.0f, "--", kDim },
    };

    EditorRig rig;
    for (const auto& c : cases)
    {
        Telemetry t;
        t.pitchHz = c.hz;
        t.pitchConfidence = c.confidence;
        rig.editor->showTelemetry (t);
        EXPECT_EQ (rig.editor->noteLabel.getText(), c.text) << c.hz;
        EXPECT_EQ (rig.editor->noteLabel.findColour (juce::Label::textColourId), c.colour) << c.hz;
    }
}

TEST (HarmonyEditorReadouts, KeyWithItsSuffixesAndColours)
{
    struct Case
    {
        int mode;
        bool hasKey, redetecting, hold;
        int packedKey, root, scale;
        const char* text;
        juce::Colour colour;
    };
    // By these rows, packedKey carries the pitch class in its low bits and 0x100 for major: 0x107
    // is G major, 0x009 A minor, 0x001 C# minor. "(re-detecting)" wins over "(held)". A key that
    // is present while re-detecting shows no suffix. With no key, the root/scale parameters are
    // shown dim with "(default)". Out-of-range root 12 and scale 13 leave both names empty,
    // keeping only the separators.
    const Case cases[] {
        { 1, true, false, false, 0x107, 0, 0, "Scale Preset", kText },
        { 2, false, false, false, 0x100, 0, 0, "Custom", kText },
        { 3, false, false, false, 0x100, 0, 0, "Chromatic", kText },
        { 9, false, false, false, 0x100, 0, 0, "", kText },
        { 0, true, false, false, 0x107, 0, 0, "G major", kText },
        { 0, true, false, false, 0x009, 0, 0, "A minor", kText },
        { 0, true, false, true, 0x107, 0, 0, "G major  (held)", kText },
        { 0, false, true, false, 0x001, 0, 0, "C# minor  (re-detecting)", kText },
        { 0, false, true, true, 0x001, 0, 0, "C# minor  (re-detecting)", kText },
        { 0, true, true, false, 0x104, 0, 0, "E major", kText },
        { 0, false, false, true, 0x107, 2, 6, "D Dorian  (default)", kDim }, // hold without a key: nothing held
        { 0, false, false, false, 0x100, 11, 2, "B Harmonic Minor  (default)", kDim },
        { 0, false, false, false, 0x100, 12, 13, "   (default)", kDim }, // out of range: empty parts
    };

    EditorRig rig;
    for (const auto& c : cases)
    {
        Telemetry t;
        t.mode = c.mode;
        t.hasKey = c.hasKey;
        t.redetecting = c.redetecting;
        t.holdKey = c.hold;
        t.packedKey = c.packedKey;
        t.rootNote = c.root;
        t.scaleType = c.scale;
        // Each case sets every key field afresh, so no case leans on what the previous one left in
        // the editor.
        rig.editor->showTelemetry (t);
        EXPECT_EQ (rig.editor->keyLabel.getText(), c.text);
        EXPECT_EQ (rig.editor->keyLabel.findColour (juce::Label::textColourId), c.colour) << c.text;
    }
}

TEST (HarmonyEditorReadouts, ChordNamesFromMasks)
{
    struct Case
    {
        int mask;
        const char* name;
    };
    // The same masks go both to the namer directly and through the editor, so the two can never
    // disagree about a name.
    const Case cases[] {
        { 0, "" },
        { maskOf ({ 0 }), "" },
        { maskOf ({ 0, 7 }), "C5" },            // 6 against 2 for "" and "sus4"
        { maskOf ({ 0, 4 }), "" },              // best score 2
        { maskOf ({ 0, 4, 7 }), "C" },
        { maskOf ({ 0, 4, 7, 9 }), "C6" },      // ties with Am7; the lower root wins
        { maskOf ({ 9, 0, 4 }), "Am" },
        { maskOf ({ 7, 11, 2, 5 }), "G7" },
        { maskOf ({ 0, 4, 7, 11 }), "Cmaj7" },
        { maskOf ({ 6, 9, 0, 4 }), "F#m7b5" },  // ties with Am6; the lower root wins
        { maskOf ({ 2, 7, 9 }), "Dsus4" },
        { maskOf ({ 0, 3, 6, 9 }), "Cdim7" },
        { maskOf ({ 0, 4, 8 }), "Caug" },
        { maskOf ({ 1, 4, 7 }), "C#dim" },
        { maskOf ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }), "" }, // everything: no template explains it
        { maskOf ({ 0, 4, 7 }) | 0x7000, "C" },  // bits above the twelve pitch classes are ignored
    };

    EditorRig rig;
    for (const auto& c : cases)
    {
        EXPECT_EQ (ChordName::fromMask (c.mask), c.name) << std::hex << c.mask;

        Telemetry t;
        t.chordMask = c.mask;
        rig.editor->showTelemetry (t);
        // An empty expected name means the editor must fall back to a dim "--"; a real name is
        // drawn in the accent colour.
        const bool named = *c.name != 0;
        EXPECT_EQ (rig.editor->chordLabel.getText(), named ? c.name : "--");
        EXPECT_EQ (rig.editor->chordLabel.findColour (juce::Label::textColourId), named ? kAccent : kDim);
    }
}

TEST (HarmonyEditorReadouts, WhatEachModeShowsAndHides)
{
    struct Case
    {
        int mode;
        bool rootRow, scaleCaption, keySource, resetKey;
        const char* rootCaption;
        int rootBoxX;
    };
    // Mode 0 relabels the root row "FALLBACK" and shows the key-source box and reset button. Its
    // root box sits at x 524, while the other modes use x 256. Modes 2 and 3 hide the root and
    // scale row entirely. The final row returns to mode 0 to prove that hidden controls reappear.
    const Case cases[] {
        { 0, true, false, true, true, "FALLBACK", 524 },
        { 1, true, true, false, false, "ROOT", 256 },
        { 2, false, false, false, false, "ROOT", 256 },
        { 3, false, false, false, false, "ROOT", 256 },
        { 0, true, false, true, true, "FALLBACK", 524 }, // and back
    };

    EditorRig rig;
    auto& e = *rig.editor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        // The mode is changed through the parameter tree, and the editor only notices it at the
        // next timer tick, which shownMode records.
        editortest::setPlain (rig.processor.apvts, "mode", (float) c.mode);
        e.timerCallback();
        EXPECT_EQ (e.shownMode, c.mode);
        EXPECT_EQ (e.rootCaption.isVisible(), c.rootRow);
        EXPECT_EQ (e.rootBox.isVisible(), c.rootRow);
        EXPECT_EQ (e.scaleBox.isVisible(), c.rootRow);
        EXPECT_EQ (e.scaleCaption.isVisible(), c.scaleCaption);
        EXPECT_EQ (e.keySourceCaption.isVisible(), c.keySource);
        EXPECT_EQ (e.keySourceBox.isVisible(), c.keySource);
        EXPECT_EQ (e.resetKeyButton.isVisible(), c.resetKey);
        EXPECT_EQ (e.rootCaption.getText(), c.rootCaption);
        EXPECT_EQ (e.rootCaption.getJustificationType().getFlags(), juce::Justification::centredLeft);
        EXPECT_TRUE (e.rootCaption.getTooltip().startsWith (c.mode == 0 ? "Key the harmonies use" : "Root note of the preset"));
        EXPECT_EQ (e.rootBox.getX(), c.rootBoxX);
        if (c.mode != 0)
        {
            // Outside mode 0 the root box must start at or right of its caption's right edge, so
            // the two never overlap.
            EXPECT_GE (e.rootBox.getX(), e.rootCaption.getRight()) << "the fallback row moved left, beside its caption";
        }

        // Everything else stays in every mode.
        for (juce::Component* always : { (juce::Component*) &e.modeBox, (juce::Component*) &e.modeCaption,
                                         (juce::Component*) &e.stabilitySlider, (juce::Component*) &e.holdButton,
                                         (juce::Component*) &e.knobs[4], (juce::Component*) &e.voices[3].level,
                                         (juce::Component*) &e.engineBox, (juce::Component*) &e.scope })
            EXPECT_TRUE (always->isVisible());
    }
}

TEST (HarmonyEditorReadouts, ScopeNotesAndLitLanes)
{
    const int cMajor = maskOf ({ 0, 2, 4, 5, 7, 9, 11 });
    // Listed from D, this is the same pitch-class set as cMajor; only the name tells the fallback
    // case apart.
    const int dDorian = maskOf ({ 2, 4, 5, 7, 9, 11, 0 });
    const int eMinorTargets = maskOf ({ 4, 6, 7, 9, 11, 0, 2 });

    struct Case
    {
        const char* what;
        int mode;
        bool hasKey;
        int targetMask, root, scale;
        int lit;
    };
    // In mode 0 without a key, an empty targetMask falls back to the root/scale parameters (2, 6
    // gives D Dorian). Once targets arrive, they are shown instead. With a key, targetMask is
    // shown as given, even when it is empty. The scope's hasNotes flag simply follows whether
    // anything is lit.
    const Case cases[] {
        { "MIDI Scale, nothing yet: the fallback scale", 0, false, 0, 2, 6, dDorian },
        { "MIDI Scale, targets arrived", 0, false, eMinorTargets, 2, 6, eMinorTargets },
        { "MIDI Scale with a key, whatever the processor allows", 0, true, 0, 0, 0, 0 },
        { "Scale Preset", 1, false, cMajor, 2, 6, cMajor },
        { "Custom with no notes: the empty-scale message", 2, false, 0, 0, 0, 0 },
    };

    EditorRig rig;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Telemetry t;
        t.mode = c.mode;
        t.hasKey = c.hasKey;
        t.targetMask = c.targetMask;
        t.rootNote = c.root;
        t.scaleType = c.scale;
        // The -1 entries are passed through untouched; notes must equal the telemetry's list
        // exactly, gaps included.
        t.scopeNotes = { 61.5f, 65.0f, -1.0f, 57.25f, -1.0f };
        rig.editor->showTelemetry (t);
        EXPECT_EQ (rig.editor->scope.mask, c.lit);
        EXPECT_EQ (rig.editor->scope.hasNotes, c.lit != 0);
        EXPECT_EQ (rig.editor->scope.notes, t.scopeNotes);
    }
}

// Before audio runs the scope lights what the mode itself allows (the
// processor has published nothing yet); once it runs, what the processor
// allows.
TEST (HarmonyEditorReadouts, BeforeAudioRunsTheLanesShowWhatTheModeGives)
{
    // The pitch classes of D natural minor, matching root_note 2 with scale_type 1 set below.
    const int dMinor = maskOf ({ 2, 4, 5, 7, 9, 10, 0 });
    struct Case
    {
        int mode;
        const char* key;
        int lit;
    };
    const Case cases[] {
        { 0, "D Natural Minor  (default)", dMinor }, // the fallback key
        { 1, "Scale Preset", dMinor },
        { 2, "Custom", 0x0123 },
        { 3, "Chromatic", 0x0FFF },
    };

    EditorRig rig;
    auto& e = *rig.editor;
    // With only a rate set, the processor has published nothing, so every lane below comes from
    // the mode's own parameters.
    rig.processor.setRateAndBufferSizeDetails (44100.0, 512); // as the standalone wrapper does at its start
    editortest::setPlain (rig.processor.apvts, "root_note", 2.0f);
    editortest::setPlain (rig.processor.apvts, "scale_type", 1.0f); // Natural Minor
    // Custom mode is expected to light exactly this parameter value, so it is compared bit for bit
    // with no decoding.
    editortest::setPlain (rig.processor.apvts, "custom_notes", (float) 0x0123);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        editortest::setPlain (rig.processor.apvts, "mode", (float) c.mode);
        e.timerCallback();
        EXPECT_EQ (e.statusLabel.getText(), "--");
        EXPECT_EQ (e.keyLabel.getText(), c.key);
        EXPECT_EQ (e.scope.mask, c.lit);
        // hasNotes is true in all four modes here because every mask in the table is non-zero.
        EXPECT_TRUE (e.scope.hasNotes);
    }

    rig.processor.setRateAndBufferSizeDetails (48000.0, 512);
    rig.processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    juce::MidiBuffer midi;
    // The last case left the mode at Chromatic, so after the first processed block the lanes come
    // from the processor and still read 0x0FFF.
    rig.processor.processBlock (silence, midi);
    e.timerCallback();
    EXPECT_EQ (e.scope.mask, 0x0FFF) << "Chromatic, from the processor";
    // An arbitrary mask stored straight into the processor shows that the editor copies the
    // published value rather than recomputing it.
    rig.processor.targetMask.store (0x0AD5);
    e.timerCallback();
    EXPECT_EQ (e.scope.mask, 0x0AD5) << "whatever the processor publishes";
}

TEST (HarmonyEditorReadouts, SidechainDotFollowsTheActivityAtEachTick)
{
    EditorRig rig;
    auto& e = *rig.editor;
    // The dot is checked by rendering the whole content and sampling the pixel at the dot's
    // centre, so what counts is what is painted, not a stored flag.
    const auto dotColour = [&] {
        const auto image = Pictures::render (e.content);
        return image.getPixelAt (e.inputDot.getCentreX(), e.inputDot.getCentreY());
    };

    e.timerCallback(); // MIDI Scale: the dot is there, grey
    EXPECT_TRUE (Pictures::near (dotColour(), kFaint, 2));

    rig.processor.sidechainActive = true;
    // Setting the flag without a tick must not repaint the dot: the editor samples the activity
    // only in timerCallback.
    EXPECT_TRUE (Pictures::near (dotColour(), kFaint, 2)) << "shows the last tick, not the flag of the moment";
    e.timerCallback();
    EXPECT_TRUE (Pictures::near (dotColour(), kAccent, 2)) << "lit at the next tick";

    rig.processor.sidechainActive = false;
    e.timerCallback();
    EXPECT_TRUE (Pictures::near (dotColour(), kFaint, 2));

    // In mode 2 the dot is not drawn at all, even when the sidechain is active, so its centre
    // shows the background colour.
    editortest::setPlain (rig.processor.apvts, "mode", 2.0f);
    rig.processor.sidechainActive = true;
    e.timerCallback();
    EXPECT_TRUE (Pictures::near (dotColour(), kBg, 2)) << "no dot outside MIDI Scale";
}

TEST (HarmonyEditorReadouts, TextsWithDotsAndDashesAreUtf8)
{
    EditorRig rig;
    auto& e = *rig.editor;

    Telemetry t;
    t.sampleRate = 48000.0;
    e.showTelemetry (t);
    // "running " is 8 characters and "Studio" 6, followed by a space, so the middle dot lands at
    // index 15 only if it was decoded as one character.
    EXPECT_EQ (e.statusLabel.getText().indexOfChar (kMiddleDot), 15); // running Studio · 0 ms

    int dashes = 0;
    for (auto* c : { (juce::SettableTooltipClient*) &e.knobs[5], (juce::SettableTooltipClient*) &e.knobs[8],
                     (juce::SettableTooltipClient*) &e.modeBox, (juce::SettableTooltipClient*) &e.keySourceBox,
                     (juce::SettableTooltipClient*) &e.engineBox, (juce::SettableTooltipClient*) &e.stabilitySlider })
    {
        const auto tip = c->getTooltip();
        EXPECT_TRUE (tip.containsChar (kEmDash)) << tip;
        // U+00E2 is what the em dash's first UTF-8 byte becomes when the bytes are read as
        // Latin-1, so its presence would reveal a mis-decoded literal.
        EXPECT_FALSE (tip.containsChar (0x00E2)) << "UTF-8 bytes read as Latin-1";
        // Each tip's dash count is its length minus its length with every em dash removed.
        dashes += tip.length() - tip.removeCharacters (juce::String::charToString (kEmDash)).length();
    }
    // Six tips each hold at least one dash, so a total of 8 means some tips carry more than one.
    EXPECT_EQ (dashes, 8);

    // A default-constructed time yields the bare version with no middle dot or timestamp.
    EXPECT_EQ (EditorText::versionText (juce::Time()), "v0.9.4");
    // The expected string reuses the same format call, and only the day and the hour:minute parts
    // are checked literally, so the test does not depend on how the month is written.
    const auto version = EditorText::versionText (juce::Time (2026, 11, 14, 9, 5, 0, 0, true));
    EXPECT_EQ (version, utf8 ("v0.9.4 \xc2\xb7 ") + juce::Time (2026, 11, 14, 9, 5, 0, 0, true).formatted ("%d %b %H:%M"));
    EXPECT_TRUE (version.endsWith (" 09:05")) << version;
    EXPECT_TRUE (version.contains ("14 ")) << version;

    // The editor's own: this test program's modification time.
    EXPECT_TRUE (e.versionText.startsWith (utf8 ("v0.9.4 \xc2\xb7 "))) << e.versionText;
}
