#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

#include "HarmonyTargets.h"
#include "PitchClass.h"
#include "PluginEditor.h"
#include "ProcessorSupport.h"
#include "SavedState.h"
#include "ScaleSource.h"

//==============================================================================
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using ParameterKit::boolParameter;
using ParameterKit::choiceParameter;
using ParameterKit::decibelRule;
using ParameterKit::floatParameter;
using ParameterKit::millisecondRule;
using ParameterKit::panRule;
using ParameterKit::percentRule;
using ParameterKit::semitoneRule;
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout HarmonyEngineProcessor::createParameterLayout()
{
    const juce::StringArray intervals { "Close Above", "Wide Above", "Close Below", "Wide Below", "Off" };

    Layout layout;

    layout.add (choiceParameter ("voice1_interval", "Voice 1", intervals, 0),
                choiceParameter ("voice2_interval", "Voice 2", intervals, 2),
                choiceParameter ("voice3_interval", "Voice 3", intervals, 4),
                choiceParameter ("voice4_interval", "Voice 4", intervals, 4));

    layout.add (floatParameter ("voice1_level", "V1 Level", 0.0f, 1.0f, 0.01f, 0.8f, percentRule),
                floatParameter ("voice2_level", "V2 Level", 0.0f, 1.0f, 0.01f, 0.8f, percentRule),
                floatParameter ("voice3_level", "V3 Level", 0.0f, 1.0f, 0.01f, 0.8f, percentRule),
                floatParameter ("voice4_level", "V4 Level", 0.0f, 1.0f, 0.01f, 0.8f, percentRule));

    layout.add (floatParameter ("voice1_pan", "V1 Pan", 0.0f, 1.0f, 0.01f, 0.35f, panRule),
                floatParameter ("voice2_pan", "V2 Pan", 0.0f, 1.0f, 0.01f, 0.65f, panRule),
                floatParameter ("voice3_pan", "V3 Pan", 0.0f, 1.0f, 0.01f, 0.2f, panRule),
                floatParameter ("voice4_pan", "V4 Pan", 0.0f, 1.0f, 0.01f, 0.8f, panRule));

    layout.add (floatParameter ("mix", "Mix", 0.0f, 1.0f, 0.001f, 0.5f, percentRule),
                floatParameter ("lead_gain", "Lead Gain", -24.0f, 12.0f, 0.1f, 0.0f, decibelRule));

    layout.add (choiceParameter ("mode", "Scale Mode", ParameterKit::modeChoices(), 0),
                choiceParameter ("root_note", "Root Note", ParameterKit::noteNames(), 0),
                choiceParameter ("scale_type", "Scale Type", ScaleSource::scaleTypeNames(), 0),
                std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "custom_notes", 0 }, "Custom Notes", 0, 4095, 4095));

    layout.add (floatParameter ("throat", "Throat", -1.0f, 1.0f, 0.001f, 0.0f, semitoneRule),
                boolParameter ("autotune_on", "Autotune"),
                boolParameter ("freeze_pitch", "Freeze Pitch"));

    layout.add (floatParameter ("humanize", "Humanize", 0.0f, 1.0f, 0.01f, 0.0f, percentRule),
                floatParameter ("detune", "Detune", 0.0f, 1.0f, 0.01f, 0.0f, percentRule),
                floatParameter ("harmony_width", "Width", 0.0f, 2.0f, 0.01f, 1.0f, percentRule),
                floatParameter ("harmony_reverb", "Reverb", 0.0f, 1.0f, 0.01f, 0.0f, percentRule),
                floatParameter ("reverb_size", "Reverb Size", 0.0f, 1.0f, 0.01f, 0.5f, percentRule),
                floatParameter ("pitch_thresh", "Sensitivity", 0.3f, 0.95f, 0.01f, 0.55f, percentRule),
                floatParameter ("glide", "Glide", 0.0f, 0.25f, 0.001f, 0.06f, millisecondRule));

    layout.add (choiceParameter ("voice_range", "Voice Range", ParameterKit::voiceRangeChoices(), 1),
                choiceParameter ("key_source", "Key Source", { "MIDI", "Audio", "MIDI + Audio" }, 0),
                floatParameter ("key_stability", "Key Stability", 0.0f, 1.0f, 0.01f, 0.6f, percentRule),
                boolParameter ("key_hold", "Hold Key"),
                choiceParameter ("engine", "Engine", ParameterKit::engineChoices(), 3),
                boolParameter ("key_reset", "Reset Key"));

    return layout;
}

//==============================================================================
HarmonyEngineProcessor::HarmonyEngineProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    for (const auto* id : kParameterIds)
        apvts.addParameterListener (id, this);
}

HarmonyEngineProcessor::~HarmonyEngineProcessor()
{
    cancelPendingUpdate();
    for (const auto* id : kParameterIds)
        apvts.removeParameterListener (id, this);
}

const juce::String HarmonyEngineProcessor::getName() const { return "Sonvero"; }

