#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

#include "HarmonyTargets.h"
#include "PitchClass.h"
#include "PluginEditor.h"
#include "ProcessorSupport.h"
#include "Rounding.h"
#include "SavedState.h"
#include "ScaleSource.h"

//==============================================================================
namespace HarmonyText
{
// Texts must read the same whatever rounding mode the host left on the thread
// that asks for them: products, rounding and decimals go through helpers that
// give the default mode's result in every mode.
juce::String panText (float value, int)
{
    const int n = rounding::halfEven (rounding::product (rounding::difference (value, 0.5f), 200.0f));
    if (n == 0)
        return "C";
    return n < 0 ? "L" + juce::String (-n) : "R" + juce::String (n);
}

juce::String decibelText (float value, int)
{
    // The bottom of the range mutes the lead.
    if (value <= -24.0f)
        return "-inf dB";
    return juce::String (rounding::withOneDecimal (value)) + " dB";
}

juce::String millisecondText (float value, int)
{
    return juce::String (rounding::halfEven (rounding::product (value, 1000.0f))) + " ms";
}
} // namespace HarmonyText

//==============================================================================
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using ParameterKit::boolParameter;
using ParameterKit::choiceParameter;
using ParameterKit::floatParameter;

juce::AudioParameterFloatAttributes percentAttributes()
{
    return juce::AudioParameterFloatAttributes().withStringFromValueFunction (HarmonyText::percentText);
}

