/*
 * Builds and runs the tune editor's window. The constructor fills the fixed canvas (Content) with
 * the scope, the knobs, the combo boxes, the key row, the keyboard and the read-outs; each control
 * is tied to the processor's parameter tree, through an attachment or through the keyboard's and
 * "Reset Key"'s callbacks. Content::resized places every control at fixed canvas coordinates, and
 * Content::paint draws the header, headings, keyboard panel and footer behind them. After that a
 * 33 ms timer reads the processor's atomics with relaxed loads and rewrites the labels, the
 * keyboard mask, the scope and the mode-dependent visibility.
 */
#include "TunerEditor.h"

#include <cmath>

#include "EditorText.h"
#include "HarmonyColours.h"
#include "TunerProcessor.h"

using namespace HarmonyColours;

namespace
{
using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

using EditorText::utf8;

// One row of the knob table: the caption shown above the knob, the parameter the knob is attached
// to, and its tooltip.
struct KnobSpec
{
    const char* caption;
    const char* parameterId;
    const char* tooltip;
};

// Row i belongs to knobs[i], knobCaptions[i] and knobAttachments[i]. The order also fixes the
// layout: Content::resized puts row i in column i % 3 and row i / 3. Giving more rows than
// kNumKnobs fails to compile.
constexpr KnobSpec kKnobs[TunerEditor::kNumKnobs] {
    { "RETUNE", "retune_speed",
      "How fast pitch snaps to the target.\nFast is the hard-tuned effect; slow glides in naturally." },
    { "FLEX-TUNE", "flex_tune",
      "How much of the pitch error gets corrected.\n100% snaps fully to the note; lower leaves the performance\n"
      "partly intact and sounds less processed." },
    { "HUMANIZE", "humanize",
      "Eases off correction on notes held longer than ~300 ms,\nso sustained notes keep their character while short ones\n"
      "still get tuned." },
    { "THROAT", "throat",
      "Shifts vocal formants without changing pitch.\nNegative sounds deeper and darker, positive brighter." },
    { "VIBRATO", "nat_vibrato",
      "Lets fast pitch movement through uncorrected, so vibrato\nsurvives instead of being flattened out." },
    { "TRACKING", "tracking",
      "Pitch confidence needed before correcting.\nRaise it to ignore breath and consonants; lower it if quiet\n"
      "notes go uncorrected." },
};

constexpr const char* kModeTip =
    "Where the target scale comes from.\nMIDI Scale follows chords on a routed MIDI track.\n"
    "Scale Preset picks a root and scale type.\nCustom lets you toggle notes on the keyboard below.\n"
    "Chromatic snaps to the nearest semitone, no MIDI needed.\n\nTo pin the key, or automate it ahead of the vocal, use\n"
    "Scale Preset and automate ROOT and SCALE.";

constexpr const char* kKeyboardTip = "Notes the voice is corrected to.\nIn Custom mode, click or drag to toggle them.";

// This tip, the engine tip and the stability tip go through utf8 before use, so their bytes are
// read as UTF-8 text. The knob, hold and keyboard tips are passed as they are.
constexpr const char* kVoiceTip =
    "Expected range of the sung part.\nLow 55-500 Hz (bass, baritone), Mid 80-1000 Hz, High 150-1600 Hz\n"
    "(soprano). Mid does not reach either extreme, so a low bass or a high\n"
    "soprano needs the matching setting to be corrected at all.\n\n"
    "Narrowing it also prevents octave errors: the detector cannot report a\n"
    "pitch it is not allowed to look for. The cost is that a singer straying\n"
    "outside the range drops out, so leave it on Mid unless you know the\nsource.";

constexpr const char* kEngineTip =
    "Which pitch-shifting algorithm does the work.\n\n"
    "Auto is the default and covers both jobs: the fast engine while you\n"
    "sing, so you can monitor through it, and Studio the moment your\n"
    "host renders, bounces, freezes or exports. Your export is the\n"
    "better-sounding version without you having to remember to switch.\n\n"
    "So the export is not identical to what you monitored \xe2\x80\x94 it is the same\n"
    "performance rendered better. Pick an engine by hand if you need the\n"
    "two to match exactly.\n\n"
    "The status bar at the bottom says which engine is running right now\n"
    "and what it costs, which is the only way to see what Auto is doing.\n\n"
    "Studio is the best quality: formants kept intact even on wide shifts,\n"
    "exact tuning, 46 ms of delay.\n"
    "Live (PSOLA) is ours: time-domain, so its delay is a few pitch periods\n"
    "rather than an FFT window \xe2\x80\x94 31 ms on Mid and 17 ms on High, and unlike\n"
    "the others it does not vary with the host buffer. Exact in tune, and\n"
    "correction is a small shift, which is where it is strongest. It keeps\n"
    "formants without having to model them, which is also why it cannot\n"
    "shift them: on Auto, moving Throat off centre switches you to Studio\n"
    "in both places.\n"
    "Signalsmith is MIT, 30 ms, but tunes several cents sharp. Kept for\ncomparison.";

constexpr const char* kStabilityTip =
    "How much sustained evidence a key change needs.\nLow reacts quickly but will follow a single chord \xe2\x80\x94 hold a G in C\n"
    "major and it decides you are in G. High keeps the key steady through\na progression and only moves on a real modulation.";

constexpr const char* kHoldTip =
    "Freeze the key so it stops tracking entirely.\nIf no key is set yet it latches the next one, then holds.\n"
    "Reset Key clears it and latches again.";

constexpr const char* kResetKeyTip = "Forget the detected key and re-detect from the next chords.";

constexpr const char* kScopeTip =
    "Last few seconds of pitch.\nGrey is what you sang, amber is what comes out.\nLit lanes are the notes being corrected to.";

// Indexed by mode (0 MIDI Scale .. 3 Chromatic). updateKey clamps the index first, so a mode of 7
// shows "Chromatic".
const char* const kModeNames[] { "MIDI", "Scale Preset", "Custom", "Chromatic" };

} // namespace