//==============================================================================
namespace
{
uint32_t xorshift (uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Multiplies x[0, n) by a straight line from `from` to `to` (the value at
// sample n would be `to`), so that a gain change never steps inside a chunk.
void applyRamp (float* x, int n, float from, float to)
{
    const float step = (to - from) / (float) n;
    for (int j = 0; j < n; ++j)
        x[j] *= from + step * (float) j;
}

void addWithRamp (float* dest, const float* source, int n, float from, float to)
{
    const float step = (to - from) / (float) n;
    for (int j = 0; j < n; ++j)
        dest[j] += source[j] * (from + step * (float) j);
}

constexpr float kSilentLevel = 0.0008f;    // lead level at or below which the harmonies rest
constexpr float kSidechainLight = 0.0005f; // sidechain level that lights the activity light
constexpr float kTwoPi = juce::MathConstants<float>::twoPi;
} // namespace

void HarmonyEngineProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    audioRunning.store (false, std::memory_order_relaxed);
    // A rate no detector, engine or reverb can be sized for: nothing is
    // prepared with it, and the processor stays silent until a usable one.
    if (! ProcessorSupport::isSupportedRate (sampleRate))
    {
        maxChunk = 0;
        for (auto& v : voices)
            v.unprepare();
        setLatencySamples (0);
        return;
    }

    preparedRate = sampleRate;
    pitchDetector.prepare (sampleRate);
    chordAnalyzer.prepare (sampleRate);
    maxChunk = ProcessorSupport::chunkLengthFor (samplesPerBlock);

    // Five staggered frame slots, so that the vocoders' costly frame steps do
    // not all land in the same block. The slots are places in the stream
    // counted from here: a voice that rests counts the samples it sits out.
    for (int i = 0; i < kNumVoices; ++i)
    {
        voices[(size_t) i].frameSlot = i;
        voices[(size_t) i].frameCount = kNumVoices;
        voices[(size_t) i].prepare (sampleRate, maxChunk);
    }
    for (auto& b : voiceBuffers)
        b.assign ((size_t) maxChunk, 0.0f);
    monoIn.assign ((size_t) maxChunk, 0.0f);

    chromaAnalyzer.prepare (sampleRate);
    sidechainMono.assign ((size_t) maxChunk, 0.0f);
    sidechainLevel = 0.0f;
    sidechainActive.store (false, std::memory_order_relaxed);

    chunkMidi.clear();
    chunkMidi.ensureSize (ProcessorSupport::kChunkMidiBytes);

    harmonyL.assign ((size_t) maxChunk, 0.0f);
    harmonyR.assign ((size_t) maxChunk, 0.0f);
    reverb.prepare (sampleRate, maxChunk);

    heldTargets.fill (0.0f);
    voiceFades.fill (0.0f);
    for (auto& m : levelMatches)
        m.reset();
    for (size_t i = 0; i < decorrelators.size(); ++i)
        decorrelators[i].prepare (sampleRate, (int) i);
    unshiftedShares.fill (0.0f);
    frozenTargets.fill (0.0f);
    humanizePhases.fill (0.0f);
    heldRatios.fill (1.0f);
    rampsPrimed = false;
    leadCorrecting = false;
    for (size_t i = 0; i < detuneGenerators.size(); ++i)
    {
        detuneGenerators[i] = {};
        detuneGenerators[i].rngState = (uint32_t) (0x9E3779B9u * (uint32_t) (i + 1));
    }

    engine.nonRealtime.store (isNonRealtime(), std::memory_order_relaxed);
    engine.applyAtPreparation (voices.data(), kNumVoices);

    // The dry lead waits for the engines: room for the longest latency any
    // engine has at the lowest voice range, then the delay of the one in use.
    for (auto& v : voices)
        v.setLowestHz (55.0f);
    int longest = 0;
    if (voices[0].prepared.load (std::memory_order_acquire))
        for (const auto& e : voices[0].engines)
            if (e != nullptr)
                longest = std::max (longest, e->getLatencySamples());
    dryDelay.prepare (maxChunk + longest + 2);
    voicingDelay.prepare (maxChunk + longest + 2);
    voicingBuffer.assign ((size_t) maxChunk, 0.0f);
    leadVoicing = 0.0f;

    const float lowest = ParameterKit::lowestHzOfVoiceRange (pitchDetector.voiceRange.load (std::memory_order_relaxed));
    for (auto& v : voices)
        v.setLowestHz (lowest);

    const int latency = EngineChoice::latencyOf (voices[0]);
    dryDelay.setDelay (latency);
    voicingDelay.setDelay (latency - pitchDetector.getWindowSize());
    setLatencySamples (latency);
}

void HarmonyEngineProcessor::releaseResources()
{
    audioRunning.store (false, std::memory_order_relaxed);
    for (auto& v : voices)
        v.reset();
}

double HarmonyEngineProcessor::getTailLengthSeconds() const
{
    return reverbParam.load (std::memory_order_relaxed) > 0.0f ? HarmonyReverb::kTailSeconds : 0.0;
}

float HarmonyEngineProcessor::getAppliedRatio (int voice) const noexcept
{
    return voice >= 0 && voice < kNumVoices ? voices[(size_t) voice].currentRatio : 1.0f;
}

//==============================================================================
void HarmonyEngineProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    engine.noteAudioThread();
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();

