/*
 * Builds the tuner's parameter set and runs its audio path. The constructor registers the
 * processor as listener on every ID in kParameterIds, and parameterChanged copies each new value
 * into an atomic cache or forwards it to the engine chooser, key tracker or detector; processChunk
 * reads those caches once per chunk. prepareToPlay must succeed at a supported rate before any
 * sound is made: it sizes the detector, key tracker, voice and mono buffers to the chunk length
 * and clears the scope history to -1. processBlock cuts each host block into chunks, and each
 * chunk updates the key, detects pitch, picks a target scale, steps the correction law and renders
 * one mono shifted voice copied to every output. Key resets and the return of the reset switch
 * cross threads through two flags and the asynchronous updater.
 */
#include "TunerProcessor.h"

#include <algorithm>
#include <cmath>

#include "ParameterKit.h"
#include "ProcessorSupport.h"
#include "SavedState.h"
#include "TunerEditor.h"
#include "ScaleSource.h"

//==============================================================================
namespace
{
using ParameterKit::boolParameter;
using ParameterKit::choiceParameter;
using ParameterKit::floatParameter;
using ParameterKit::lowestHzOfVoiceRange;
using ParameterKit::truncatedToInt;

// "flex_tune", "humanize" and "nat_vibrato": shares from 0 to 1.
std::unique_ptr<juce::AudioParameterFloat> percentParameter (const char* id, const char* name, float defaultValue)
{
    return floatParameter (id, name, 0.0f, 1.0f, 0.001f, defaultValue, ParameterKit::percentRule);
}

} // namespace

// Fifteen parameters in three groups. Every ID here must also appear in kParameterIds, because
// listeners are attached only to those; a parameter left out of that list would never reach its
// cache.
juce::AudioProcessorValueTreeState::ParameterLayout TunerProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Each default here equals the initial value of the matching atomic cache in the header (0.15,
    // 1, 0, 0, 0, 0.55), so the audio path and the parameters agree before any listener call.
    // "tracking" is the least confidence at which processChunk treats a pitch as voiced.
    layout.add (floatParameter ("retune_speed", "Retune Speed", 0.0f, 1.0f, 0.001f, 0.15f, ParameterKit::retuneTimeRule),
                percentParameter ("flex_tune", "Flex-Tune", 1.0f),
                percentParameter ("humanize", "Humanize", 0.0f),
                floatParameter ("throat", "Throat", -1.0f, 1.0f, 0.001f, 0.0f, ParameterKit::semitoneRule),
                percentParameter ("nat_vibrato", "Nat. Vibrato", 0.0f),
                floatParameter ("tracking", "Tracking", 0.3f, 0.95f, 0.01f, 0.55f, ParameterKit::percentRule));

    // "custom_notes" is a plain integer parameter from 0 to 4095, defaulting to its maximum, the
    // same value customNotesParam starts with.
    layout.add (choiceParameter ("mode", "Mode", ParameterKit::modeChoices(), 0),
                choiceParameter ("root_note", "Root Note", ParameterKit::noteNames(), 0),
                choiceParameter ("scale_type", "Scale Type", ScaleSource::scaleTypeNames(), 0),
                std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "custom_notes", 0 }, "Custom Notes", 0, 4095, 4095));

    // "key_reset" is used as a momentary switch: parameterChanged acts only when it turns on, and
    // handleAsyncUpdate sets it back to off.
    layout.add (floatParameter ("key_stability", "Key Stability", 0.0f, 1.0f, 0.01f, 0.6f, ParameterKit::percentRule),
                boolParameter ("key_hold", "Hold Key"),
                choiceParameter ("voice_range", "Voice Range", ParameterKit::voiceRangeChoices(), 1),
                choiceParameter ("engine", "Engine", ParameterKit::engineChoices(), 3),
                boolParameter ("key_reset", "Reset Key"));

    return layout;
}

//==============================================================================
TunerProcessor::TunerProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "TUNER_PARAMETERS", createParameterLayout())
{
    // Explicit stores give the editor a defined 0 in every slot if it reads before the first
    // preparation.
    for (size_t i = 0; i < kHistorySize; ++i)
    {
        inputHistory[i].store (0.0f, std::memory_order_relaxed);
        outputHistory[i].store (0.0f, std::memory_order_relaxed);
    }
    for (const auto* id : kParameterIds)
        apvts.addParameterListener (id, this);
}

TunerProcessor::~TunerProcessor()
{
    // The pending update is cancelled before the listeners are removed, so a queued
    // handleAsyncUpdate cannot run while the members it uses are being torn down.
    cancelPendingUpdate();
    for (const auto* id : kParameterIds)
        apvts.removeParameterListener (id, this);
}

