#pragma once

#include <array>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "EditorControls.h"
#include "PresetBar.h"
#include "ScaledCanvas.h"
#include "SonveroLookAndFeel.h"
#include "VoiceScope.h"

class HarmonyEngineProcessor;

/** The harmony plug-in's editor. Every control sits on one fixed 784 x 732
    canvas (`Content`) at literal coordinates, and the canvas is scaled as a
    whole to the window, which keeps the canvas's ratio at 0.75 to 2 times its
    size and remembers its width in the processor's state.

    Controls change the processor only through its parameter tree
    (attachments, the "Reset Key" gesture, preset loads). A 33 ms timer reads
    the processor's telemetry (lock-free atomics written by the audio thread)
    into the read-outs and the voice scope.

    Message thread only. The processor outlives the editor. */
class HarmonyEngineEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    static constexpr int kCanvasWidth = 784;
    static constexpr int kCanvasHeight = 732;

    explicit HarmonyEngineEditor (HarmonyEngineProcessor&);
    ~HarmonyEngineEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** What one timer tick reads from the processor. The values need not come
        from the same audio chunk; nothing here depends on that. */
    struct Telemetry
    {
        double sampleRate = 0.0; // 0 until the processor has run audio
        int latencySamples = 0;
        int engineSlot = 3;
        float pitchHz = 0.0f, pitchConfidence = 0.0f;
        int mode = 0, rootNote = 0, scaleType = 0; // raw parameter values, truncated
        bool hasKey = false, redetecting = false, holdKey = false;
        int packedKey = 0x100; // root pitch class | 0x100 when major
        std::array<float, 5> scopeNotes { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
        int chordMask = 0, targetMask = 0;
        bool sidechainActive = false;
    };

    Telemetry readTelemetry() const;

    /** Shows one tick's telemetry: status line, sung note, mode-dependent
        controls, key, chord, scope notes and lit lanes, the sidechain dot. */
    void showTelemetry (const Telemetry&);

    /** readTelemetry, then showTelemetry. */
    void timerCallback() override;

    /** Shows and hides the controls of a scale mode (0 MIDI Scale, 1 Scale
        Preset, 2 Custom, 3 Chromatic) and lays the canvas out again; does
        nothing when that mode is already shown. */
    void updateModeVisibility (int mode);

    /** The factory presets of the harmony plug-in, in list order. */
    static std::vector<PresetManager::Factory> factoryPresets();

    //==========================================================================
    /** The fixed-size canvas every control is a child of. */
    class Content : public juce::Component
    {
    public:
        explicit Content (HarmonyEngineEditor& editor) : owner (editor) {}
        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        HarmonyEngineEditor& owner;
    };

    /** The controls of one harmony voice; the attachments go first. */
    struct VoiceRow
    {
        VoiceRow() = default;
        ~VoiceRow();

        juce::Label number;
        juce::ComboBox interval;
        juce::Slider level, pan;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> intervalAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> levelAttachment, panAttachment;
    };

    static constexpr int kNumKnobs = 10;

    // Members in construction order. They are public so that the tests can
    // drive the controls as a user would; attachments are declared after the
    // controls they bind, so that they are destroyed first.
    HarmonyEngineProcessor& processor;
    juce::AudioProcessorValueTreeState& apvts;
    SonveroLookAndFeel lookAndFeel;
    EditorControls::TooltipWindow tooltipWindow { this };
    Content content { *this };
    ScaledCanvas scaler { *this, content, kCanvasWidth, kCanvasHeight, apvts };

    std::array<VoiceRow, 4> voices;

    // MIX, LEAD, GLIDE, SENS, THROAT, DETUNE, HUMANIZE, WIDTH, REVERB, SIZE
    std::array<juce::Slider, kNumKnobs> knobs;
    std::array<juce::Label, kNumKnobs> knobCaptions;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, kNumKnobs> knobAttachments;

    juce::Label engineCaption;
    juce::ComboBox engineBox;
    juce::Label statusLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> engineAttachment;

    PresetBar presetBar;

    juce::Label voiceCaption;
    juce::ComboBox voiceBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> voiceAttachment;

    juce::Label keySourceCaption;
    juce::ComboBox keySourceBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> keySourceAttachment;
    juce::Rectangle<int> inputDot;
    bool sidechainShown = false; // what the dot shows, from the last tick

    juce::Label stabilityCaption;
    juce::Slider stabilitySlider;
    juce::ToggleButton holdButton { "Hold" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> stabilityAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> holdAttachment;

    juce::Label modeCaption;
    juce::ComboBox modeBox;
    juce::Label rootCaption;
    juce::ComboBox rootBox;
    juce::Label scaleCaption;
    juce::ComboBox scaleBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> modeAttachment, rootAttachment,
        scaleAttachment;
    int shownMode = -1;

    juce::ToggleButton autotuneButton { "Autotune" }, freezeButton { "Freeze" };
    juce::TextButton resetKeyButton { "Reset Key" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> autotuneAttachment, freezeAttachment;

    juce::Label keyLabel, chordLabel, noteLabel;
    std::array<juce::Rectangle<int>, 3> captionAreas; // "KEY", "CHORD", "INPUT"
    juce::String versionText;
    VoiceScope scope;
    std::array<juce::Rectangle<int>, 5> headingAreas; // Voices, Scale Source, Mix, Character, Space

private:
    void layoutContent();
    void setUpVoiceRow (int index);
    void setUpKnobs();
    void setUpCombos();
    void setUpKeyRow();
    void setUpReadouts();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonyEngineEditor)
};