    if (engine.offlineFlagChanged (isNonRealtime()))
        resolveAndApplyEngine (true);

    // Silence before any preparation (outside what hosts do) and after one at
    // a rate outside the supported range.
    if (maxChunk < 1)
    {
        buffer.clear();
        return;
    }

    const int keySource = keySourceParam.load (std::memory_order_relaxed);
    chordAnalyzer.midiWeight = keySource == 1 ? 0.0f : 1.0f;
    analyseSidechain (buffer, n, keySource);

    ProcessorSupport::forEachChunk (buffer, midiMessages, maxChunk, chunkMidi,
                                    [this] (juce::AudioBuffer<float>& piece, juce::MidiBuffer& events) { processChunk (piece, events); });
    if (n > 0)
        audioRunning.store (true, std::memory_order_relaxed);
}

void HarmonyEngineProcessor::analyseSidechain (const juce::AudioBuffer<float>& buffer, int n, int keySource) noexcept
{
    const int offset = getMainBusNumInputChannels();
    const int channels = getBusCount (true) > 1 ? std::min (getChannelCountOfBus (true, 1), buffer.getNumChannels() - offset) : 0;
    if (channels <= 0 || n <= 0)
    {
        sidechainActive.store (false, std::memory_order_relaxed);
        if (channels <= 0)
            sidechainNotes = 0; // a sidechain that is not connected plays no chord
        return;
    }

    // The channel average of one piece, with non-finite samples as 0; its peak.
    const auto mixPiece = [&] (int start, int m) {
        float* mono = sidechainMono.data();
        std::fill (mono, mono + m, 0.0f);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* in = buffer.getReadPointer (offset + ch, start);
            for (int j = 0; j < m; ++j)
                mono[j] += in[j];
        }
        const float scale = 1.0f / (float) channels;
        float peak = 0.0f;
        for (int j = 0; j < m; ++j)
        {
            mono[j] = std::isfinite (mono[j]) ? mono[j] * scale : 0.0f;
            peak = std::max (peak, std::abs (mono[j]));
        }
        return peak;
    };

    // The level first: what stays below the activity light's threshold (noise,
    // bleed, dither) gives neither chord notes nor key evidence. A part that
    // has faded out leaves no chord behind, and when it plays again its chord
    // is read afresh from the next analysis.
    float peak = 0.0f;
    for (int start = 0; start < n; start += maxChunk)
        peak = std::max (peak, mixPiece (start, std::min (n - start, maxChunk)));
    const float decay = std::exp (-((float) n / (float) preparedRate) / 0.3f);
    sidechainLevel = std::max (sidechainLevel * decay, peak);
    const bool audible = sidechainLevel > kSidechainLight;
    sidechainActive.store (audible, std::memory_order_relaxed);

    // With the key from MIDI the sidechain is not analysed, so the notes of
    // its last analysis say nothing of what it plays now: it gives none (its
    // light still follows it).
    const bool analyse = keySource != 0 && audible;
    if (! analyse)
        sidechainNotes = 0;

    for (int start = 0; start < n; start += maxChunk)
    {
        const int m = std::min (n - start, maxChunk);
        mixPiece (start, m);
        if (chromaAnalyzer.process (sidechainMono.data(), m, analyse))
        {
            chordAnalyzer.addChroma (chromaAnalyzer.chroma, 0.05f);
            sidechainNotes = pitchClassMask (chromaAnalyzer.getActiveNotes (0.25f, 4));
        }
    }
}

//==============================================================================
// The chunk step: the whole block, or one piece of it, from MIDI and the sung
// lead to the output. Telemetry is published once per chunk.

void HarmonyEngineProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const auto settings = readSettings();

    takeKeyAndMidi (midi, n);
    const auto lead = detectLead (buffer, n, settings.pitchThreshold);

    // The dry lead keeps in time with the engine now in use. A change of
    // engine moves it at once, without a crossfade.
    dryDelay.setDelay (EngineChoice::latencyOf (voices[0]));
    // The detector tells that a note is sung (or no longer) about one
    // analysis window after it happens, so its word is delayed that much less
    // than the lead to meet the engines' output of the same moment.
    voicingDelay.setDelay (dryDelay.delay - pitchDetector.getWindowSize());

    const int allowed = allowedNotes (settings);
    const int chord = chordNotes();

    // What the harmonies are built on: the sung pitch, or with autotune the
    // allowed note the lead is corrected to.
    float referenceHz = lead.hz;
    if (lead.voiced && settings.autotune)
        referenceHz = HarmonyTargets::hzOf ((float) HarmonyTargets::correctedLeadNote (HarmonyTargets::noteOf (lead.hz), allowed));

    followLeadLevel (n);
    const auto targets = chooseTargets (lead, referenceHz, chord, allowed, settings);
    publishScope (lead, targets, settings, allowed, chord);

    for (auto& v : voices)
        v.glideSeconds = settings.glide;
    delayDryLead (lead, n);
    renderHarmonyVoices (targets, lead.hz, settings, n);
    renderLead (lead, referenceHz, settings.autotune, n);
    mixToOutput (buffer, settings, n);
}