const juce::String TunerProcessor::getName() const { return "Sonvero Tune"; }

//==============================================================================
void TunerProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // The editor ignores telemetry until the first block after this preparation sets the flag
    // again.
    audioRunning.store (false, std::memory_order_relaxed);
    // A rate the detector and engines cannot be sized for: nothing is
    // prepared with it, and the processor stays silent until a usable one.
    if (! ProcessorSupport::isSupportedRate (sampleRate))
    {
        // maxChunk 0 is the signal processBlock checks in order to play silence; the voice is left
        // unprepared and no latency is reported.
        maxChunk = 0;
        voice.unprepare();
        setLatencySamples (0);
        return;
    }

    // Kept for processChunk, which derives each chunk's duration and the voice's source period
    // from it.
    preparedRate = sampleRate;
    maxChunk = ProcessorSupport::chunkLengthFor (samplesPerBlock);

    pitchDetector.prepare (sampleRate);
    chordAnalyzer.prepare (sampleRate);
    voice.prepare (sampleRate, maxChunk);

    // Sized once here, so processChunk never allocates. The MIDI scratch buffer is reserved for
    // the same reason.
    monoIn.assign ((size_t) maxChunk, 0.0f);
    monoOut.assign ((size_t) maxChunk, 0.0f);
    chunkMidi.clear();
    chunkMidi.ensureSize (ProcessorSupport::kChunkMidiBytes);

    // One history entry per 8 ms of audio, at least one sample: at 48000 Hz the hop is 384
    // samples, and at 44100 Hz 352.8 truncates to 352.
    historyHop = std::max (1, (int) (sampleRate * 0.008));
    historyCounter = 0;
    for (size_t i = 0; i < kHistorySize; ++i)
    {
        // -1 marks "no note", so the scope shows nothing until new entries arrive.
        inputHistory[i].store (-1.0f, std::memory_order_relaxed);
        outputHistory[i].store (-1.0f, std::memory_order_relaxed);
    }
    historyWrite.store (0, std::memory_order_relaxed);

    law.reset();

    // The offline flag is stored before the engine is applied. The voice's lowest frequency and
    // the reported latency are set only afterwards, so the latency is read from the voice as now
    // configured.
    engine.nonRealtime.store (isNonRealtime(), std::memory_order_relaxed);
    engine.applyAtPreparation (&voice, 1);
    voice.setLowestHz (lowestHzOfVoiceRange (pitchDetector.voiceRange.load (std::memory_order_relaxed)));
    setLatencySamples (EngineChoice::latencyOf (voice));
}

void TunerProcessor::releaseResources()
{
    audioRunning.store (false, std::memory_order_relaxed);
    voice.reset();
}

//==============================================================================
void TunerProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Subnormal input (a fading reverb tail, a muted interface) would otherwise
    // multiply the cost of every filter and transform below.
    juce::ScopedNoDenormals noDenormals;
    engine.noteAudioThread();

    // Runs on the audio thread, so any latency change is deferred to the asynchronous updater.
    if (engine.offlineFlagChanged (isNonRealtime()))
        resolveAndApplyEngine (true);

    // Nothing is sized before preparation, or after one at a rate outside the
    // supported range: play silence rather than cut the block into pieces of
    // no length.
    if (maxChunk < 1)
    {
        // Clearing also covers channels the host passes in that would otherwise keep their input.
        buffer.clear();
        return;
    }

    // Both audio and MIDI are split into pieces of at most maxChunk samples; chunkMidi is the
    // reused buffer for each piece's events.
    ProcessorSupport::forEachChunk (buffer, midi, maxChunk, chunkMidi,
                                    [this] (juce::AudioBuffer<float>& piece, juce::MidiBuffer& events) { processChunk (piece, events); });
    // An empty block does not count as audio running.
    if (buffer.getNumSamples() > 0)
        audioRunning.store (true, std::memory_order_relaxed);
}

