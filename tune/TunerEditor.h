#pragma once

#include <array>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "EditorControls.h"
#include "MiniKeyboard.h"
#include "PitchScope.h"
#include "PresetBar.h"
#include "ScaledCanvas.h"
#include "SonveroLookAndFeel.h"

class TunerProcessor;

/** The window of "Sonvero Tune": six knobs, the scale-source row, the pitch
    scope, the one-octave note keyboard, the status, pitch and key read-outs
    and the preset bar. Everything sits on one fixed 560 x 660 canvas
    (Content) at fixed coordinates, and the canvas is scaled as a whole to the
    window, whose aspect ratio is fixed and whose size is limited to 0.75 to
    2 times the canvas; the window's width is kept in the state
    ("editorWidth"). The scaling and the preset bar are the pieces both
    products' editors share (ScaledCanvas, PresetBar).

    Controls change parameters only through the processor's parameter tree:
    attachments, and change gestures for the keyboard (one per click or drag)
    and "Reset Key". A 33 ms timer reads the processor's telemetry without
    locks and rewrites the read-outs; which controls show follows "mode".

    Message thread only. The processor outlives the editor. Controls are
    public so that the canvas and the tests reach them. */
class TunerEditor : public juce::AudioProcessorEditor,
                    private juce::Timer
{
public:
    explicit TunerEditor (TunerProcessor&);
    ~TunerEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int kCanvasWidth = 560;
    static constexpr int kCanvasHeight = 660;

    /** The tune product's factory presets, in list order. */
    static std::vector<PresetManager::Factory> factoryPresets();

    /** The fixed canvas every control is a child of. It paints the header,
        the preset strip, the section headings, the keyboard panel and the
        footer, and places the controls. */
    class Content : public juce::Component
    {
    public:
        explicit Content (TunerEditor&);
        ~Content() override;

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        TunerEditor& owner;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
    };

    /** Pulls the telemetry into the read-outs, the keyboard and the scope. */
    void timerCallback() override;

    /** Shows the controls of a mode (0 MIDI Scale, 1 Scale Preset, 2 Custom,
        3 Chromatic); nothing when that mode is already shown. */
    void updateModeVisibility (int mode);

    TunerProcessor& processor;
    juce::AudioProcessorValueTreeState& apvts;

    SonveroLookAndFeel lookAndFeel;
    EditorControls::TooltipWindow tooltipWindow { this };
    Content content { *this };
    ScaledCanvas scaler;

    /** RETUNE, FLEX-TUNE, HUMANIZE, THROAT, VIBRATO, TRACKING. */
    static constexpr int kNumKnobs = 6;
    std::array<juce::Slider, kNumKnobs> knobs;
    std::array<juce::Label, kNumKnobs> knobCaptions;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, kNumKnobs> knobAttachments;

    juce::Label modeCaption;
    juce::ComboBox modeBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> modeAttachment;

    juce::Label rootCaption;
    juce::ComboBox rootBox;
    juce::Label scaleCaption;
    juce::ComboBox scaleBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> rootAttachment, scaleAttachment;

    PitchScope scope;

    juce::Label keyboardCaption;
    MiniKeyboard keyboard;

    juce::Label engineCaption;
    juce::ComboBox engineBox;
    juce::Label statusLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> engineAttachment;

    juce::Label voiceCaption;
    juce::ComboBox voiceBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> voiceAttachment;

    juce::Label stabilityCaption;
    juce::Slider stabilitySlider;
    juce::ToggleButton holdButton { "Hold" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> stabilityAttachment;
    std::unique_ptr<juce::ButtonParameterAttachment> holdAttachment;

    juce::TextButton resetKeyButton { "Reset Key" };

    juce::Label noteLabel, keyLabel;

    int shownMode = -1;
    juce::String versionText;

    // Canvas areas: written by Content::resized, painted by Content::paint.
    juce::Rectangle<int> keyboardPanel, tuneHeading, scaleHeading;
    int footerTop = 0;

    /** The preset box, "<", ">", "Save" and "Delete", with the preset store. */
    PresetBar presetBar;

private:
    void setUpKnobs();
    void setUpComboBox (juce::Label& caption, const juce::String& captionText, juce::ComboBox& box,
                        const juce::String& parameterId, const juce::String& tooltip,
                        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>& attachment);
    void setUpKeyboard();
    void setUpKeyRow();
    void setUpReadouts();

    /** The target scale the read-outs show: the processor's last chunk once
        audio runs; before that, what the mode gives from its parameters
        alone (no key is known without audio). */
    struct ShownScale
    {
        bool valid;
        int mask; // bit 0 = C
    };
    ShownScale shownScale (int mode) const;

    void updateStatus();
    void updatePitch();
    void updateKey (int mode, bool scaleValid);
    void updateMask (int mode, int targetMask);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerEditor)
};