HarmonyEngineProcessor::ChunkSettings HarmonyEngineProcessor::readSettings() const noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    ChunkSettings s;
    s.mode = modeParam.load (relaxed);
    s.rootNote = rootNoteParam.load (relaxed);
    s.scaleType = scaleTypeParam.load (relaxed);
    s.customNotes = customNotesParam.load (relaxed);
    for (size_t v = 0; v < 4; ++v)
    {
        s.intervals[v] = intervalParam[v].load (relaxed);
        s.levels[v] = levelParam[v].load (relaxed);
        s.pans[v] = panParam[v].load (relaxed);
    }
    s.autotune = autotuneParam.load (relaxed);
    s.freeze = freezeParam.load (relaxed);
    s.pitchThreshold = pitchThreshParam.load (relaxed);
    s.glide = glideParam.load (relaxed);
    s.throat = throatParam.load (relaxed);
    s.detune = detuneParam.load (relaxed);
    s.humanize = humanizeParam.load (relaxed);
    s.mix = mixParam.load (relaxed);
    s.leadGainDb = leadGainParam.load (relaxed);
    s.width = widthParam.load (relaxed);
    s.reverb = reverbParam.load (relaxed);
    s.reverbSize = reverbSizeParam.load (relaxed);
    return s;
}

void HarmonyEngineProcessor::takeKeyAndMidi (const juce::MidiBuffer& midi, int n) noexcept
{
    // A key reset also forgets the remembered MIDI chord and the held
    // harmony, so that nothing of the old key lingers.
    if (resetKeyRequest.exchange (false, std::memory_order_acq_rel))
    {
        chordAnalyzer.resetKey();
        heldTargets.fill (0.0f);
        heldRatios.fill (1.0f);
        midiChord = 0;
    }
    // Every note of the chunk counts before its key update, wherever it falls.
    for (const auto event : midi)
        chordAnalyzer.handleMidiMessage (event.data, event.numBytes);
    chordAnalyzer.update (n);
}

HarmonyEngineProcessor::LeadPitch HarmonyEngineProcessor::detectLead (const juce::AudioBuffer<float>& buffer, int n,
                                                                      float threshold) noexcept
{
    // The lead in mono; nothing non-finite reaches the detector or an engine.
    float* mono = monoIn.data();
    ProcessorSupport::monoLead (buffer, getMainBusNumInputChannels(), mono, n);

    pitchDetector.process (mono, n);
    LeadPitch lead;
    lead.hz = pitchDetector.getFrequency();
    const float confidence = pitchDetector.getConfidence();
    pitchHz.store (lead.hz, std::memory_order_relaxed);
    pitchConfidence.store (confidence, std::memory_order_relaxed);
    lead.voiced = lead.hz > 0.0f && confidence >= threshold;

    // Every engine is told the sung period; 0 says there is none to trust.
    const float sampleRate = (float) preparedRate;
    for (auto& v : voices)
        v.sourcePeriod = lead.voiced ? sampleRate / lead.hz : 0.0f;
    return lead;
}

int HarmonyEngineProcessor::allowedNotes (const ChunkSettings& s) const noexcept
{
    // "MIDI Scale": the tracked key, which stays in use while a reset looks
    // for a new one. Before any key (and when a re-detection found none) the
    // chosen root and scale stand in.
    if (s.mode == 0
        && (chordAnalyzer.hasKey.load (std::memory_order_relaxed) || chordAnalyzer.redetecting.load (std::memory_order_relaxed)))
        return pitchClassMask (chordAnalyzer.keyScale);
    return HarmonyTargets::modeNotes (s.mode, s.rootNote, s.scaleType, s.customNotes);
}

int HarmonyEngineProcessor::chordNotes() noexcept
{
    // A chord played on MIDI stays in force after its notes are released,
    // until another is held or the key is reset; only without one do the
    // sidechain's notes count.
    if (chordAnalyzer.heldCount > 0)
    {
        midiChord = 0;
        for (int note = 0; note < 128; ++note)
            if (chordAnalyzer.heldNotes[note])
                midiChord |= 1 << (note % 12);
    }
    return midiChord != 0 ? midiChord : sidechainNotes;
}

void HarmonyEngineProcessor::followLeadLevel (int n) noexcept
{
    // A peak follower with a 0.25 s release. Once the singer has been silent
    // a while, the held harmony state goes, so the next phrase starts afresh.
    const float* mono = monoIn.data();
    float peak = 0.0f;
    for (int j = 0; j < n; ++j)
        peak = std::max (peak, std::abs (mono[j]));
    inputLevel = std::max (peak, inputLevel * std::exp (-4.0f * (float) n / (float) preparedRate));
    if (inputLevel <= kSilentLevel)
    {
        heldTargets.fill (0.0f);
        heldRatios.fill (1.0f);
    }
}

