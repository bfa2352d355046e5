#include "EditorText.h"

#include <cmath>

#include <juce_audio_basics/juce_audio_basics.h>

namespace EditorText
{
namespace
{
// " · " (middle dot): written as UTF-8 bytes, which a plain char* string
// would misread as two Latin-1 characters.
const juce::String kDotSeparator = juce::String::fromUTF8 (" \xc2\xb7 ");
} // namespace

juce::String versionText (juce::Time modified)
{
    juce::String text = "v" SONVERO_VERSION_STRING;
    if (modified.toMilliseconds() > 0)
        text << kDotSeparator << modified.formatted ("%d %b %H:%M");
    return text;
}

juce::String versionText()
{
    // For a plug-in this is its own binary inside the bundle: JUCE finds the
    // file that holds its code, not the host's executable.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    return versionText (self.existsAsFile() ? self.getLastModificationTime() : juce::Time());
}

juce::String engineDisplayName (int slot)
{
    switch (slot)
    {
        case 1: return "Signalsmith";
        case 2: return "Live";
        case 3: return "Studio";
        default: return "?";
    }
}

juce::String statusText (double sampleRate, int latencySamples, int engineSlot)
{
    if (! (sampleRate > 0.0))
        return "--";
    const auto ms = std::llround ((double) latencySamples * 1000.0 / sampleRate);
    return "running " + engineDisplayName (engineSlot) + kDotSeparator + juce::String ((juce::int64) ms) + " ms";
}

int noteNumberOf (float hz)
{
    const float note = 12.0f * std::log2 (hz / 440.0f) + 69.0f;
    if (! std::isfinite (note))
        return note > 0.0f ? 127 : 0;
    return (int) juce::jlimit (0.0f, 127.0f, std::round (note));
}

juce::String pitchClassName (int pitchClass)
{
    if (pitchClass < 0 || pitchClass > 11)
        return {};
    return juce::MidiMessage::getMidiNoteName (pitchClass, true, false, 4);
}

juce::String noteName (int note)
{
    // getMidiNoteName counts octaves with middle C (60) as 4.
    return juce::MidiMessage::getMidiNoteName (note, true, true, 4);
}

juce::String keyName (int packedKey)
{
    return pitchClassName (packedKey & 0xF) + (packedKey < 0x100 ? " minor" : " major");
}
} // namespace EditorText