juce::AudioParameterFloatAttributes panAttributes()
{
    return juce::AudioParameterFloatAttributes().withStringFromValueFunction (HarmonyText::panText);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout HarmonyEngineProcessor::createParameterLayout()
{
    const juce::StringArray intervals { "Close Above", "Wide Above", "Close Below", "Wide Below", "Off" };

    Layout layout;

    layout.add (choiceParameter ("voice1_interval", "Voice 1", intervals, 0),
                choiceParameter ("voice2_interval", "Voice 2", intervals, 2),
                choiceParameter ("voice3_interval", "Voice 3", intervals, 4),
                choiceParameter ("voice4_interval", "Voice 4", intervals, 4));

    layout.add (floatParameter ("voice1_level", "V1 Level", 0.0f, 1.0f, 0.01f, 0.8f, percentAttributes()),
                floatParameter ("voice2_level", "V2 Level", 0.0f, 1.0f, 0.01f, 0.8f, percentAttributes()),
                floatParameter ("voice3_level", "V3 Level", 0.0f, 1.0f, 0.01f, 0.8f, percentAttributes()),
                floatParameter ("voice4_level", "V4 Level", 0.0f, 1.0f, 0.01f, 0.8f, percentAttributes()));

    layout.add (floatParameter ("voice1_pan", "V1 Pan", 0.0f, 1.0f, 0.01f, 0.35f, panAttributes()),
                floatParameter ("voice2_pan", "V2 Pan", 0.0f, 1.0f, 0.01f, 0.65f, panAttributes()),
                floatParameter ("voice3_pan", "V3 Pan", 0.0f, 1.0f, 0.01f, 0.2f, panAttributes()),
                floatParameter ("voice4_pan", "V4 Pan", 0.0f, 1.0f, 0.01f, 0.8f, panAttributes()));

    layout.add (floatParameter ("mix", "Mix", 0.0f, 1.0f, 0.001f, 0.5f, percentAttributes()),
                floatParameter ("lead_gain", "Lead Gain", -24.0f, 12.0f, 0.1f, 0.0f,
                                juce::AudioParameterFloatAttributes().withStringFromValueFunction (HarmonyText::decibelText)));

    layout.add (choiceParameter ("mode", "Scale Mode", ParameterKit::modeChoices(), 0),
                choiceParameter ("root_note", "Root Note", ParameterKit::noteNames(), 0),
                choiceParameter ("scale_type", "Scale Type", ScaleSource::scaleTypeNames(), 0),
                std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "custom_notes", 0 }, "Custom Notes", 0, 4095, 4095));

    layout.add (floatParameter ("throat", "Throat", -1.0f, 1.0f, 0.001f, 0.0f,
                                juce::AudioParameterFloatAttributes().withStringFromValueFunction (HarmonyText::semitoneText)),
                boolParameter ("autotune_on", "Autotune"),
                boolParameter ("freeze_pitch", "Freeze Pitch"));

    layout.add (floatParameter ("humanize", "Humanize", 0.0f, 1.0f, 0.01f, 0.0f, percentAttributes()),
                floatParameter ("detune", "Detune", 0.0f, 1.0f, 0.01f, 0.0f, percentAttributes()),
                floatParameter ("harmony_width", "Width", 0.0f, 2.0f, 0.01f, 1.0f, percentAttributes()),
                floatParameter ("harmony_reverb", "Reverb", 0.0f, 1.0f, 0.01f, 0.0f, percentAttributes()),
                floatParameter ("reverb_size", "Reverb Size", 0.0f, 1.0f, 0.01f, 0.5f, percentAttributes()),
                floatParameter ("pitch_thresh", "Sensitivity", 0.3f, 0.95f, 0.01f, 0.55f, percentAttributes()),
                floatParameter ("glide", "Glide", 0.0f, 0.25f, 0.001f, 0.06f,
                                juce::AudioParameterFloatAttributes().withStringFromValueFunction (HarmonyText::millisecondText)));

    layout.add (choiceParameter ("voice_range", "Voice Range", ParameterKit::voiceRangeChoices(), 1),
                choiceParameter ("key_source", "Key Source", { "MIDI", "Audio", "MIDI + Audio" }, 0),
                floatParameter ("key_stability", "Key Stability", 0.0f, 1.0f, 0.01f, 0.6f, percentAttributes()),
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
float lowestHzForRange (int range)
{
    return range == 0 ? 55.0f : range == 2 ? 150.0f : 80.0f;
}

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
    preparedRate = sampleRate;
    pitchDetector.prepare (sampleRate);
    chordAnalyzer.prepare (sampleRate);
    maxChunk = std::max (1, samplesPerBlock);

    // Five staggered frame slots, so that the vocoders' costly frame steps do
    // not all land in the same block.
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
    chunkMidi.ensureSize (2048);

    harmonyL.assign ((size_t) maxChunk, 0.0f);
    harmonyR.assign ((size_t) maxChunk, 0.0f);
    reverb.prepare (sampleRate, maxChunk);

    heldTargets.fill (0.0f);
    voiceFades.fill (0.0f);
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

    const float lowest = lowestHzForRange (pitchDetector.voiceRange.load (std::memory_order_relaxed));
    for (auto& v : voices)
        v.setLowestHz (lowest);

    const int latency = EngineChoice::latencyOf (voices[0]);
    dryDelay.setDelay (latency);
    setLatencySamples (latency);
}

void HarmonyEngineProcessor::releaseResources()
{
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

    // A block before any preparation is outside what hosts do; it gets silence.
    if (maxChunk < 1)
    {
        buffer.clear();
        return;
    }

    const int keySource = keySourceParam.load (std::memory_order_relaxed);
    chordAnalyzer.midiWeight = keySource == 1 ? 0.0f : 1.0f;
    analyseSidechain (buffer, n, keySource);

    if (n <= maxChunk)
    {
        processChunk (buffer, midiMessages);
        return;
    }

    for (int start = 0; start < n; start += maxChunk)
    {
        const int m = std::min (n - start, maxChunk);
        // A view of every channel of the block (up to 32 need no allocation).
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, m);
        chunkMidi.clear();
        for (auto it = midiMessages.findNextSamplePosition (start); it != midiMessages.cend(); ++it)
        {
            const auto event = *it;
            if (event.samplePosition >= start + m)
                break;
            chunkMidi.addEvent (event.data, event.numBytes, event.samplePosition - start);
        }
        processChunk (piece, chunkMidi);
    }
}

