#pragma once

// The saved-state block written out by hand (magic, stated length, XML text,
// zero byte), for tests that feed processors blocks that are not their own,
// and a processor state that differs from the defaults everywhere.
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

namespace stateblock
{
constexpr unsigned char kMagic[4] = { 0x56, 0x43, 0x32, 0x21 };

inline juce::MemoryBlock blockOf (const std::string& text, juce::uint32 statedLength)
{
    juce::MemoryBlock block;
    block.append (kMagic, 4);
    const unsigned char len[4] = { (unsigned char) (statedLength & 0xFF), (unsigned char) ((statedLength >> 8) & 0xFF),
                                   (unsigned char) ((statedLength >> 16) & 0xFF), (unsigned char) (statedLength >> 24) };
    block.append (len, 4);
    block.append (text.data(), text.size());
    block.append ("", 1);
    return block;
}

inline juce::MemoryBlock blockOf (const std::string& text)
{
    return blockOf (text, (juce::uint32) text.size());
}

/** The XML text of a block a processor wrote. */
inline std::string xmlTextOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

inline juce::MemoryBlock saveState (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline void loadState (juce::AudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

/** Every parameter's plain value, in the order of Processor::kParameterIds. */
template <typename Processor>
std::vector<float> valuesById (Processor& p)
{
    std::vector<float> values;
    for (const auto* id : Processor::kParameterIds)
        values.push_back (p.apvts.getRawParameterValue (id)->load());
    return values;
}

/** Everything a load could change: parameter values and tree properties. */
inline juce::String snapshot (juce::AudioProcessorValueTreeState& tree)
{
    return tree.copyState().createXml()->toString();
}

inline std::string replaceAll (std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find (from); at != std::string::npos; at = s.find (from, at + to.size()))
        s.replace (at, from.size(), to);
    return s;
}

/** Moves every parameter to a legal value other than its default: the far
    end of its range from the default, pulled one step inwards for floats so
    that range ends cannot hide a wrong mapping. */
inline void moveEveryParameterOffItsDefault (juce::AudioProcessor& p)
{
    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        const auto& range = ranged->getNormalisableRange();
        const bool nearStart = ranged->getDefaultValue() < 0.5f;
        float plain = nearStart ? range.end : range.start;
        if (dynamic_cast<juce::AudioParameterFloat*> (ranged) != nullptr)
            plain += nearStart ? -range.interval : range.interval;
        ranged->setValueNotifyingHost (ranged->convertTo0to1 (plain));
    }
}
} // namespace stateblock