std::array<float, 4> HarmonyEngineProcessor::chooseTargets (const LeadPitch& lead, float referenceHz, int chord,
                                                            int allowed, const ChunkSettings& s) noexcept
{
    using namespace HarmonyTargets;

    // Frozen: whatever the last chunk before the freeze sang, silence or not.
    // With nothing pinned (Freeze already on when a session loads or a render
    // starts, or switched on in a silence) the chunks run on as unfrozen
    // until the first voiced one, whose targets are then pinned.
    const bool pinned = std::any_of (frozenTargets.begin(), frozenTargets.end(), [] (float t) { return t > 0.0f; });
    if (s.freeze && pinned)
        return frozenTargets;

    // Through a breath the last voiced chunk's targets hold, until silence
    // clears them.
    std::array<float, 4> targets = heldTargets;
    if (lead.voiced)
    {
        const int reference = referenceHz > 0.0f ? roundHalfAway (noteOf (referenceHz)) : -1;
        for (size_t v = 0; v < 4; ++v)
        {
            const int note = harmonyNote (reference, s.intervals[v], chord, allowed);
            targets[v] = note >= 0 ? hzOf ((float) note) : 0.0f;
        }
        heldTargets = targets;
    }
    frozenTargets = targets;
    return targets;
}

void HarmonyEngineProcessor::publishScope (const LeadPitch& lead, const std::array<float, 4>& targets,
                                           const ChunkSettings& s, int allowed, int chord) noexcept
{
    using namespace HarmonyTargets;
    constexpr auto relaxed = std::memory_order_relaxed;
    scopeNotes[0].store (lead.voiced ? noteOf (lead.hz) : -1.0f, relaxed);
    // A held or frozen target of a voice since set to "Off" is not shown.
    for (size_t v = 0; v < 4; ++v)
        scopeNotes[v + 1].store (targets[v] > 0.0f && s.intervals[v] < Off ? noteOf (targets[v]) : -1.0f, relaxed);
    targetMask.store (allowed, relaxed);
    chordMask.store (chord, relaxed);
}

void HarmonyEngineProcessor::DetuneWalk::advance (float depth, float sampleRate, int n) noexcept
{
    if (! (depth > 0.0f && sampleRate > 0.0f))
    {
        cents = step = 0.0f;
        samplesLeft = 0;
        return;
    }

    if (samplesLeft < 1)
    {
        uint32_t x = xorshift (rngState);
        const float u1 = (float) (x & 0xFFFFFFu) / 16777215.0f;
        const int length = std::max (1, (int) (sampleRate * (0.6f + 1.6f * u1)));
        x = xorshift (x);
        rngState = x;
        const float u2 = (float) (x & 0xFFFFFFu) / 16777215.0f;
        float t = depth * (2.0f * u2 - 1.0f);
        // A new segment always moves a fair way.
        if (std::abs (t - cents) < 0.4f * depth)
            t = std::clamp (cents - t, -depth, depth);
        step = (t - cents) / (float) length;
        samplesLeft = length;
    }
    // A segment that ends inside the chunk waits for the next chunk to start
    // the next one.
    const int m = std::min (n, samplesLeft);
    cents = std::clamp (cents + step * (float) m, -depth, depth);
    samplesLeft -= m;
}

void HarmonyEngineProcessor::delayDryLead (const LeadPitch& lead, int n) noexcept
{
    // The dry lead, delayed to line up with the engines, in the lead's buffer:
    // the harmony voices measure their level against it, and it is what is
    // heard unless the corrected lead replaces it. It runs every chunk, so
    // that it is filled when autotune stops.
    dryDelay.process (monoIn.data(), voiceBuffers[kLead].data(), n);

    // Whether what the engines give out now was sung: the level match keeps
    // a shifted note and a breath or a consonant each at the lead's level,
    // and the live engine's unshifted breath gets a waveform of its own.
    float* voicing = voicingBuffer.data();
    std::fill (voicing, voicing + n, lead.voiced ? 1.0f : 0.0f);
    voicingDelay.process (voicing, voicing, n);
    const float a = 1.0f / (1.0f + 0.01f * (float) preparedRate);
    for (int j = 0; j < n; ++j)
        leadVoicing += (voicing[j] - leadVoicing) * a;
}