//==============================================================================
std::vector<PresetManager::Factory> TunerEditor::factoryPresets()
{
    // The names appear in the preset bar in this list order. Each entry pairs parameter ids with
    // values, and "Default" lists none.
    return {
        { "Default", {} },
        { "Hard Tune", { { "retune_speed", 0.0f }, { "flex_tune", 1.0f }, { "humanize", 0.0f }, { "nat_vibrato", 0.0f },
                         { "mode", 3.0f } } },
        { "Tight Pop", { { "retune_speed", 0.18f }, { "flex_tune", 1.0f }, { "humanize", 0.15f }, { "nat_vibrato", 0.25f } } },
        { "Natural Vocal", { { "retune_speed", 0.52f }, { "flex_tune", 0.78f }, { "humanize", 0.45f }, { "nat_vibrato", 0.55f } } },
        { "Subtle Polish", { { "retune_speed", 0.7f }, { "flex_tune", 0.5f }, { "humanize", 0.6f }, { "nat_vibrato", 0.75f } } },
        { "Live (Low Latency)", { { "retune_speed", 0.25f }, { "flex_tune", 0.9f }, { "humanize", 0.2f } } },
        { "Deep / Chesty", { { "throat", -0.35f }, { "retune_speed", 0.45f }, { "flex_tune", 0.8f }, { "humanize", 0.35f },
                             { "nat_vibrato", 0.4f } } },
    };
}