void TunerProcessor::processChunk (juce::AudioBuffer<float>& chunk, juce::MidiBuffer& chunkEvents)
{
    const int n = chunk.getNumSamples();
    const float rate = (float) preparedRate;
    // The chunk's duration in seconds: 256 samples at 48000 Hz give about 0.00533 s, the time step
    // of the correction law.
    const float dt = (float) n / rate;

    // exchange consumes the request exactly once, even if parameterChanged sets it again from
    // another thread.
    if (resetKeyRequest.exchange (false, std::memory_order_acq_rel))
        chordAnalyzer.resetKey();
    // All of the chunk's notes count before its key update, wherever they fall in it.
    for (const auto event : chunkEvents)
        chordAnalyzer.handleMidiMessage (event.data, event.numBytes);
    chordAnalyzer.update (n);

    // With a mono input layout the chunk may still have two channels; only the real inputs are
    // mixed.
    const int inputs = std::min (getTotalNumInputChannels(), chunk.getNumChannels());
    float* mono = monoIn.data();
    ProcessorSupport::monoLead (chunk, inputs, mono, n);

    const float tracking = trackingParam.load (std::memory_order_relaxed);
    pitchDetector.process (mono, n);
    const float hz = pitchDetector.getFrequency();
    const float confidence = pitchDetector.getConfidence();
    pitchHz.store (hz, std::memory_order_relaxed);
    pitchConfidence.store (confidence, std::memory_order_relaxed);

    // A pitch counts only above the tracking threshold. The source period is in samples: 220 Hz at
    // 48000 Hz gives about 218.2, and 0 tells the voice there is no pitch.
    const bool voiced = hz > 0.0f && confidence >= tracking;
    voice.sourcePeriod = voiced ? rate / hz : 0.0f;

    CorrectionLaw::Settings settings;
    settings.retuneSpeed = retuneSpeedParam.load (std::memory_order_relaxed);
    settings.flexTune = flexTuneParam.load (std::memory_order_relaxed);
    settings.humanize = humanizeParam.load (std::memory_order_relaxed);
    const float throat = throatParam.load (std::memory_order_relaxed);
    settings.natVibrato = natVibratoParam.load (std::memory_order_relaxed);

    // While the tracker re-detects after a key reset, the old key stays the target.
    const bool keyKnown = chordAnalyzer.hasKey.load (std::memory_order_relaxed)
                          || chordAnalyzer.redetecting.load (std::memory_order_relaxed);
    const auto scale = TargetScale::forMode (modeParam.load (std::memory_order_relaxed),
                                             rootNoteParam.load (std::memory_order_relaxed),
                                             scaleTypeParam.load (std::memory_order_relaxed),
                                             customNotesParam.load (std::memory_order_relaxed),
                                             chordAnalyzer.keyScale, keyKnown);
    // Without a valid scale, or without a voiced pitch, the law relaxes instead of correcting.
    const bool correctingNow = voiced && scale.valid;
    targetMask.store (scale.mask(), std::memory_order_relaxed);
    scaleValid.store (scale.valid, std::memory_order_relaxed);
    correcting.store (correctingNow, std::memory_order_relaxed);

    const auto step = correctingNow ? law.correct (hz, dt, scale, settings) : law.relax (dt);
    correctionCents.store (step.cents, std::memory_order_relaxed);
    // The history receives the law's notes, not the raw frequency.
    writeHistory (n, step.inputNote, step.outputNote);

    // Throat from -1 to 1 becomes a formant shift of -6 to +6 semitones; 0.5 gives +3.
    voice.formantSemitones = throat * 6.0f;
    voice.targetRatio = step.ratio;
    voice.processBlock (mono, monoOut.data(), n);
    // Whatever an engine makes of extreme input, the device never gets a
    // sample that is no number.
    ProcessorSupport::zeroNonFinite (monoOut.data(), n);

    // The one corrected voice goes to every channel, so a mono input still fills both stereo
    // outputs.
    for (int ch = 0; ch < chunk.getNumChannels(); ++ch)
        chunk.copyFrom (ch, 0, monoOut.data(), n);
}

// Samples accumulate until a whole hop has passed. With a hop of 384 and chunks of 256, the first
// chunk writes nothing; the second reaches 512, writes one entry and carries 128. A chunk longer
// than a hop writes several identical entries.
void TunerProcessor::writeHistory (int numSamples, float inputNote, float outputNote) noexcept
{
    historyCounter += numSamples;
    while (historyCounter >= historyHop)
    {
        historyCounter -= historyHop;
        const int at = historyWrite.load (std::memory_order_relaxed);
        inputHistory[(size_t) at].store (inputNote, std::memory_order_relaxed);
        outputHistory[(size_t) at].store (outputNote, std::memory_order_relaxed);
        // The write index advances after both values are stored, and wraps from 511 to 0.
        historyWrite.store ((at + 1) % kHistorySize, std::memory_order_relaxed);
    }
}