void HarmonyEngineProcessor::renderHarmonyVoices (const std::array<float, 4>& targets, float detectedHz,
                                                  const ChunkSettings& s, int n)
{
    const float sampleRate = (float) preparedRate;
    const float dt = (float) n / sampleRate;

    // Humanize: one slow oscillator per voice, at 0.13, 0.18, 0.23 and
    // 0.28 Hz, so the voices never drift together. They rest at "humanize" 0.
    if (s.humanize > 0.0f)
        for (size_t i = 0; i < 4; ++i)
        {
            humanizePhases[i] += kTwoPi * dt * (0.13f + 0.05f * (float) i);
            if (humanizePhases[i] > kTwoPi)
                humanizePhases[i] -= kTwoPi;
        }

    const float fadeStep = dt / (dt + 0.01f); // a 10 ms envelope
    const float formant = 6.0f * s.throat;
    const float depth = 20.0f * s.detune;      // cents
    const float humanizeOctaves = 0.02f * s.humanize;
    const float* mono = monoIn.data();
    const float* delayedLead = voiceBuffers[kLead].data();
    bool flushedOne = false;

    for (size_t i = 0; i < 4; ++i)
    {
        float* out = voiceBuffers[i].data();
        const bool active = inputLevel > kSilentLevel && targets[i] > 0.0f && s.intervals[i] < HarmonyTargets::Off;
        // A voice that rests and has faded out costs nothing: its engine, its
        // drift and its gain all stand still. Its engines are cleared for its
        // next entry meanwhile, one engine per chunk, so that the voices that
        // start together with the next phrase do not all clear theirs then;
        // and it counts the chunk, so that its frame steps keep their slot.
        const bool fromSilence = voiceFades[i] < 0.001f;
        if (fromSilence && ! active)
        {
            std::fill (out, out + n, 0.0f);
            voices[i].rest (n);
            if (! flushedOne)
                flushedOne = voices[i].flushOneEngine();
            continue;
        }

        // The ratio maps the detected pitch onto the target, so the voice
        // lands on its note whatever the singer's intonation. Without a
        // detected pitch it keeps its last ratio; a fading voice glides back
        // toward the lead.
        float ratio = 1.0f;
        if (active)
        {
            ratio = std::clamp (detectedHz > 0.0f ? targets[i] / detectedHz : heldRatios[i], 0.25f, 4.0f);
            heldRatios[i] = ratio;
        }

        auto& walk = detuneGenerators[i];
        walk.advance (depth, sampleRate, n);
        if (s.detune > 0.0f && active)
            ratio *= std::exp2 (walk.cents / 1200.0f);
        if (s.humanize > 0.0f && active)
            ratio *= std::exp2 (humanizeOctaves * std::sin (humanizePhases[i]));

        auto& voice = voices[i];
        auto& match = levelMatches[i];
        if (fromSilence)
        {
            // A new entry starts on its own note from clean engines: no glide
            // up from the lead's pitch or from the voice's last note.
            voice.flush();
            voice.currentRatio = ratio;
            match.restart();
            decorrelators[i].clear();
        }
        voice.formantSemitones = formant;
        voice.targetRatio = ratio;
        const int engineBefore = voice.activeType;
        voice.processBlock (mono, out, n);
        ProcessorSupport::zeroNonFinite (out, n);
        if (voice.activeType != engineBefore)
            match.restart(); // the voice switched engines, and the new one starts from silence

        // What the engine passed through unshifted while nothing was sung
        // (a breath, a consonant) becomes this voice's own, as a shifted one
        // would be, rather than a copy of the lead's.
        const float shifted = voice.shiftedShare();
        const float unshifted = (1.0f - leadVoicing) * (1.0f - shifted);
        decorrelators[i].process (out, n, fromSilence ? unshifted : unshiftedShares[i], unshifted);
        unshiftedShares[i] = unshifted;

        // The voice at the lead's level, whichever engine shifted it.
        const float m0 = match.gain();
        const float m1 = match.follow (delayedLead, out, n, preparedRate, dryDelay.delay, active,
                                       std::min (leadVoicing, shifted));
        if (n >= 1)
            applyRamp (out, n, m0, m1);

        const float g0 = voiceFades[i];
        const float g1 = g0 + ((active ? 1.0f : 0.0f) - g0) * fadeStep;
        voiceFades[i] = g1;
        if (n >= 1)
            applyRamp (out, n, g0, g1);
    }
}

void HarmonyEngineProcessor::renderLead (const LeadPitch& lead, float referenceHz, bool autotune, int n)
{
    // The delayed dry lead is in the lead's buffer already; the corrected
    // lead replaces it.
    float* out = voiceBuffers[kLead].data();
    if (autotune)
    {
        // Autotune just turned on: the corrected lead starts from clean
        // engines at the sung pitch. Unvoiced chunks keep the last ratio.
        auto& voice = voices[kLead];
        float ratio = heldRatios[kLead];
        if (! leadCorrecting)
        {
            voice.flush();
            heldRatios[kLead] = ratio = 1.0f;
        }
        if (referenceHz > 0.0f && lead.hz > 0.0f && lead.voiced)
        {
            ratio = std::clamp (referenceHz / lead.hz, 0.25f, 4.0f);
            heldRatios[kLead] = ratio;
        }
        // "throat" shapes the harmonies only: the lead's formants stay put.
        voice.targetRatio = ratio;
        voice.processBlock (monoIn.data(), out, n);
        ProcessorSupport::zeroNonFinite (out, n);
    }
    else
    {
        voices[kLead].rest (n); // counted, so that its frame steps keep their slot
    }
    leadCorrecting = autotune;
}

