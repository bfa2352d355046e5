#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "ChordAnalyzer.h"
#include "ChromaAnalyzer.h"
#include "Decorrelator.h"
#include "DryDelay.h"
#include "EngineChoice.h"
#include "HarmonyReverb.h"
#include "ParameterKit.h"
#include "PitchDetector.h"
#include "PitchShifterVoice.h"
#include "SavedState.h"
#include "VoiceLevelMatch.h"

/** The audio processor of the harmony plug-in "Sonvero": it detects the sung
    lead's pitch, chooses four harmony notes from the key or chord (MIDI notes,
    a sidechain part, or a chosen scale), renders them and the optionally
    corrected lead through one of three pitch-shifting engines, and mixes,
    pans, widens and reverberates the harmonies.

    Threads: processBlock (and everything below it) runs on the host's audio
    thread; prepareToPlay and releaseResources while no block runs;
    parameterChanged on whichever thread changed a parameter; handleAsyncUpdate
    on the message thread. The parameter caches and the telemetry are atomics:
    the audio path reads each cache once per chunk and publishes the telemetry
    once per chunk (the sidechain light once per block), and the editor reads
    it without locks. */
class HarmonyEngineProcessor : public juce::AudioProcessor,
                               public juce::AudioProcessorValueTreeState::Listener,
                               public juce::AsyncUpdater,
                               public SavedState::Restorable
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
    bool restoreState (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    /** The editor's last stored width in pixels ("editorWidth" on the state
        tree), 0 when none was stored. Message thread. */
    int getSavedEditorWidth() const;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Resolves the engine slot from the "engine" choice, the offline flag and
        the formant shift, and when it changed, reports the new latency: at
        once, or through the asynchronous updater when deferLatency is set
        (or when called on the audio thread). */
    void resolveAndApplyEngine (bool deferLatency);

    /** The ratio the harmony voice (0..3) or the corrected lead (4) was given
        in the last chunk, after its glide. Read it on the audio thread or
        between blocks (the offline render tool's telemetry). */
    float getAppliedRatio (int voice) const noexcept;

    juce::AudioProcessorValueTreeState apvts;

    //==========================================================================
    // Telemetry for the editor: written by the audio thread (once per chunk,
    // the sidechain light once per block), read anywhere without locks.
    std::atomic<float> pitchHz { 0.0f };         // smoothed sung pitch, 0 = none
    std::atomic<float> pitchConfidence { 0.0f }; // 0..1
    std::array<std::atomic<float>, 5> scopeNotes { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f }; // [0] sung, [1..4] targets; -1 = none
    std::atomic<int> targetMask { 0 };           // pitch classes "mode" allows, bit 0 = C
    std::atomic<int> chordMask { 0 };            // the chord that drives the harmonies
    std::atomic<bool> sidechainActive { false }; // the sidechain is above the light's threshold

    /** Set by the first block after a preparation, cleared by prepareToPlay
        and releaseResources. A wrapper may give the processor a sample rate
        long before any audio runs (JUCE's standalone does, with no device
        open); until this is set, that rate and the telemetry above say
        nothing about audio. */
    std::atomic<bool> audioRunning { false };

    /** The key tracker; the editor reads its packedKey, hasKey, redetecting
        and holdKey. */
    const ChordAnalyzer& getKeyTracker() const noexcept { return chordAnalyzer; }

    /** The engine choice; the editor reads activeEngineSlot. */
    const EngineChoice& getEngineChoice() const noexcept { return engine; }

private:
    static constexpr int kNumVoices = 5; // four harmonies, then the corrected lead
    static constexpr int kLead = 4;

    /** The parameter caches as one chunk sees them: each is read once, at the
        chunk's start, so a change applies from the next chunk on. */
    struct ChunkSettings
    {
        int mode, rootNote, scaleType, customNotes;
        std::array<int, 4> intervals;
        std::array<float, 4> levels, pans;
        bool autotune, freeze;
        float pitchThreshold, glide, throat, detune, humanize;
        float mix, leadGainDb, width, reverb, reverbSize;
    };

    /** The sung lead of one chunk. */
    struct LeadPitch
    {
        float hz = 0.0f;     // detected frequency, 0 = none
        bool voiced = false; // a pitch confident enough to build harmonies on
    };

    /** The output gains one chunk ramps towards from the previous chunk's. */
    struct MixGains
    {
        float dry = 0.0f;                 // the lead
        std::array<float, 4> left {}, right {}; // each harmony voice, panned
    };

    /** A harmony voice's slow random drift in cents: straight segments of
        0.6 to 2.2 s towards random targets within the depth. */
    struct DetuneWalk
    {
        float cents = 0.0f, step = 0.0f; // cents now, cents per sample
        int samplesLeft = 0;
        uint32_t rngState = 1;

        /** Moves n samples on; at depth 0 (or without a rate) rests at 0. */
        void advance (float depth, float sampleRate, int n) noexcept;
    };

    // The chunk step, in the order processChunk runs it.
    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    ChunkSettings readSettings() const noexcept;
    void takeKeyAndMidi (const juce::MidiBuffer& midi, int n) noexcept;
    LeadPitch detectLead (const juce::AudioBuffer<float>& buffer, int n, float threshold) noexcept;
    int allowedNotes (const ChunkSettings& settings) const noexcept;
    int chordNotes() noexcept;
    void followLeadLevel (int n) noexcept;
    std::array<float, 4> chooseTargets (const LeadPitch& lead, float referenceHz, int chord, int allowed,
                                        const ChunkSettings& settings) noexcept;
    void publishScope (const LeadPitch& lead, const std::array<float, 4>& targets, const ChunkSettings& settings,
                       int allowed, int chord) noexcept;
    void delayDryLead (const LeadPitch& lead, int n) noexcept;
    void renderHarmonyVoices (const std::array<float, 4>& targets, float detectedHz, const ChunkSettings& settings, int n);
    void renderLead (const LeadPitch& lead, float referenceHz, bool autotune, int n);
    void mixToOutput (juce::AudioBuffer<float>& buffer, const ChunkSettings& settings, int n) noexcept;
    void mixHarmonyBus (const MixGains& gains, int n) noexcept;
    void writeOutput (juce::AudioBuffer<float>& buffer, float dryGain, int n) noexcept;

    void analyseSidechain (const juce::AudioBuffer<float>& buffer, int numSamples, int keySource) noexcept;
    void reportLatency();

    PitchDetector pitchDetector;
    ChordAnalyzer chordAnalyzer;
    std::array<PitchShifterVoice, kNumVoices> voices;
    std::array<std::vector<float>, kNumVoices> voiceBuffers;
    std::vector<float> monoIn;

    // Parameter caches, written by the listener.
    std::atomic<float> mixParam { 0.5f }, detuneParam { 0.0f }, throatParam { 0.0f }, leadGainParam { 0.0f },
        widthParam { 1.0f }, reverbParam { 0.0f }, reverbSizeParam { 0.5f };
    std::atomic<int> modeParam { 0 }, rootNoteParam { 0 }, scaleTypeParam { 0 }, customNotesParam { 4095 };
    std::array<std::atomic<float>, 4> levelParam { 0.8f, 0.8f, 0.8f, 0.8f };
    std::array<std::atomic<float>, 4> panParam { 0.35f, 0.65f, 0.2f, 0.8f };
    std::array<std::atomic<int>, 4> intervalParam { 0, 2, 4, 4 };
    std::atomic<bool> autotuneParam { false }, freezeParam { false };
    std::atomic<float> humanizeParam { 0.0f }, pitchThreshParam { 0.55f }, glideParam { 0.06f };
    std::atomic<int> keySourceParam { 0 };

    std::vector<float> harmonyL, harmonyR;
    HarmonyReverb reverb;
    std::array<DetuneWalk, 4> detuneGenerators {};
    DryDelay dryDelay;
    // Whether the lead was sung (1) or not (0), delayed to meet the engines'
    // output of the same moment and smoothed over 10 ms: the share of that
    // output that is a sung note.
    DryDelay voicingDelay;
    std::vector<float> voicingBuffer;
    float leadVoicing = 0.0f;

    // Chunk state.
    std::array<float, 4> heldTargets {};
    std::array<float, kNumVoices> heldRatios { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    int midiChord = 0; // pitch classes of the last non-empty set of held MIDI notes
    float inputLevel = 0.0f;

    ChromaAnalyzer chromaAnalyzer;
    std::vector<float> sidechainMono;
    float sidechainLevel = 0.0f;
    // Active pitch classes of the last analysis; none while the light is off
    // or the key is from MIDI.
    int sidechainNotes = 0;

    int maxChunk = 0; // longest piece handed to processChunk; 0 until prepared at a supported rate
    double preparedRate = 0.0;
    juce::MidiBuffer chunkMidi;
    std::array<float, 4> voiceFades {};
    std::array<VoiceLevelMatch, 4> levelMatches {};
    std::array<Decorrelator, 4> decorrelators;
    std::array<float, 4> unshiftedShares {}; // what each decorrelator was given at the end of the last chunk
    std::array<float, 4> frozenTargets {};
    std::array<float, 4> humanizePhases {};
    bool leadCorrecting = false;
    float rampDry = 0.0f;
    std::array<float, 4> rampLeft {}, rampRight {};
    bool rampsPrimed = false;

    std::atomic<bool> resetKeyRequest { false };
    std::atomic<bool> resetButtonPending { false };
    EngineChoice engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonyEngineProcessor)
};