//==============================================================================
void TunerProcessor::parameterChanged (const juce::String& id, float value)
{
    // A preset, a saved state or a host can carry "nan"; a cache that held it
    // would turn the whole correction into noise.
    if (! std::isfinite (value))
        return;

    // Float parameters are cached as given; choice and integer parameters are truncated to int.
    if (id == "retune_speed")      retuneSpeedParam.store (value);
    else if (id == "flex_tune")    flexTuneParam.store (value);
    else if (id == "humanize")     humanizeParam.store (value);
    else if (id == "throat")
    {
        // Throat also goes to the engine chooser, which may switch slot; with deferLatency false,
        // any new latency is reported at once.
        throatParam.store (value);
        engine.setThroat (value);
        resolveAndApplyEngine (false);
    }
    else if (id == "nat_vibrato")  natVibratoParam.store (value);
    else if (id == "tracking")     trackingParam.store (value);
    else if (id == "mode")         modeParam.store (truncatedToInt (value));
    else if (id == "root_note")    rootNoteParam.store (truncatedToInt (value));
    else if (id == "scale_type")   scaleTypeParam.store (truncatedToInt (value));
    else if (id == "custom_notes") customNotesParam.store (truncatedToInt (value));
    else if (id == "voice_range")
    {
        // Clamped to the three voice ranges. The detector and the voice both take the new range,
        // and the latency is re-reported because the voice's lowest frequency has changed.
        const int range = std::clamp (truncatedToInt (value), 0, 2);
        pitchDetector.voiceRange.store (range, std::memory_order_relaxed);
        voice.setLowestHz (lowestHzOfVoiceRange (range));
        engine.reportLatency (*this, *this, voice, false);
    }
    else if (id == "key_stability") chordAnalyzer.stability.store (std::clamp (value, 0.0f, 1.0f), std::memory_order_relaxed);
    else if (id == "key_hold")      chordAnalyzer.holdKey.store (value >= 0.5f, std::memory_order_relaxed);
    else if (id == "engine")
    {
        // The stored choice takes effect only through resolveAndApplyEngine, which reports latency
        // when the slot changes.
        engine.engineChoice.store (truncatedToInt (value), std::memory_order_relaxed);
        resolveAndApplyEngine (false);
    }
    else if (id == "key_reset")
    {
        // Only the switch turning on acts. Its return to 0 through handleAsyncUpdate arrives here
        // too and is ignored. One flag is consumed by the audio thread, the other by the updater.
        if (value >= 0.5f)
        {
            resetKeyRequest.store (true, std::memory_order_release);
            resetButtonPending.store (true, std::memory_order_release);
            triggerAsyncUpdate();
        }
    }
}

void TunerProcessor::resolveAndApplyEngine (bool deferLatency)
{
    // Latency is reported only when resolve changes the slot.
    if (engine.resolve (&voice, 1))
        engine.reportLatency (*this, *this, voice, deferLatency);
}

void TunerProcessor::handleAsyncUpdate()
{
    // Delivers any latency that the audio thread deferred, then releases the key reset switch if a
    // press is pending.
    engine.reportPending (*this, voice);
    if (resetButtonPending.exchange (false, std::memory_order_acq_rel))
        ProcessorSupport::returnSwitchToOff (apvts, "key_reset");
}

//==============================================================================
double TunerProcessor::getTailLengthSeconds() const { return 0.0; }

// MIDI input feeds the key tracker's notes; nothing is produced.
bool TunerProcessor::acceptsMidi() const { return true; }
bool TunerProcessor::producesMidi() const { return false; }
bool TunerProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* TunerProcessor::createEditor()
{
    return new TunerEditor (*this);
}

bool TunerProcessor::hasEditor() const { return true; }

// A single fixed program; program changes and renames do nothing.
int TunerProcessor::getNumPrograms() { return 1; }
int TunerProcessor::getCurrentProgram() { return 0; }
void TunerProcessor::setCurrentProgram (int) {}
const juce::String TunerProcessor::getProgramName (int) { return "Default"; }
void TunerProcessor::changeProgramName (int, const juce::String&) {}

// The input may be mono or stereo, but a disabled input gives an empty set and is refused. The
// output must be stereo.
bool TunerProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainIn = layouts.getMainInputChannelSet(); // empty when disabled or absent
    return (mainIn == juce::AudioChannelSet::mono() || mainIn == juce::AudioChannelSet::stereo())
           && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void TunerProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    SavedState::write (apvts, destData);
}

void TunerProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The result of restoreState is discarded here; it is returned only to callers of the
    // Restorable interface.
    restoreState (data, sizeInBytes);
}

bool TunerProcessor::restoreState (const void* data, int sizeInBytes)
{
    return SavedState::read (data, sizeInBytes, apvts);
}

// Reads the stored width from the state tree, not from a live editor.
int TunerProcessor::getSavedEditorWidth() const
{
    return SavedState::editorWidthOf (apvts.state);
}
