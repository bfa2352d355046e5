#pragma once

#include <array>

#include <juce_audio_processors/juce_audio_processors.h>

#include "ParameterKit.h"

/** Value-to-text rules of the harmony plug-in's float parameters. Each takes
    the plain value and ignores the host's length limit. "Rounded" means the
    single-precision product rounded to the nearest integer, halves to even. */
namespace HarmonyText
{
using ParameterKit::percentText;                                     // "80 %"
juce::String panText (float value, int maximumStringLength);         // "L30", "C", "R30"
juce::String decibelText (float value, int maximumStringLength);     // "-6.0 dB", "-inf dB"
using ParameterKit::semitoneText;                                    // "3.0 st"
juce::String millisecondText (float value, int maximumStringLength); // "60 ms"
} // namespace HarmonyText

/** The audio processor of the harmony plug-in "Sonvero". */
class HarmonyEngineProcessor : public juce::AudioProcessor,
                               public juce::AudioProcessorValueTreeState::Listener,
                               public juce::AsyncUpdater
{
public:
    /** Every parameter ID, in the order the processor registers and removes
        itself as their listener. */
    static constexpr std::array<const char*, 34> kParameterIds {
        "voice1_interval", "voice2_interval", "voice3_interval", "voice4_interval",
        "voice1_level", "voice2_level", "voice3_level", "voice4_level",
        "voice1_pan", "voice2_pan", "voice3_pan", "voice4_pan",
        "mix", "lead_gain", "detune", "throat", "harmony_width", "harmony_reverb", "reverb_size",
        "mode", "root_note", "scale_type", "custom_notes",
        "autotune_on", "freeze_pitch", "humanize", "pitch_thresh", "glide",
        "key_stability", "key_hold", "key_reset", "engine", "key_source", "voice_range"
    };

    HarmonyEngineProcessor();
    ~HarmonyEngineProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    /** The editor's last stored width in pixels ("editorWidth" on the state
        tree), 0 when none was stored. Message thread. */
    int getSavedEditorWidth() const;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorValueTreeState apvts;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonyEngineProcessor)
};
