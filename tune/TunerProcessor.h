#pragma once

#include <array>
#include <atomic>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "ChordAnalyzer.h"
#include "CorrectionLaw.h"
#include "EngineChoice.h"
#include "PitchDetector.h"
#include "PitchShifterVoice.h"
#include "SavedState.h"

/** The audio processor of the pitch corrector "Sonvero Tune".

    Each chunk (a block, or a piece of at most the prepared chunk length) takes a
    pending key reset, feeds the MIDI notes to the key tracker, mixes the input
    to mono, detects the sung pitch, chooses the target scale from "mode",
    steps the retune law (CorrectionLaw), records the scope history, renders
    the one shifted voice and copies it to every output channel.

    Threads: processBlock runs on the audio thread and neither locks nor
    allocates (JUCE's asynchronous-update message aside); prepareToPlay and
    releaseResources while no block runs; parameterChanged on whichever thread
    changed a parameter; the editor reads the telemetry below on the message
    thread. Every field another thread reads is a relaxed atomic. */
class TunerProcessor : public juce::AudioProcessor,
                       public juce::AudioProcessorValueTreeState::Listener,
                       public juce::AsyncUpdater,
                       public SavedState::Restorable
{
public:
    /** Every parameter ID, in the order the processor registers and removes
        itself as their listener. */
    static constexpr std::array<const char*, 15> kParameterIds {
        "retune_speed", "flex_tune", "humanize", "throat", "nat_vibrato", "tracking",
        "mode", "root_note", "scale_type", "custom_notes",
        "key_stability", "key_hold", "key_reset", "engine", "voice_range"
    };

    static constexpr int kHistorySize = 512;

    TunerProcessor();
    ~TunerProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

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
    bool restoreState (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    /** Applies the engine-choice rule; on a change of slot reports the latency
        at once, or through the asynchronous updater when deferLatency is set
        (the audio thread). */
    void resolveAndApplyEngine (bool deferLatency);

    /** The editor's last stored width in pixels ("editorWidth" on the state
        tree), 0 when none was stored. Message thread. */
    int getSavedEditorWidth() const;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorValueTreeState apvts;

    //==============================================================================
    // Read by the editor without locks (relaxed loads).

    /** Detected notes (MIDI note numbers, -1 = none) and corrected notes, one
        entry per 8 ms; historyWrite is the next slot, which also holds the
        oldest entry. All 0 until the first preparation, -1 after it. */
    std::array<std::atomic<float>, kHistorySize> inputHistory {};
    std::array<std::atomic<float>, kHistorySize> outputHistory {};
    std::atomic<int> historyWrite { 0 };

    std::atomic<float> pitchHz { 0.0f };         // detected pitch, 0 = none
    std::atomic<float> pitchConfidence { 0.0f }; // 0..1
    std::atomic<int> targetMask { 0xFFF };       // pitch classes of the target scale, bit 0 = C
    std::atomic<bool> correcting { false };      // the chunk had a pitch and a scale
    std::atomic<float> correctionCents { 0.0f }; // correction applied in the chunk
    std::atomic<bool> scaleValid { false };      // the chunk had a target scale

    /** Set by the first block after a preparation, cleared by prepareToPlay
        and releaseResources. JUCE's standalone wrapper gives the processor a
        sample rate before any device opens; until this is set, that rate and
        the telemetry above say nothing about audio. */
    std::atomic<bool> audioRunning { false };

    // Parameter caches, read by the audio path once per chunk ("mode" and
    // "tracking" by the editor too).
    std::atomic<float> retuneSpeedParam { 0.15f };
    std::atomic<float> flexTuneParam { 1.0f };
    std::atomic<float> humanizeParam { 0.0f };
    std::atomic<float> throatParam { 0.0f };
    std::atomic<float> natVibratoParam { 0.0f };
    std::atomic<float> trackingParam { 0.55f };
    std::atomic<int> modeParam { 0 };
    std::atomic<int> rootNoteParam { 0 };
    std::atomic<int> scaleTypeParam { 0 };
    std::atomic<int> customNotesParam { 4095 };

    /** Engine choice, offline flag, throat hysteresis and the active engine
        slot (which the editor's status line shows). */
    EngineChoice engine;

    /** The key tracker; the editor reads its key, key-known and hold flags. */
    ChordAnalyzer chordAnalyzer;

private:
    void processChunk (juce::AudioBuffer<float>& chunk, juce::MidiBuffer& chunkEvents);
    void writeHistory (int numSamples, float inputNote, float outputNote) noexcept;

    PitchDetector pitchDetector;
    PitchShifterVoice voice;
    std::vector<float> monoIn, monoOut;
    double preparedRate = 44100.0;
    int maxChunk = 0; // longest piece handed to processChunk; 0 until prepared at a supported rate
    juce::MidiBuffer chunkMidi;
    int historyCounter = 0;
    int historyHop = 1;

    std::atomic<bool> resetKeyRequest { false };
    std::atomic<bool> resetButtonPending { false };

    CorrectionLaw law;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerProcessor)
};