//==============================================================================
TunerEditor::TunerEditor (TunerProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      apvts (p.apvts),
      scaler (*this, content, kCanvasWidth, kCanvasHeight, p.apvts),
      scope (p),
      presetBar (p.apvts, factoryPresets(), "Sonvero Tune")
{
    // The look-and-feel is set before any child is added. The destructor resets it to nullptr
    // before the lookAndFeel member is destroyed, so no component is left using a destroyed
    // LookAndFeel.
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (content);
    scaler.open();

    scope.setTooltip (kScopeTip);
    content.addAndMakeVisible (scope);

    setUpKnobs();
    setUpComboBox (modeCaption, "MODE", modeBox, "mode", kModeTip, modeAttachment);
    // Root and scale pass an empty tooltip, so setUpComboBox gives these boxes none.
    setUpComboBox (rootCaption, "ROOT", rootBox, "root_note", {}, rootAttachment);
    setUpComboBox (scaleCaption, "SCALE", scaleBox, "scale_type", {}, scaleAttachment);
    setUpKeyboard();
    setUpComboBox (voiceCaption, "VOICE", voiceBox, "voice_range", utf8 (kVoiceTip), voiceAttachment);
    setUpComboBox (engineCaption, "ENGINE", engineBox, "engine", utf8 (kEngineTip), engineAttachment);
    setUpKeyRow();
    setUpReadouts();

    versionText = EditorText::versionText();
    content.addAndMakeVisible (presetBar);

    // Applied once before the first tick so the first frame already shows the right controls.
    // shownMode starts at -1, so this call never returns early.
    updateModeVisibility (processor.modeParam.load (std::memory_order_relaxed));
    // 33 ms is roughly 30 updates a second for the read-outs, the keyboard and the scope.
    startTimer (33);
}

TunerEditor::~TunerEditor()
{
    // The timer is stopped first so no callback touches members while they are being torn down.
    stopTimer();
    setLookAndFeel (nullptr);
}

void TunerEditor::setUpKnobs()
{
    for (int i = 0; i < kNumKnobs; ++i)
    {
        // The same index i selects the slider, its caption, its attachment and its kKnobs row.
        auto& knob = knobs[(size_t) i];
        EditorControls::styleKnob (knob);
        knob.setTooltip (kKnobs[i].tooltip);
        EditorControls::styleCaption (knobCaptions[(size_t) i], kKnobs[i].caption);
        content.addAndMakeVisible (knob);
        content.addAndMakeVisible (knobCaptions[(size_t) i]);
        // The attachment sets the slider's range and value from the parameter and writes the
        // slider's changes back to it.
        knobAttachments[(size_t) i] = std::make_unique<SliderAttachment> (apvts, kKnobs[i].parameterId, knob);
    }
}

void TunerEditor::setUpComboBox (juce::Label& caption, const juce::String& captionText, juce::ComboBox& box,
                                 const juce::String& parameterId, const juce::String& tooltip,
                                 std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>& attachment)
{
    EditorControls::styleCaption (caption, captionText);
    caption.setJustificationType (juce::Justification::centredLeft);
    content.addAndMakeVisible (caption);
    EditorControls::addChoices (box, apvts, parameterId);
    if (tooltip.isNotEmpty())
        box.setTooltip (tooltip); // the box hands it on to its text label
    content.addAndMakeVisible (box);
    // When the parameter id is absent, the box stays unattached and its attachment pointer stays
    // null.
    if (apvts.getParameter (parameterId) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (apvts, parameterId, box);
}

void TunerEditor::setUpKeyboard()
{
    EditorControls::styleCaption (keyboardCaption, "SCALE NOTES");
    keyboardCaption.setJustificationType (juce::Justification::centredLeft);
    content.addAndMakeVisible (keyboardCaption);

    keyboard.setTooltip (kKeyboardTip);
    // One press and its drag are one gesture, however many keys change.
    keyboard.onGestureBegin = [this]
    {
        // Each of the three callbacks looks "custom_notes" up again. If it is absent, begin,
        // change and end all do nothing.
        if (auto* notes = apvts.getParameter ("custom_notes"))
            notes->beginChangeGesture();
    };
    keyboard.onChange = [this] (int mask)
    {
        // The 12-bit mask is normalised by dividing by 4095. For example, C major (bits
        // 0,2,4,5,7,9,11 = 2741) becomes about 0.669. updateMask reads the raw value back and
        // rounds it to an int.
        if (auto* notes = apvts.getParameter ("custom_notes"))
            notes->setValueNotifyingHost ((float) mask / 4095.0f);
    };
    keyboard.onGestureEnd = [this]
    {
        if (auto* notes = apvts.getParameter ("custom_notes"))
            notes->endChangeGesture();
    };
    content.addAndMakeVisible (keyboard);
}

void TunerEditor::setUpKeyRow()
{
    EditorControls::styleCaption (stabilityCaption, "KEY STABILITY");
    stabilityCaption.setJustificationType (juce::Justification::centredLeft);
    content.addAndMakeVisible (stabilityCaption);

    EditorControls::styleHorizontalSlider (stabilitySlider, 44);
    stabilitySlider.setTooltip (utf8 (kStabilityTip));
    content.addAndMakeVisible (stabilitySlider);
    stabilityAttachment = std::make_unique<SliderAttachment> (apvts, "key_stability", stabilitySlider);

    holdButton.setTooltip (kHoldTip);
    content.addAndMakeVisible (holdButton);
    // Attached only when "key_hold" exists. The nullptr undo manager means toggles are not
    // recorded for undo.
    if (auto* hold = apvts.getParameter ("key_hold"))
        holdAttachment = std::make_unique<juce::ButtonParameterAttachment> (*hold, holdButton, nullptr);

    resetKeyButton.setTooltip (kResetKeyTip);
    // The button has no attachment; each click goes through EditorControls::pressMomentary on
    // "key_reset".
    resetKeyButton.onClick = [this] { EditorControls::pressMomentary (apvts, "key_reset"); };
    content.addAndMakeVisible (resetKeyButton);
}

void TunerEditor::setUpReadouts()
{
    const auto style = [this] (juce::Label& label, juce::Font font, juce::Colour colour, juce::Justification justification)
    {
        label.setFont (font);
        label.setColour (juce::Label::textColourId, colour);
        label.setJustificationType (justification);
        // "--" stays until the first timer tick writes the real text.
        label.setText ("--", juce::dontSendNotification);
        content.addAndMakeVisible (label);
    };
    // The status line is how a singer sees what Auto is doing and what the
    // delay is: dim rather than faint, which is barely legible on the footer.
    style (statusLabel, juce::Font (11.0f), kDim, juce::Justification::centred);
    // The note read-out is right-aligned and the key read-out left-aligned, at the two ends of the
    // footer.
    style (noteLabel, juce::Font (12.5f, juce::Font::bold), kDim, juce::Justification::centredRight);
    style (keyLabel, juce::Font (12.5f), kDim, juce::Justification::centredLeft);
}

//==============================================================================
void TunerEditor::paint (juce::Graphics& g)
{
    g.fillAll (kBg);
}

void TunerEditor::resized()
{
    // The scaler sizes the canvas to the window. Content::resized then places the controls in
    // canvas units.
    scaler.editorResized();
}

//==============================================================================
void TunerEditor::timerCallback()
{
    // Visibility is updated before the mask, so keyboard.editable already matches the mode when
    // the keyboard repaints. scope.hasScale is set before updateMask calls scope.repaint(), so
    // that repaint sees the new flag.
    updateStatus();
    updatePitch();
    const int mode = processor.modeParam.load (std::memory_order_relaxed);
    updateModeVisibility (mode);
    const auto scale = shownScale (mode);
    updateKey (mode, scale.valid);
    scope.hasScale = scale.valid;
    updateMask (mode, scale.mask);
}

TunerEditor::ShownScale TunerEditor::shownScale (int mode) const
{
    constexpr auto relaxed = std::memory_order_relaxed;
    // Once audio has run, the processor's last target scale is shown as it is.
    if (processor.audioRunning.load (relaxed))
        return { processor.scaleValid.load (relaxed), processor.targetMask.load (relaxed) };

    // Without audio the scale comes only from root, scale type and custom notes. The empty key
    // array stands for no known key, as ShownScale's comment says.
    const bool noKey[12] {};
    const auto scale = TargetScale::forMode (mode, processor.rootNoteParam.load (relaxed), processor.scaleTypeParam.load (relaxed),
                                             processor.customNotesParam.load (relaxed), noKey, false);
    return { scale.valid, scale.mask() };
}

void TunerEditor::updateStatus()
{
    // The wrapper may have set a sample rate with no device open: only a
    // processor that has run audio is "running".
    const bool running = processor.audioRunning.load (std::memory_order_relaxed);
    // Passing 0 rather than getSampleRate() keeps a rate the wrapper set with no device open out
    // of the status line.
    statusLabel.setText (EditorText::statusText (running ? processor.getSampleRate() : 0.0, processor.getLatencySamples(),
                                                 processor.engine.activeEngineSlot.load (std::memory_order_relaxed)),
                         juce::dontSendNotification);
}

void TunerEditor::updatePitch()
{
    const float hz = processor.pitchHz.load (std::memory_order_relaxed);
    const float confidence = processor.pitchConfidence.load (std::memory_order_relaxed);
    // The checks are written as negations so that a NaN pitch or confidence also shows "no pitch".
    // Confidence must reach the tracking parameter: with tracking at 0.6, a confidence of 0.55
    // shows "no pitch".
    if (! (hz > 0.0f) || ! (confidence >= processor.trackingParam.load (std::memory_order_relaxed)))
    {
        noteLabel.setText ("no pitch", juce::dontSendNotification);
        noteLabel.setColour (juce::Label::textColourId, kDim);
        return;
    }

    // The text builds to the shape "G#6   1661.2 Hz", with "   -150 cents" added while correcting.
    // %+.0f always prints a sign, so 12.4 gives "+12".
    auto text = EditorText::noteName (EditorText::noteNumberOf (hz)) + "   " + juce::String (hz, 1) + " Hz";
    const bool correcting = processor.correcting.load (std::memory_order_relaxed);
    if (correcting)
        text << juce::String::formatted ("   %+.0f cents", (double) processor.correctionCents.load (std::memory_order_relaxed));
    noteLabel.setText (text, juce::dontSendNotification);
    noteLabel.setColour (juce::Label::textColourId, correcting ? kAccent : kDim);
}

void TunerEditor::updateKey (int mode, bool scaleValid)
{
    // An invalid scale takes priority over the mode name, in every mode.
    if (! scaleValid)
    {
        keyLabel.setText ("waiting for MIDI", juce::dontSendNotification);
        keyLabel.setColour (juce::Label::textColourId, kAccent);
        return;
    }

    juce::String text;
    // Only MIDI Scale (mode 0) shows the detected key; the other modes show their own name.
    if (mode != 0)
    {
        text = kModeNames[juce::jlimit (0, 3, mode)];
    }
    else
    {
        const auto& tracker = processor.chordAnalyzer;
        const int key = tracker.packedKey.load (std::memory_order_relaxed);
        text = EditorText::keyName (key);
        // "(held)" is added only when hold is on and a key exists. While hold is waiting to latch
        // a first key, the plain key name shows.
        if (tracker.holdKey.load (std::memory_order_relaxed) && tracker.hasKey.load (std::memory_order_relaxed))
            text << "  (held)";
    }
    keyLabel.setText (text, juce::dontSendNotification);
    keyLabel.setColour (juce::Label::textColourId, kText);
}

void TunerEditor::updateMask (int mode, int targetMask)
{
    int mask = targetMask;
    // In Custom mode the keyboard shows the parameter itself rather than the processor's target. A
    // click therefore appears on the next tick whether or not audio runs.
    if (mode == 2)
        if (auto* notes = apvts.getRawParameterValue ("custom_notes"))
            mask = (int) std::lround (notes->load (std::memory_order_relaxed));

    // The keyboard repaints only when its mask changes. The scope repaints on every tick because
    // its traces and centre move.
    if (mask != keyboard.mask)
    {
        keyboard.mask = mask;
        keyboard.repaint();
    }
    scope.mask = mask;
    scope.repaint();
}

void TunerEditor::updateModeVisibility (int mode)
{
    // The early return keeps the visibility writes off the 30 Hz path. keyboard.editable likewise
    // changes only when the mode does.
    if (mode == shownMode)
        return;
    shownMode = mode;

    // Root and scale rows show only in Scale Preset (mode 1).
    for (auto* c : std::initializer_list<juce::Component*> { &rootCaption, &rootBox, &scaleCaption, &scaleBox })
        c->setVisible (mode == 1);

    const bool editable = mode == 2;
    if (keyboard.editable != editable)
    {
        keyboard.editable = editable;
        keyboard.repaint();
    }
    // Reset Key shows only in MIDI Scale (mode 0). The stability slider and Hold stay visible in
    // every mode.
    resetKeyButton.setVisible (mode == 0);
    keyboardCaption.setText (mode == 2 ? "SCALE NOTES  -  CLICK TO EDIT" : "SCALE NOTES", juce::dontSendNotification);
}

//==============================================================================
TunerEditor::Content::Content (TunerEditor& e) : owner (e) {}
TunerEditor::Content::~Content() = default;

void TunerEditor::Content::resized()
{
    auto& o = owner;
    // Every coordinate here is in canvas units; the scaler scales the whole canvas to the window.
    o.presetBar.setBounds (0, 54, kCanvasWidth, PresetBar::kHeight);

    o.scope.setBounds (16, 98, 528, 96);

    o.tuneHeading = { 16, 210, 528, 12 };
    // Two rows of three knobs: RETUNE, FLEX-TUNE, HUMANIZE over THROAT,
    // VIBRATO, TRACKING.
    const int knobX[3] { 68, 244, 420 };
    const int rowY[2] { 230, 311 };
    for (int i = 0; i < kNumKnobs; ++i)
    {
        // For example, i = 4 (VIBRATO) lands at x 244, y 311. The caption is 11 px tall and the
        // knob starts 13 px below it, leaving a 2 px gap.
        const int x = knobX[i % 3], y = rowY[i / 3];
        o.knobCaptions[(size_t) i].setBounds (x, y, 72, 11);
        o.knobs[(size_t) i].setBounds (x, y + 13, 72, 58);
    }

    o.scaleHeading = { 16, 396, 528, 12 };
    o.modeCaption.setBounds (16, 416, 40, 24);
    o.modeBox.setBounds (58, 416, 120, 24);
    o.voiceCaption.setBounds (186, 416, 44, 24);
    o.voiceBox.setBounds (232, 416, 70, 24);
    o.engineCaption.setBounds (312, 416, 50, 24);
    o.engineBox.setBounds (362, 416, 182, 24);
    o.rootCaption.setBounds (16, 448, 40, 24);
    o.rootBox.setBounds (58, 448, 66, 24);
    o.scaleCaption.setBounds (136, 448, 44, 24);
    o.scaleBox.setBounds (184, 448, 360, 24);
    o.stabilityCaption.setBounds (16, 480, 88, 24);
    o.stabilitySlider.setBounds (108, 480, 256, 24);
    // Clear of "Reset Key": "Hold" would otherwise end 2 px before it.
    o.holdButton.setBounds (372, 480, 72, 24);
    // Hold ends at 444, which leaves an 8 px gap before Reset Key.
    o.resetKeyButton.setBounds (452, 480, 92, 24);

    o.keyboardCaption.setBounds (26, 520, 200, 12);
    o.keyboard.setBounds (26, 536, 508, 64);
    // The panel is painted by Content::paint around the caption and keyboard. It leaves 10 px on
    // each side (16..544 against 26..534) and ends 10 px below the keyboard (610 against 600).
    o.keyboardPanel = { 16, 514, 528, 96 };

    // The pitch read-out ("G#6   1661.2 Hz   -150 cents" at its longest)
    // needs more room than the status line, which stays centred; and it ends
    // short of the canvas's right edge, clear of the resize corner, which
    // covers more of the canvas in a smaller window.
    o.footerTop = 626;
    // The y of 633 equals footerTop + 7, the same offset the other two footer labels use.
    o.keyLabel.setBounds (16, 633, 176, 20);
    o.keyLabel.setJustificationType (juce::Justification::centredLeft);
    // The status line spans 204..356 and the note read-out 356..536, which leaves 24 px before the
    // canvas's 560 px edge.
    o.statusLabel.setBounds (204, o.footerTop + 7, 152, 20);
    o.noteLabel.setBounds (356, o.footerTop + 7, 180, 20);
}

void TunerEditor::Content::paint (juce::Graphics& g)
{
    const auto& o = owner;
    g.fillAll (kBg);

    // paintHeader returns the x where the title ends. "TUNE" is drawn 18 px after it and the
    // version 62 px after it.
    const float titleEnd = EditorControls::paintHeader (g, kCanvasWidth);

    g.setColour (kDim);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText ("TUNE", juce::Rectangle<int> ((int) (titleEnd + 18.0f), 0, 60, 54), juce::Justification::centredLeft, false);

    // The version line is skipped when versionText is empty.
    if (o.versionText.isNotEmpty())
    {
        // Secondary text, but legible (as in the harmony editor).
        g.setColour (kDim);
        g.setFont (juce::Font (9.0f));
        g.drawText (o.versionText, juce::Rectangle<int> ((int) (titleEnd + 62.0f), 20, 150, 12),
                    juce::Justification::centredLeft, false);
    }

    SonveroLookAndFeel::drawSectionHeading (g, o.tuneHeading, "Tune");
    SonveroLookAndFeel::drawSectionHeading (g, o.scaleHeading, "Scale Source");

    g.setColour (kPanel);
    // Content paints before its children, so the panel lies behind the keyboard and its caption.
    g.fillRoundedRectangle (o.keyboardPanel.toFloat(), 6.0f);

    g.setColour (kPanel);
    // The footer fills the last 34 px of the canvas (660 - 626), with a 1 px line along its top
    // edge.
    g.fillRect (0, o.footerTop, kCanvasWidth, kCanvasHeight - o.footerTop);
    g.setColour (kLine);
    g.fillRect (0, o.footerTop, kCanvasWidth, 1);
}