void HarmonyEngineProcessor::mixToOutput (juce::AudioBuffer<float>& buffer, const ChunkSettings& s, int n) noexcept
{
    // Equal power: "mix" 0 is the lead alone, 1 the harmonies alone, 0.5 both
    // at 0.707; pan 0 is hard left, 1 hard right. "lead_gain" at the bottom
    // of its range mutes the lead.
    MixGains gains;
    const float wet = std::sin (juce::MathConstants<float>::halfPi * s.mix);
    const float dryMix = std::cos (juce::MathConstants<float>::halfPi * s.mix);
    const float leadLinear = s.leadGainDb <= -24.0f ? 0.0f : std::pow (10.0f, s.leadGainDb / 20.0f);
    gains.dry = dryMix * leadLinear;
    for (size_t i = 0; i < 4; ++i)
    {
        const float pan = juce::MathConstants<float>::halfPi * s.pans[i];
        gains.left[i] = wet * s.levels[i] * std::cos (pan);
        gains.right[i] = wet * s.levels[i] * std::sin (pan);
    }
    // The first chunk after preparation starts at its own gains.
    if (! rampsPrimed)
    {
        rampDry = gains.dry;
        rampLeft = gains.left;
        rampRight = gains.right;
        rampsPrimed = true;
    }

    mixHarmonyBus (gains, n);

    // Width and reverb act on the harmonies only, never on the lead.
    float* busL = harmonyL.data();
    float* busR = harmonyR.data();
    if (std::abs (s.width - 1.0f) > 0.0001f)
        for (int j = 0; j < n; ++j)
        {
            const float mid = (busL[j] + busR[j]) * 0.5f;
            const float side = (busL[j] - busR[j]) * 0.5f * s.width;
            busL[j] = mid + side;
            busR[j] = mid - side;
        }
    reverb.process (busL, busR, n, s.reverb, s.reverbSize);

    writeOutput (buffer, gains.dry, n);
}

void HarmonyEngineProcessor::mixHarmonyBus (const MixGains& gains, int n) noexcept
{
    // Each voice's gains ramp from the last chunk's, so moving a level or a
    // pan never steps inside a chunk.
    if (n >= 1)
    {
        float* busL = harmonyL.data();
        float* busR = harmonyR.data();
        std::fill (busL, busL + n, 0.0f);
        std::fill (busR, busR + n, 0.0f);
        for (size_t i = 0; i < 4; ++i)
        {
            addWithRamp (busL, voiceBuffers[i].data(), n, rampLeft[i], gains.left[i]);
            addWithRamp (busR, voiceBuffers[i].data(), n, rampRight[i], gains.right[i]);
        }
    }
    rampLeft = gains.left;
    rampRight = gains.right;
}

void HarmonyEngineProcessor::writeOutput (juce::AudioBuffer<float>& buffer, float dryGain, int n) noexcept
{
    // The lead (dry or corrected) ramped to its gain, plus the harmony bus;
    // a one-channel output gets the bus folded to mono. The sidechain's
    // channels after the output's are left as they are.
    const float* lead = voiceBuffers[kLead].data();
    const float* busL = harmonyL.data();
    const float* busR = harmonyR.data();
    const int outputs = std::min (getMainBusNumOutputChannels(), buffer.getNumChannels());
    if (n >= 1)
        for (int c = 0; c < outputs; ++c)
        {
            float* out = buffer.getWritePointer (c);
            const float step = (dryGain - rampDry) / (float) n;
            for (int j = 0; j < n; ++j)
                out[j] = lead[j] * (rampDry + step * (float) j);
            if (outputs == 1)
                for (int j = 0; j < n; ++j)
                    out[j] += 0.5f * (busL[j] + busR[j]);
            else
                juce::FloatVectorOperations::add (out, c == 0 ? busL : busR, n);
            // However extreme the input, the host never gets a non-finite sample.
            ProcessorSupport::zeroNonFinite (out, n);
        }
    rampDry = dryGain;
}

bool HarmonyEngineProcessor::acceptsMidi() const { return true; }
bool HarmonyEngineProcessor::producesMidi() const { return false; }
bool HarmonyEngineProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* HarmonyEngineProcessor::createEditor()
{
    return new HarmonyEngineEditor (*this);
}

bool HarmonyEngineProcessor::hasEditor() const { return true; }

int HarmonyEngineProcessor::getNumPrograms() { return 1; }
int HarmonyEngineProcessor::getCurrentProgram() { return 0; }
void HarmonyEngineProcessor::setCurrentProgram (int) {}
const juce::String HarmonyEngineProcessor::getProgramName (int) { return "Default"; }
void HarmonyEngineProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
bool HarmonyEngineProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    if (layouts.getMainOutputChannelSet() != stereo)
        return false;

    // No input bus at all, or a disabled main input, gives an empty set here.
    const auto mainIn = layouts.getMainInputChannelSet();
    if (mainIn != mono && mainIn != stereo)
        return false;

    // Ardour (7.3) agrees a mono main input with a VST3 and then hands it two
    // channels anyway; JUCE's wrapper then runs the block on silence. Asking for
    // stereo there makes Ardour feed the track into the left channel instead.
    // (Its session tools run from Ardour's own folder under other names.)
    if (mainIn == mono && wrapperType == wrapperType_VST3
        && (juce::PluginHostType().isArdour() || juce::PluginHostType::getHostPath().containsIgnoreCase ("ardour")))
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto& sidechain = layouts.inputBuses.getReference (1);
        if (! sidechain.isDisabled() && sidechain != mono && sidechain != stereo)
            return false;
    }
    return true;
}