void HarmonyEngineProcessor::analyseSidechain (const juce::AudioBuffer<float>& buffer, int n, int keySource) noexcept
{
    const int offset = getMainBusNumInputChannels();
    const int channels = getBusCount (true) > 1 ? std::min (getChannelCountOfBus (true, 1), buffer.getNumChannels() - offset) : 0;
    if (channels <= 0 || n <= 0)
    {
        sidechainActive.store (false, std::memory_order_relaxed);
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
    // bleed, dither) gives neither chord notes nor key evidence.
    float peak = 0.0f;
    for (int start = 0; start < n; start += maxChunk)
        peak = std::max (peak, mixPiece (start, std::min (n - start, maxChunk)));
    const float decay = std::exp (-((float) n / (float) preparedRate) / 0.3f);
    sidechainLevel = std::max (sidechainLevel * decay, peak);
    const bool audible = sidechainLevel > kSidechainLight;
    sidechainActive.store (audible, std::memory_order_relaxed);

    const bool analyse = keySource != 0 && audible;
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
void HarmonyEngineProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    using namespace HarmonyTargets;
    constexpr auto relaxed = std::memory_order_relaxed;

    const int n = buffer.getNumSamples();
    const float sampleRate = (float) preparedRate;
    const int inputs = getMainBusNumInputChannels();

    // Key: a pending reset, this chunk's MIDI, the key estimate.
    if (resetKeyRequest.exchange (false, std::memory_order_acq_rel))
    {
        chordAnalyzer.resetKey();
        heldTargets.fill (0.0f);
        heldRatios.fill (1.0f);
        midiChord = 0;
    }
    for (const auto event : midi)
        chordAnalyzer.handleMidiMessage (event.data, event.numBytes);
    chordAnalyzer.update (n);

    // The lead in mono; nothing non-finite reaches the detector or an engine.
    float* mono = monoIn.data();
    ProcessorSupport::monoLead (buffer, inputs, mono, n);

    // Pitch.
    const float threshold = pitchThreshParam.load (relaxed);
    pitchDetector.process (mono, n);
    const float f = pitchDetector.getFrequency();
    const float confidence = pitchDetector.getConfidence();
    pitchHz.store (f, relaxed);
    pitchConfidence.store (confidence, relaxed);
    const bool voiced = f > 0.0f && confidence >= threshold;
    for (auto& v : voices)
        v.sourcePeriod = voiced ? sampleRate / f : 0.0f;

    dryDelay.setDelay (EngineChoice::latencyOf (voices[0]));

    // The pitch classes the harmonies may use.
    int allowed = 0;
    switch (modeParam.load (relaxed))
    {
        case 3: allowed = 0xFFF; break;
        case 2: allowed = customNotesParam.load (relaxed) & 0xFFF; break;
        case 1: allowed = pitchClassMask (ScaleSource::buildPreset (rootNoteParam.load (relaxed), scaleTypeParam.load (relaxed))); break;
        default:
            // Before any key (and when a re-detection found none) the chosen
            // root and scale stand in.
            if (chordAnalyzer.hasKey.load (relaxed) || chordAnalyzer.redetecting.load (relaxed))
                allowed = pitchClassMask (chordAnalyzer.keyScale);
            else
                allowed = pitchClassMask (ScaleSource::buildPreset (rootNoteParam.load (relaxed), scaleTypeParam.load (relaxed)));
            break;
    }

    // The chord: the last chord held on MIDI (kept after release), else the
    // sidechain's notes.
    if (chordAnalyzer.heldCount > 0)
    {
        midiChord = 0;
        for (int note = 0; note < 128; ++note)
            if (chordAnalyzer.heldNotes[note])
                midiChord |= 1 << (note % 12);
    }
    const int chord = midiChord != 0 ? midiChord : sidechainNotes;

    // The lead's reference: its nearest allowed note when corrected.
    const bool autotune = autotuneParam.load (relaxed);
    float leadHz = f;
    if (voiced && autotune)
        leadHz = hzOf ((float) correctedLeadNote (noteOf (f), allowed));

    // The lead's level: once the singer has been silent a while, the held
    // harmony state goes.
    float peak = 0.0f;
    for (int j = 0; j < n; ++j)
        peak = std::max (peak, std::abs (mono[j]));
    inputLevel = std::max (peak, inputLevel * std::exp (-4.0f * (float) n / sampleRate));
    if (inputLevel <= kSilentLevel)
    {
        heldTargets.fill (0.0f);
        heldRatios.fill (1.0f);
    }

    // Harmony targets, in Hz (0 = none).
    std::array<int, 4> intervals {};
    for (size_t v = 0; v < 4; ++v)
        intervals[v] = intervalParam[v].load (relaxed);
    std::array<float, 4> targets {};
    if (freezeParam.load (relaxed))
    {
        targets = frozenTargets;
    }
    else if (voiced)
    {
        const int reference = leadHz > 0.0f ? roundHalfAway (noteOf (leadHz)) : -1;
        for (size_t v = 0; v < 4; ++v)
        {
            const int note = harmonyNote (reference, intervals[v], chord, allowed);
            targets[v] = note >= 0 ? hzOf ((float) note) : 0.0f;
        }
        heldTargets = targets;
        frozenTargets = targets;
    }
    else
    {
        targets = heldTargets;
        frozenTargets = targets;
    }

    scopeNotes[0].store (voiced ? noteOf (f) : -1.0f, relaxed);
    for (size_t v = 0; v < 4; ++v)
        scopeNotes[v + 1].store (targets[v] > 0.0f && intervals[v] < Off ? noteOf (targets[v]) : -1.0f, relaxed);
    targetMask.store (allowed, relaxed);
    chordMask.store (chord, relaxed);

    //==========================================================================
    // Voices.
    const float dt = (float) n / sampleRate;
    const float humanize = humanizeParam.load (relaxed);
    if (humanize > 0.0f)
        for (size_t i = 0; i < 4; ++i)
        {
            humanizePhases[i] += kTwoPi * dt * (0.13f + 0.05f * (float) i);
            if (humanizePhases[i] > kTwoPi)
                humanizePhases[i] -= kTwoPi;
        }

    const float glide = glideParam.load (relaxed);
    for (auto& v : voices)
        v.glideSeconds = glide;

    const float fadeStep = dt / (dt + 0.01f);
    const float formant = 6.0f * throatParam.load (relaxed);
    const float detune = detuneParam.load (relaxed);
    const float depth = 20.0f * detune;
    const float humanizeOctaves = 0.02f * humanize;

    for (size_t i = 0; i < 4; ++i)
    {
        float* out = voiceBuffers[i].data();
        const bool active = inputLevel > kSilentLevel && targets[i] > 0.0f && intervals[i] < Off;
        const bool fromSilence = voiceFades[i] < 0.001f;
        if (fromSilence && ! active)
        {
            std::fill (out, out + n, 0.0f);
            continue;
        }

        float ratio = 1.0f; // a fading voice glides back toward the lead
        if (active)
        {
            ratio = std::clamp (f > 0.0f ? targets[i] / f : heldRatios[i], 0.25f, 4.0f);
            heldRatios[i] = ratio;
        }

        auto& g = detuneGenerators[i];
        if (depth > 0.0f && sampleRate > 0.0f)
        {
            if (g.samplesLeft < 1)
            {
                uint32_t x = xorshift (g.rngState);
                const float u1 = (float) (x & 0xFFFFFFu) / 16777215.0f;
                const int length = std::max (1, (int) (sampleRate * (0.6f + 1.6f * u1)));
                x = xorshift (x);
                g.rngState = x;
                const float u2 = (float) (x & 0xFFFFFFu) / 16777215.0f;
                float t = depth * (2.0f * u2 - 1.0f);
                // A new segment always moves a fair way.
                if (std::abs (t - g.cents) < 0.4f * depth)
                    t = std::clamp (g.cents - t, -depth, depth);
                g.segmentTarget = t;
                g.step = (t - g.cents) / (float) length;
                g.samplesLeft = length;
            }
            const int m = std::min (n, g.samplesLeft);
            g.cents = std::clamp (g.cents + g.step * (float) m, -depth, depth);
            g.samplesLeft -= m;
        }
        else
        {
            g.cents = g.segmentTarget = g.step = 0.0f;
            g.samplesLeft = 0;
        }
        if (detune > 0.0f && active)
            ratio *= std::exp2 (g.cents / 1200.0f);
        if (humanize > 0.0f && active)
            ratio *= std::exp2 (humanizeOctaves * std::sin (humanizePhases[i]));

        auto& voice = voices[i];
        if (fromSilence)
        {
            // A new entry starts on its own note from clean engines: no glide
            // up from the lead's pitch or from the voice's last note.
            voice.flush();
            voice.currentRatio = ratio;
        }
        voice.formantSemitones = formant;
        voice.targetRatio = ratio;
        voice.processBlock (mono, out, n);
        ProcessorSupport::zeroNonFinite (out, n);

        const float g0 = voiceFades[i];
        const float g1 = g0 + ((active ? 1.0f : 0.0f) - g0) * fadeStep;
        voiceFades[i] = g1;
        if (n >= 1)
            applyRamp (out, n, g0, g1);
    }

    // The dry lead, delayed to line up with the engines; it runs also while
    // the corrected lead is heard, so that it is filled when autotune stops.
    float* lead = voiceBuffers[kLead].data();
    dryDelay.process (mono, lead, n);

    if (autotune)
    {
        auto& voice = voices[kLead];
        float ratio = heldRatios[kLead];
        if (! leadCorrecting)
        {
            voice.flush();
            heldRatios[kLead] = ratio = 1.0f;
        }
        if (leadHz > 0.0f && f > 0.0f && voiced)
        {
            ratio = std::clamp (leadHz / f, 0.25f, 4.0f);
            heldRatios[kLead] = ratio;
        }
        voice.targetRatio = ratio;
        voice.processBlock (mono, lead, n);
        ProcessorSupport::zeroNonFinite (lead, n);
    }
    leadCorrecting = autotune;

    //==========================================================================
    // Mix: equal-power lead/harmony balance and pans, ramped across the chunk.
    const float mix = mixParam.load (relaxed);
    const float wet = std::sin (juce::MathConstants<float>::halfPi * mix);
    const float dryMix = std::cos (juce::MathConstants<float>::halfPi * mix);
    const float leadGainDb = leadGainParam.load (relaxed);
    const float leadLinear = leadGainDb <= -24.0f ? 0.0f : std::pow (10.0f, leadGainDb / 20.0f);
    const float dryGain = dryMix * leadLinear;
    std::array<float, 4> left {}, right {};
    for (size_t i = 0; i < 4; ++i)
    {
        const float level = levelParam[i].load (relaxed);
        const float pan = juce::MathConstants<float>::halfPi * panParam[i].load (relaxed);
        left[i] = wet * level * std::cos (pan);
        right[i] = wet * level * std::sin (pan);
    }
    if (! rampsPrimed)
    {
        rampDry = dryGain;
        rampLeft = left;
        rampRight = right;
        rampsPrimed = true;
    }

    float* busL = harmonyL.data();
    float* busR = harmonyR.data();
    if (n >= 1)
    {
        std::fill (busL, busL + n, 0.0f);
        std::fill (busR, busR + n, 0.0f);
        for (size_t i = 0; i < 4; ++i)
        {
            addWithRamp (busL, voiceBuffers[i].data(), n, rampLeft[i], left[i]);
            addWithRamp (busR, voiceBuffers[i].data(), n, rampRight[i], right[i]);
        }
    }
    rampLeft = left;
    rampRight = right;

    const float width = widthParam.load (relaxed);
    if (std::abs (width - 1.0f) > 0.0001f)
        for (int j = 0; j < n; ++j)
        {
            const float mid = (busL[j] + busR[j]) * 0.5f;
            const float side = (busL[j] - busR[j]) * 0.5f * width;
            busL[j] = mid + side;
            busR[j] = mid - side;
        }

    reverb.process (busL, busR, n, reverbParam.load (relaxed), reverbSizeParam.load (relaxed));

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
    SavedState::read (data, sizeInBytes, apvts);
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
    const int asInt = (int) std::clamp (value, -1.0e6f, 1.0e6f); // truncated toward zero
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
            v.setLowestHz (lowestHzForRange (range));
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
        resetKeyRequest.exchange (true, std::memory_order_acq_rel);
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
