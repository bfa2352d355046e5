/*
 * Builds the harmony plug-in's editor on a fixed-size canvas: controls are attached to the
 * processor's parameter tree, placed at absolute coordinates by layoutContent and painted over by
 * Content with headings, captions and the sidechain dot. A 33 ms timer reads a Telemetry snapshot
 * of the processor's atomics and key tracker, and showTelemetry turns it into the status line, the
 * key, chord and input read-outs and the scope's notes and lit lanes. Mode changes, whether from
 * the combo box or automation, arrive through that same timer; updateModeVisibility shows or hides
 * the scale-source controls and re-runs the layout only when the mode actually changed.
 */
#include "PluginEditor.h"

#include "ChordName.h"
#include "EditorText.h"
#include "HarmonyColours.h"
#include "HarmonyTargets.h"
#include "PitchClass.h"
#include "PluginProcessor.h"
#include "ScaleSource.h"

using namespace HarmonyColours;
using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

namespace
{
using EditorText::utf8;

// One rotary control: the caption above it, the parameter it is attached to, its tooltip and its
// place on the canvas.
struct KnobSpec
{
    const char* caption;
    const char* parameterId;
    const char* tooltip;
    int x, y; // caption's top-left; the knob sits 13 px below it
};

// Top edges of the two knob rows' captions, 107 px apart; each row's section heading sits 20 px
// above it (470 and 577).
constexpr int kFirstKnobRow = 490;
constexpr int kSecondKnobRow = 597;

// Entry i feeds knobs[i], knobCaptions[i] and knobAttachments[i] in both setUpKnobs and
// layoutContent: seven knobs on the first row, three on the second, and the wider gap between LEAD
// (136) and GLIDE (264) falls between the Mix and Character headings.
const KnobSpec kKnobs[HarmonyEngineEditor::kNumKnobs] {
    { "MIX", "mix",
      "Dry/wet blend. 0% is the original vocal alone, 100% is harmony\nalone. Equal power, so the middle does not sound quieter.",
      32, kFirstKnobRow },
    { "LEAD", "lead_gain",
      "Level of the lead vocal on its own, after the mix.\nUse it when the plugin leaves the vocal louder or quieter than it\n"
      "was. Fully down mutes the lead, so the stack can be heard alone.",
      136, kFirstKnobRow },
    { "GLIDE", "glide",
      "How long a voice takes to slide to a new target pitch.\nShort is tight and robotic; longer sounds sung.",
      264, kFirstKnobRow },
    { "SENS", "pitch_thresh",
      "Pitch confidence needed before voices sound.\nRaise it if breath or noise triggers harmonies; lower it if\nquiet notes drop out.",
      368, kFirstKnobRow },
    { "THROAT", "throat",
      "Shifts the formants of the harmony voices without changing pitch,\nso they read as different singers rather than as the lead copied.\n"
      "Negative is deeper and darker, positive brighter. The lead is\nleft alone.",
      472, kFirstKnobRow },
    { "DETUNE", "detune",
      "How far each voice wanders off true pitch, up to 20 cents at 100%.\nEvery voice drifts on its own timing, so the stack never sits\n"
      "perfectly locked \xe2\x80\x94 which is what stops it sounding robotic.\nSmall amounts do the most work; past about half it starts to\n"
      "read as out of tune rather than as separate singers.",
      576, kFirstKnobRow },
    { "HUMANIZE", "humanize",
      "A slow regular waver per voice, like a held note that will not\nsit still. Detune wanders randomly; this is closer to vibrato.",
      680, kFirstKnobRow },
    { "WIDTH", "harmony_width",
      "How far the harmonies spread across the stereo image.\n0% collapses them to the centre, 100% is exactly where the voice\n"
      "pans put them, and above that pushes them further apart.\nWorks on the width the pans create, so a stack panned dead\n"
      "centre has nothing to spread. The lead is not affected.",
      32, kSecondKnobRow },
    { "REVERB", "harmony_reverb",
      "Reverb on the harmonies only \xe2\x80\x94 the lead stays dry.\nThat contrast is what sets the stack behind the lead rather than\n"
      "on top of it. Only ever adds, so the harmonies do not get quieter\nas you turn it up.",
      136, kSecondKnobRow },
    { "SIZE", "reverb_size",
      "How big the space around the harmonies is.\nSmall is a room and keeps the stack close; large is a hall and\n"
      "pushes it further back.",
      240, kSecondKnobRow },
};

const char* const kModeTooltip =
    "Where the harmony scale comes from.\nMIDI Scale follows chords on a routed MIDI track, and harmonizes\n"
    "in the FALLBACK key until one arrives.\nScale Preset picks a root and scale type \xe2\x80\x94 no MIDI needed.\n"
    "Custom uses the notes you set.  Chromatic allows every note.\n\nTo pin the key, or automate it ahead of the vocal, use Scale\n"
    "Preset and automate ROOT and SCALE. Chords you play still set\nthe chord tones the voices prefer, so you keep those either way.";
const char* const kRootTooltip =
    "Root note of the preset scale. Automatable, so the key can be\ndrawn on the timeline and already be right when the vocal\n"
    "arrives rather than being worked out from the first chord.";
const char* const kScaleTooltip = "Scale the harmony voices are built from.";
const char* const kKeySourceTooltip =
    "Where the detected key comes from.\nMIDI follows chords on a routed MIDI track.\nAudio analyses whatever is routed to the "
    "sidechain input \xe2\x80\x94\na guitar or keys part, say \xe2\x80\x94 so no MIDI is needed.\nThe dot to the right lights when the "
    "sidechain is receiving.\n\nWith neither routed the voices harmonize in the FALLBACK key\nrather than staying silent.";
const char* const kVoiceTooltip =
    "Expected range of the sung part.\nLow 55-500 Hz (bass, baritone), Mid 80-1000 Hz, High 150-1600 Hz\n(soprano). Mid does "
    "not reach either extreme, so a low bass or a\nhigh soprano needs the matching setting to be detected at all.\n\n"
    "Narrowing it also prevents octave errors: the detector cannot\nreport a pitch it is not allowed to look for. The cost is "
    "that a\nsinger straying outside the range drops out, so leave it on Mid\nunless you know the source.";
const char* const kEngineTooltip =
    "Which pitch-shifting algorithm does the work.\n\nAuto is the default and covers both jobs: the fast engine while\nyou "
    "play, so you can sing to it, and Studio the moment your\nhost renders, bounces, freezes or exports. Your export is the\n"
    "better-sounding version without you having to remember to switch.\n\nSo the export is not identical to what you "
    "monitored \xe2\x80\x94 it is the\nsame performance rendered better. Pick an engine by hand if you\nneed the two to match "
    "exactly.\n\nThe text to the left says which engine is running right now and\nwhat it costs, which is the only way to "
    "see what Auto is doing.\n\nStudio is the best quality: formants kept intact even on wide\nshifts, exact tuning, 46 ms of "
    "delay.\nLive (PSOLA) is ours: time-domain, so its delay is a few pitch\nperiods rather than an FFT window \xe2\x80\x94 31 ms on "
    "Mid and 17 ms on\nHigh, and unlike the others it does not vary with the host buffer.\nExact in tune, and keeps formants "
    "without having to model them,\nwhich is also why it cannot shift them: on Auto, moving Throat\nLength off centre "
    "switches you to Studio in both places.\nSignalsmith is MIT, 30 ms, but tunes several cents sharp. Kept\nfor comparison.";

// Indexed by the mode parameter's value; outside MIDI Scale the key read-out shows this name.
const char* const kModeNames[] { "MIDI Scale", "Scale Preset", "Custom", "Chromatic" };

// Mode values that change the layout; Custom (2) and Chromatic (3) take the Scale Preset positions
// but hide root and scale.
constexpr int kMidiScale = 0, kScalePreset = 1;

// Shows "--" until the first timer tick writes a value.
void styleReadout (juce::Label& label, float height, bool bold, juce::Colour colour, juce::Justification justification)
{
    label.setText ("--", juce::dontSendNotification);
    label.setFont (juce::Font (height, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (justification);
}

// Text and colour change together, so a read-out that loses its value also goes dim.
void setReadout (juce::Label& label, const juce::String& text, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, colour);
}

// Reads a parameter's current raw value without notifying anyone; the float is truncated toward
// zero, so a choice stored as 2.0 reads as 2, and an unknown id reads as 0.
int truncatedRaw (juce::AudioProcessorValueTreeState& tree, const char* id)
{
    const auto* value = tree.getRawParameterValue (id);
    return value != nullptr ? (int) value->load (std::memory_order_relaxed) : 0;
}
} // namespace

//==============================================================================
HarmonyEngineEditor::VoiceRow::~VoiceRow()
{
    // The attachments are dropped first, while the combo box and sliders they listen to still
    // exist, whatever order the members are declared in.
    intervalAttachment.reset();
    levelAttachment.reset();
    panAttachment.reset();
}

HarmonyEngineEditor::HarmonyEngineEditor (HarmonyEngineProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      apvts (p.apvts),
      presetBar (p.apvts, factoryPresets(), "Sonvero")
{
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (content);
    scaler.open();

    scope.setTooltip ("Lead pitch (white) and the harmony targets (amber).\nLit lanes are notes in the detected key.");
    content.addAndMakeVisible (scope);

    for (int i = 0; i < (int) voices.size(); ++i)
        setUpVoiceRow (i);
    setUpKnobs();
    setUpCombos();
    setUpKeyRow();
    setUpReadouts();
    versionText = EditorText::versionText();

    content.addAndMakeVisible (presetBar);

    // The current mode is applied before the timer starts, so the scale-source rows match it from
    // the first frame.
    updateModeVisibility (truncatedRaw (apvts, "mode"));
    // About 30 refreshes a second; every read-out and the mode-dependent layout follow from
    // timerCallback.
    startTimer (33);
}

HarmonyEngineEditor::~HarmonyEngineEditor()
{
    // The refresh stops before members are torn down, so no callback reaches a half-destroyed
    // editor; the look-and-feel is then detached before the member it points to is destroyed.
    stopTimer();
    setLookAndFeel (nullptr);
}

void HarmonyEngineEditor::setUpVoiceRow (int index)
{
    auto& row = voices[(size_t) index];
    const juce::String n (index + 1);
    // Parameter ids are built from the 1-based voice number: index 0 drives "voice1_interval",
    // "voice1_level" and "voice1_pan".
    const juce::String prefix = "voice" + n;

    row.number.setText (n, juce::dontSendNotification);
    row.number.setFont (juce::Font (12.0f, juce::Font::bold));
    row.number.setColour (juce::Label::textColourId, kDim);
    row.number.setJustificationType (juce::Justification::centred);
    content.addAndMakeVisible (row.number);

    // The choices are filled before the attachment is made, so the attachment can select the
    // parameter's current item.
    EditorControls::addChoices (row.interval, apvts, prefix + "_interval");
    row.interval.setTooltip ("Interval for voice " + n
                             + ", snapped to the key.\nClose = 3rds/4ths.  Wide = 6ths/5ths.  Off silences the voice.");
    content.addAndMakeVisible (row.interval);
    row.intervalAttachment = std::make_unique<ComboBoxAttachment> (apvts, prefix + "_interval", row.interval);

    EditorControls::styleHorizontalSlider (row.level, 40);
    row.level.setTooltip ("Level of voice " + n + ".");
    content.addAndMakeVisible (row.level);
    row.levelAttachment = std::make_unique<SliderAttachment> (apvts, prefix + "_level", row.level);

    // Pan is a small rotary with no text box, unlike the horizontal level slider beside it.
    row.pan.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    row.pan.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    row.pan.getProperties().set ("centred", true);
    row.pan.setTooltip ("Stereo position of voice " + n + ".\nCentre is neutral; spreading voices widens the stack.");
    EditorControls::setKnobSweep (row.pan);
    content.addAndMakeVisible (row.pan);
    row.panAttachment = std::make_unique<SliderAttachment> (apvts, prefix + "_pan", row.pan);
}

void HarmonyEngineEditor::setUpKnobs()
{
    for (int i = 0; i < kNumKnobs; ++i)
    {
        const auto& spec = kKnobs[i];
        auto& knob = knobs[(size_t) i];
        auto& caption = knobCaptions[(size_t) i];
        EditorControls::styleKnob (knob);
        EditorControls::styleCaption (caption, spec.caption);
        knob.setTooltip (utf8 (spec.tooltip));
        content.addAndMakeVisible (knob);
        content.addAndMakeVisible (caption);
        knobAttachments[(size_t) i] = std::make_unique<SliderAttachment> (apvts, spec.parameterId, knob);
    }
}

void HarmonyEngineEditor::setUpCombos()
{
    // Holds references to the editor's own members, so one loop can style, fill and attach all six
    // combo boxes and store each attachment in its member.
    struct ComboSpec
    {
        juce::Label& caption;
        juce::ComboBox& box;
        std::unique_ptr<ComboBoxAttachment>& attachment;
        const char* text;
        const char* parameterId;
        const char* tooltip;
    };
    const ComboSpec combos[] {
        { modeCaption, modeBox, modeAttachment, "MODE", "mode", kModeTooltip },
        { rootCaption, rootBox, rootAttachment, "ROOT", "root_note", kRootTooltip },
        { scaleCaption, scaleBox, scaleAttachment, "SCALE", "scale_type", kScaleTooltip },
        { keySourceCaption, keySourceBox, keySourceAttachment, "KEY FROM", "key_source", kKeySourceTooltip },
        { voiceCaption, voiceBox, voiceAttachment, "VOICE", "voice_range", kVoiceTooltip },
        { engineCaption, engineBox, engineAttachment, "ENGINE", "engine", kEngineTooltip },
    };
    for (const auto& c : combos)
    {
        EditorControls::styleCaption (c.caption, c.text);
        c.caption.setJustificationType (juce::Justification::centredLeft);
        content.addAndMakeVisible (c.caption);
        EditorControls::addChoices (c.box, apvts, c.parameterId);
        c.box.setTooltip (utf8 (c.tooltip));
        content.addAndMakeVisible (c.box);
        c.attachment = std::make_unique<ComboBoxAttachment> (apvts, c.parameterId, c.box);
    }
}

void HarmonyEngineEditor::setUpKeyRow()
{
    EditorControls::styleCaption (stabilityCaption, "KEY STABILITY");
    stabilityCaption.setJustificationType (juce::Justification::centredLeft);
    content.addAndMakeVisible (stabilityCaption);

    EditorControls::styleHorizontalSlider (stabilitySlider, 44);
    stabilitySlider.setTooltip (utf8 ("How much sustained evidence a key change needs.\nLow reacts quickly but will follow a "
                                      "single chord \xe2\x80\x94 hold a G in C\nmajor and it decides you are in G. High keeps the "
                                      "key steady through\na progression and only moves on a real modulation."));
    content.addAndMakeVisible (stabilitySlider);
    stabilityAttachment = std::make_unique<SliderAttachment> (apvts, "key_stability", stabilitySlider);

    holdButton.setTooltip ("Freeze the key so it stops tracking entirely.\nIf no key is set yet it latches the next one, "
                           "then holds.\nReset Key clears it and latches again.");
    content.addAndMakeVisible (holdButton);
    holdAttachment = std::make_unique<ButtonAttachment> (apvts, "key_hold", holdButton);

    autotuneButton.setTooltip ("Pitch-correct the lead vocal to the detected key.\nThe harmony voices are always in key "
                               "regardless.");
    content.addAndMakeVisible (autotuneButton);
    autotuneAttachment = std::make_unique<ButtonAttachment> (apvts, "autotune_on", autotuneButton);

    freezeButton.setTooltip ("Hold the current harmony pitches even as the lead moves.\nUseful for sustaining a chord "
                             "under a moving melody.");
    content.addAndMakeVisible (freezeButton);
    freezeAttachment = std::make_unique<ButtonAttachment> (apvts, "freeze_pitch", freezeButton);

    resetKeyButton.setTooltip ("Forget the detected key and re-detect from the next chords.\nMIDI-mappable, so you can "
                               "bind it for a key change.");
    // Reset Key has no attachment: each click goes through pressMomentary on "key_reset".
    resetKeyButton.onClick = [this] { EditorControls::pressMomentary (apvts, "key_reset"); };
    content.addAndMakeVisible (resetKeyButton);
}

void HarmonyEngineEditor::setUpReadouts()
{
    styleReadout (statusLabel, 11.0f, false, kDim, juce::Justification::centredRight);
    styleReadout (keyLabel, 13.0f, true, kDim, juce::Justification::centredLeft);
    styleReadout (chordLabel, 13.0f, true, kDim, juce::Justification::centredLeft);
    styleReadout (noteLabel, 13.0f, true, kDim, juce::Justification::centredLeft);
    for (auto* label : { &statusLabel, &keyLabel, &chordLabel, &noteLabel })
        content.addAndMakeVisible (*label);

    keyLabel.setTooltip ("The key the engine has settled on. Harmony voices are\nconstrained to this scale.");
    chordLabel.setTooltip ("The chord currently driving the harmony, from held MIDI\nor from the sidechain. Voices lock to "
                           "its notes when the\nsung note is one of them, and move in parallel otherwise.");
    noteLabel.setTooltip ("The note being sung, as detected from the input.");
}

std::vector<PresetManager::Factory> HarmonyEngineEditor::factoryPresets()
{
    // Each preset lists only the parameters it sets; interval values follow
    // HarmonyTargets::Interval (0 CloseAbove, 1 WideAbove, 2 CloseBelow, 3 WideBelow, 4 Off), so
    // "Third Above" sounds voice 1 alone and "Full Stack" all four.
    return {
        { "Default", {} },
        { "Third Above",
          { { "voice1_interval", 0 }, { "voice2_interval", 4 }, { "voice3_interval", 4 }, { "voice4_interval", 4 },
            { "mix", 0.42f }, { "voice1_pan", 0.5f } } },
        { "Wide Duet",
          { { "voice1_interval", 1 }, { "voice2_interval", 3 }, { "voice3_interval", 4 }, { "voice4_interval", 4 },
            { "voice1_pan", 0.28f }, { "voice2_pan", 0.72f }, { "mix", 0.46f }, { "detune", 0.18f },
            { "harmony_width", 1.15f } } },
        { "Full Stack",
          { { "voice1_interval", 0 }, { "voice2_interval", 1 }, { "voice3_interval", 2 }, { "voice4_interval", 3 },
            { "voice1_pan", 0.3f }, { "voice2_pan", 0.7f }, { "voice3_pan", 0.2f }, { "voice4_pan", 0.8f },
            { "mix", 0.52f }, { "detune", 0.35f }, { "humanize", 0.25f } } },
        { "Wide Choir",
          { { "voice1_interval", 0 }, { "voice2_interval", 1 }, { "voice3_interval", 2 }, { "voice4_interval", 3 },
            { "voice1_pan", 0.12f }, { "voice2_pan", 0.88f }, { "voice3_pan", 0.28f }, { "voice4_pan", 0.72f },
            { "mix", 0.58f }, { "detune", 0.65f }, { "humanize", 0.45f }, { "throat", 0.22f }, { "glide", 0.1f } } },
        { "Subtle Double",
          { { "voice1_interval", 0 }, { "voice2_interval", 4 }, { "voice3_interval", 4 }, { "voice4_interval", 4 },
            { "voice1_level", 0.45f }, { "voice1_pan", 0.5f }, { "mix", 0.22f }, { "detune", 0.2f },
            { "humanize", 0.15f } } },
        { "Low Harmony",
          { { "voice1_interval", 2 }, { "voice2_interval", 3 }, { "voice3_interval", 4 }, { "voice4_interval", 4 },
            { "voice1_pan", 0.42f }, { "voice2_pan", 0.58f }, { "mix", 0.44f }, { "throat", -0.25f },
            { "detune", 0.22f } } },
    };
}

//==============================================================================
void HarmonyEngineEditor::paint (juce::Graphics& g)
{
    // Shows wherever the scaled canvas does not reach.
    g.fillAll (kBg);
}

void HarmonyEngineEditor::resized()
{
    // Sizing goes to the scaler; Content's own resized re-runs layoutContent.
    scaler.editorResized();
}

//==============================================================================
HarmonyEngineEditor::Telemetry HarmonyEngineEditor::readTelemetry() const
{
    // Each value is loaded on its own with relaxed order, so a snapshot may mix values from
    // different audio blocks; it only feeds the display.
    constexpr auto relaxed = std::memory_order_relaxed;
    const auto& keys = processor.getKeyTracker();
    Telemetry t;
    // The wrapper may have set a sample rate with no device open: only a
    // processor that has run audio is "running", and until then the lit
    // lanes show what the mode gives.
    const bool running = processor.audioRunning.load (relaxed);
    // A rate of 0 is passed on to statusText while no audio has run.
    t.sampleRate = running ? processor.getSampleRate() : 0.0;
    t.latencySamples = processor.getLatencySamples();
    t.engineSlot = processor.getEngineChoice().activeEngineSlot.load (relaxed);
    t.pitchHz = processor.pitchHz.load (relaxed);
    t.pitchConfidence = processor.pitchConfidence.load (relaxed);
    t.mode = truncatedRaw (apvts, "mode");
    t.rootNote = truncatedRaw (apvts, "root_note");
    t.scaleType = truncatedRaw (apvts, "scale_type");
    t.hasKey = keys.hasKey.load (relaxed);
    t.redetecting = keys.redetecting.load (relaxed);
    t.holdKey = keys.holdKey.load (relaxed);
    t.packedKey = keys.packedKey.load (relaxed);
    for (size_t i = 0; i < t.scopeNotes.size(); ++i)
        t.scopeNotes[i] = processor.scopeNotes[i].load (relaxed);
    t.chordMask = processor.chordMask.load (relaxed);
    // While audio is not running the lanes come from the mode parameters alone through modeNotes:
    // Chromatic (3) lights all twelve, Custom its notes, the other modes the preset root and
    // scale.
    t.targetMask = running ? processor.targetMask.load (relaxed)
                           : HarmonyTargets::modeNotes (t.mode, t.rootNote, t.scaleType, truncatedRaw (apvts, "custom_notes"));
    t.sidechainActive = processor.sidechainActive.load (relaxed);
    return t;
}

void HarmonyEngineEditor::timerCallback()
{
    showTelemetry (readTelemetry());
}

void HarmonyEngineEditor::showTelemetry (const Telemetry& t)
{
    statusLabel.setText (EditorText::statusText (t.sampleRate, t.latencySamples, t.engineSlot), juce::dontSendNotification);

    // A note is shown only with both a positive pitch and a positive confidence; otherwise the
    // read-out falls back to a dim "--".
    if (t.pitchHz > 0.0f && t.pitchConfidence > 0.0f)
        setReadout (noteLabel,
                    EditorText::noteName (EditorText::noteNumberOf (t.pitchHz)) + "  " + juce::String (t.pitchHz, 1) + " Hz",
                    kText);
    else
        setReadout (noteLabel, "--", kDim);

    // Runs every tick but acts only when the mode changed, so automation of "mode" also moves the
    // controls.
    updateModeVisibility (t.mode);

    // The key read-out has a key to show in every mode but MIDI Scale, and there only once a key
    // is known or is being re-detected; otherwise it names the fallback root and scale.
    const bool keyShown = t.mode != kMidiScale || t.hasKey || t.redetecting;
    if (t.mode != kMidiScale)
    {
        // A value outside 0..3 shows nothing rather than indexing past kModeNames.
        setReadout (keyLabel, t.mode >= 0 && t.mode < 4 ? kModeNames[t.mode] : "", kText);
    }
    else if (keyShown)
    {
        // Re-detecting without a key takes precedence; the held suffix needs both hold and a key,
        // so holding before any key is latched adds no suffix.
        const char* suffix = t.redetecting && ! t.hasKey ? "  (re-detecting)"
                             : t.holdKey && t.hasKey     ? "  (held)"
                                                         : "";
        setReadout (keyLabel, EditorText::keyName (t.packedKey) + suffix, kText);
    }
    else
    {
        const auto scales = ScaleSource::scaleTypeNames();
        // Dim, with "(default)", so the fallback stands apart from a detected key.
        setReadout (keyLabel, EditorText::pitchClassName (t.rootNote) + " " + scales[t.scaleType] + "  (default)", kDim);
    }

    scope.notes = t.scopeNotes;

    const auto chord = ChordName::fromMask (t.chordMask);
    // Accented only when fromMask finds a name; fewer than two notes or a poor fit leave "--".
    setReadout (chordLabel, chord.isNotEmpty() ? chord : "--", chord.isNotEmpty() ? kAccent : kDim);

    // Before any key or chord in MIDI Scale mode the harmonies use the
    // fallback scale: light that.
    const int mask = t.mode == kMidiScale && t.targetMask == 0 && ! keyShown
                         ? pitchClassMask (ScaleSource::buildPreset (t.rootNote, t.scaleType))
                         : t.targetMask;
    // E.g. MIDI Scale with no key, no re-detection and a target mask of 0 lights the fallback
    // preset scale; any non-zero target mask is shown as it is.
    scope.mask = mask;
    // False only for an empty mask.
    scope.hasNotes = mask != 0;
    scope.repaint();

    // Only a change repaints, and only the dot's area, expanded by 1 px so the outline drawn on
    // the dot's edge is covered too.
    if (t.sidechainActive != sidechainShown)
    {
        sidechainShown = t.sidechainActive;
        content.repaint (inputDot.expanded (1));
    }
}

void HarmonyEngineEditor::updateModeVisibility (int mode)
{
    // shownMode remembers the last mode laid out, so the per-tick call costs nothing while the
    // mode stays.
    if (mode == shownMode)
        return;
    shownMode = mode;

    const bool midi = mode == kMidiScale;
    // Root and scale boxes appear in MIDI Scale (as the fallback key) and in Scale Preset; Custom
    // and Chromatic hide both.
    const bool scaleRow = mode == kMidiScale || mode == kScalePreset;
    rootCaption.setVisible (scaleRow);
    rootBox.setVisible (scaleRow);
    scaleBox.setVisible (scaleRow);
    // The scale caption shows only in Scale Preset; in MIDI Scale one FALLBACK caption heads both
    // boxes and layoutContent gives the scale caption no width.
    scaleCaption.setVisible (mode == kScalePreset);

    // The caption text changes with the mode, so styling and justification are redone each time.
    EditorControls::styleCaption (rootCaption, midi ? "FALLBACK" : "ROOT");
    rootCaption.setJustificationType (juce::Justification::centredLeft);
    rootCaption.setTooltip (midi ? "Key the harmonies use until one is detected.\nChords on a routed MIDI track, or audio on "
                                   "the sidechain, take\nover as soon as they arrive."
                                 : "Root note of the preset scale.");

    // The key source, its dot and Reset Key only matter while the key is detected, so they show
    // only in MIDI Scale.
    keySourceCaption.setVisible (midi);
    keySourceBox.setVisible (midi);
    resetKeyButton.setVisible (midi);

    // Positions depend on shownMode, so the layout is rerun; the dot is repainted because
    // Content::paint draws it only while the key source box is visible.
    layoutContent();
    content.repaint (inputDot.expanded (1));
}

//==============================================================================
void HarmonyEngineEditor::layoutContent()
{
    // Every bound is an absolute canvas coordinate; headingAreas and captionAreas are only stored
    // here and drawn by Content::paint.
    presetBar.setBounds (0, 54, kCanvasWidth, PresetBar::kHeight);
    scope.setBounds (16, 96, 752, 96);

    headingAreas[0] = { 16, 208, 752, 12 };
    for (int i = 0; i < (int) voices.size(); ++i)
    {
        // Rows sit 34 px apart from y 233, so voice 4 is at 335, clear of the Scale Source heading
        // at 378.
        const int y = 233 + 34 * i;
        auto& row = voices[(size_t) i];
        row.number.setBounds (18, y, 18, 24);
        row.interval.setBounds (42, y, 148, 24);
        row.level.setBounds (202, y, 498, 24);
        // The 38 px pan knob starts 7 px above its 24 px row, so both are centred at y + 12.
        row.pan.setBounds (726, y - 7, 38, 38);
    }

    headingAreas[1] = { 16, 378, 752, 12 };
    modeCaption.setBounds (16, 398, 40, 24);
    modeBox.setBounds (60, 398, 140, 24);
    keySourceCaption.setBounds (216, 398, 58, 24);
    keySourceBox.setBounds (276, 398, 148, 24);
    inputDot = { 434, 406, 8, 8 };
    // Outside MIDI Scale, root and scale take the place of the hidden key-source box from x 216.
    if (shownMode != kMidiScale)
    {
        rootCaption.setBounds (216, 398, 38, 24);
        rootBox.setBounds (256, 398, 62, 24);
        scaleCaption.setBounds (332, 398, 42, 24);
        scaleBox.setBounds (376, 398, 168, 24);
    }
    else
    {
        // In MIDI Scale they move right of the input dot, which ends at x 442, to leave room for
        // KEY FROM.
        rootCaption.setBounds (456, 398, 64, 24);
        rootBox.setBounds (524, 398, 62, 24);
        scaleBox.setBounds (590, 398, 158, 24);
        // Zero width keeps the hidden caption from taking any room.
        scaleCaption.setBounds (456, 398, 0, 24);
    }
    stabilityCaption.setBounds (16, 430, 88, 24);
    stabilitySlider.setBounds (108, 430, 476, 24);
    // "Hold" stands 8 px clear of the slider and of "Reset Key", as in the
    // tune editor: edge to edge, its caption ran into the button's outline.
    holdButton.setBounds (592, 430, 76, 24);
    resetKeyButton.setBounds (676, 430, 92, 24);

    headingAreas[2] = { 16, 470, 200, 12 };
    headingAreas[3] = { 248, 470, 512, 12 };
    headingAreas[4] = { 16, 577, 304, 12 };
    for (int i = 0; i < kNumKnobs; ++i)
    {
        const auto& spec = kKnobs[i];
        // Caption 72 x 11 at the spec's point, knob 72 x 62 starting 13 px lower, so a knob ends
        // 75 px below its caption's top.
        knobCaptions[(size_t) i].setBounds (spec.x, spec.y, 72, 11);
        knobs[(size_t) i].setBounds (spec.x, spec.y + 13, 72, 62);
    }

    // The status line gets the room its longest text needs ("running
    // Signalsmith · 30 ms"), taken from the voice and engine boxes, whose
    // longest choices still fit.
    autotuneButton.setBounds (16, 686, 108, 24);
    freezeButton.setBounds (138, 686, 96, 24);
    voiceCaption.setBounds (256, 686, 46, 24);
    voiceBox.setBounds (304, 686, 76, 24);
    statusLabel.setBounds (384, 686, 168, 24);
    engineCaption.setBounds (560, 686, 48, 24);
    engineBox.setBounds (608, 686, 160, 24);

    // The key read-out can be as long as "A# Harmonic Minor  (default)"; the
    // chord name is at most six letters.
    captionAreas[0] = { 300, 9, 240, 10 };
    // Each caption area sits 12 px above its read-out with the same x and width.
    keyLabel.setBounds (300, 21, 240, 20);
    captionAreas[1] = { 548, 9, 84, 10 };
    chordLabel.setBounds (548, 21, 84, 20);
    captionAreas[2] = { 636, 9, 132, 10 };
    noteLabel.setBounds (636, 21, 132, 20);
}

void HarmonyEngineEditor::Content::resized()
{
    // Whenever the canvas is resized, the editor's fixed layout is applied again.
    owner.layoutContent();
}

void HarmonyEngineEditor::Content::paint (juce::Graphics& g)
{
    g.fillAll (kBg);

    // paintHeader returns where the title ends; the version text starts 16 px past it.
    const float titleEnd = EditorControls::paintHeader (g, kCanvasWidth);
    if (owner.versionText.isNotEmpty())
    {
        // Secondary text, but legible.
        g.setColour (kDim);
        g.setFont (juce::Font (9.0f));
        g.drawText (owner.versionText, juce::Rectangle<int> ((int) (titleEnd + 16.0f), 20, 150, 12),
                    juce::Justification::centredLeft, true);
    }

    g.setColour (kDim);
    g.setFont (juce::Font (9.0f, juce::Font::bold));
    // Each caption starts where its read-out's text starts, inside the
    // label's border.
    const char* const captions[] { "KEY", "CHORD", "INPUT" };
    const juce::Label* const readouts[] { &owner.keyLabel, &owner.chordLabel, &owner.noteLabel };
    // captions, readouts and captionAreas line up by index: KEY over keyLabel, CHORD over
    // chordLabel, INPUT over noteLabel.
    for (size_t i = 0; i < owner.captionAreas.size(); ++i)
        g.drawText (captions[i], owner.captionAreas[i].withTrimmedLeft (readouts[i]->getBorderSize().getLeft()),
                    juce::Justification::centredLeft, true);

    const auto& voicesHeading = owner.headingAreas[0];
    SonveroLookAndFeel::drawSectionHeading (g, voicesHeading, "Voices");
    g.setColour (kDim);
    g.setFont (juce::Font (9.0f, juce::Font::bold));
    // PAN is right-aligned in the heading's last 44 px, x 724 to 768, above the pan knobs at 726
    // to 764.
    g.drawText ("PAN", juce::Rectangle<int> (voicesHeading.getRight() - 44, voicesHeading.getY(), 44, voicesHeading.getHeight()),
                juce::Justification::centredRight, true);

    SonveroLookAndFeel::drawSectionHeading (g, owner.headingAreas[1], "Scale Source");

    // The dot belongs to the key source control, so it is drawn only while that box is visible, in
    // MIDI Scale.
    if (owner.keySourceBox.isVisible())
    {
        const auto dot = owner.inputDot.toFloat();
        // Lit in the accent colour while the sidechain receives; otherwise a faint fill with an
        // outline so the empty dot stays visible.
        g.setColour (owner.sidechainShown ? kAccent : kFaint);
        g.fillEllipse (dot);
        if (! owner.sidechainShown)
        {
            g.setColour (kLine);
            g.drawEllipse (dot, 1.0f);
        }
    }

    SonveroLookAndFeel::drawSectionHeading (g, owner.headingAreas[2], "Mix");
    SonveroLookAndFeel::drawSectionHeading (g, owner.headingAreas[3], "Character");
    SonveroLookAndFeel::drawSectionHeading (g, owner.headingAreas[4], "Space");

    for (size_t i = 0; i < owner.voices.size(); ++i)
    {
        const auto r = owner.voices[i].interval.getBounds();
        g.setColour (i % 2 == 0 ? kPanel : kPanel.brighter (0.012f));
        // Each band reaches 5 px above and below its interval box, 34 px tall like the row pitch,
        // so the alternating bands tile the voice section without gaps, behind the controls.
        g.fillRoundedRectangle (juce::Rectangle<int> (16, r.getY() - 5, 752, r.getHeight() + 10).toFloat(), 5.0f);
    }
}
