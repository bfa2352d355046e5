#include "PluginProcessor.h"

#include <cmath>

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

void HarmonyEngineProcessor::prepareToPlay (double, int) {}

void HarmonyEngineProcessor::releaseResources() {}

void HarmonyEngineProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Output channel i shares buffer channel i with input channel i, so a
    // stereo input is already in place; a mono input is copied to the right
    // channel, which would otherwise hold a sidechain channel or stale data.
    const int numSamples = buffer.getNumSamples();
    const int mainIn = getMainBusNumInputChannels();
    const int mainOut = juce::jmin (getMainBusNumOutputChannels(), buffer.getNumChannels());

    for (int ch = mainIn; ch < mainOut; ++ch)
    {
        if (mainIn > 0)
            buffer.copyFrom (ch, 0, buffer, 0, 0, numSamples);
        else
            buffer.clear (ch, 0, numSamples);
    }
}

double HarmonyEngineProcessor::getTailLengthSeconds() const { return 0.0; }

bool HarmonyEngineProcessor::acceptsMidi() const { return true; }
bool HarmonyEngineProcessor::producesMidi() const { return false; }
bool HarmonyEngineProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* HarmonyEngineProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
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
void HarmonyEngineProcessor::parameterChanged (const juce::String&, float) {}

void HarmonyEngineProcessor::handleAsyncUpdate() {}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new HarmonyEngineProcessor();
}