//==============================================================================
void HarmonyEngineProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    SavedState::write (apvts, destData);
}

void HarmonyEngineProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool HarmonyEngineProcessor::restoreState (const void* data, int sizeInBytes)
{
    return SavedState::read (data, sizeInBytes, apvts);
}

int HarmonyEngineProcessor::getSavedEditorWidth() const
{
    return SavedState::editorWidthOf (apvts.state);
}

//==============================================================================
void HarmonyEngineProcessor::parameterChanged (const juce::String& id, float value)
{
    // Hosts and state files can deliver anything; a value that is no number
    // would become undefined casts and NaN gains downstream.
    if (! std::isfinite (value))
        return;

    constexpr auto relaxed = std::memory_order_relaxed;
    const int asInt = ParameterKit::truncatedToInt (value);
    const bool asBool = value >= 0.5f;

    struct FloatCache
    {
        const char* id;
        std::atomic<float>* cache;
    };
    const FloatCache floats[] = {
        { "mix", &mixParam }, { "lead_gain", &leadGainParam }, { "detune", &detuneParam },
        { "harmony_width", &widthParam }, { "harmony_reverb", &reverbParam }, { "reverb_size", &reverbSizeParam },
        { "voice1_level", &levelParam[0] }, { "voice2_level", &levelParam[1] },
        { "voice3_level", &levelParam[2] }, { "voice4_level", &levelParam[3] },
        { "voice1_pan", &panParam[0] }, { "voice2_pan", &panParam[1] },
        { "voice3_pan", &panParam[2] }, { "voice4_pan", &panParam[3] },
        { "humanize", &humanizeParam }, { "pitch_thresh", &pitchThreshParam }, { "glide", &glideParam },
    };
    for (const auto& entry : floats)
        if (id == entry.id)
        {
            entry.cache->store (value, relaxed);
            return;
        }

    struct IntCache
    {
        const char* id;
        std::atomic<int>* cache;
    };
    const IntCache ints[] = {
        { "mode", &modeParam }, { "root_note", &rootNoteParam }, { "scale_type", &scaleTypeParam },
        { "custom_notes", &customNotesParam }, { "key_source", &keySourceParam },
        { "voice1_interval", &intervalParam[0] }, { "voice2_interval", &intervalParam[1] },
        { "voice3_interval", &intervalParam[2] }, { "voice4_interval", &intervalParam[3] },
    };
    for (const auto& entry : ints)
        if (id == entry.id)
        {
            entry.cache->store (asInt, relaxed);
            return;
        }

    if (id == "autotune_on")
        autotuneParam.store (asBool, relaxed);
    else if (id == "freeze_pitch")
        freezeParam.store (asBool, relaxed);
    else if (id == "throat")
    {
        throatParam.store (value, relaxed);
        engine.setThroat (value);
        resolveAndApplyEngine (false);
    }
    else if (id == "voice_range")
    {
        const int range = std::clamp (asInt, 0, 2);
        pitchDetector.voiceRange.store (range, relaxed);
        for (auto& v : voices)
            v.setLowestHz (ParameterKit::lowestHzOfVoiceRange (range));
        // The live engine's latency follows the lowest frequency.
        reportLatency();
    }
    else if (id == "key_stability")
        chordAnalyzer.stability.store (std::clamp (value, 0.0f, 1.0f), relaxed);
    else if (id == "key_hold")
        chordAnalyzer.holdKey.store (asBool, relaxed);
    else if (id == "engine")
    {
        engine.engineChoice.store (asInt, relaxed);
        resolveAndApplyEngine (false);
    }
    else if (id == "key_reset" && asBool)
    {
        resetKeyRequest.store (true, std::memory_order_release);
        resetButtonPending.store (true, std::memory_order_release);
        triggerAsyncUpdate();
    }
}

void HarmonyEngineProcessor::resolveAndApplyEngine (bool deferLatency)
{
    if (engine.resolve (voices.data(), kNumVoices))
        engine.reportLatency (*this, *this, voices[0], deferLatency);
}

void HarmonyEngineProcessor::reportLatency()
{
    engine.reportLatency (*this, *this, voices[0], false);
}

void HarmonyEngineProcessor::handleAsyncUpdate()
{
    engine.reportPending (*this, voices[0]);
    if (resetButtonPending.exchange (false, std::memory_order_acq_rel))
        ProcessorSupport::returnSwitchToOff (apvts, "key_reset");
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new HarmonyEngineProcessor();
}
