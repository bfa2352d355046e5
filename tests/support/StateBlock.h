#pragma once

// The saved-state block written out by hand (magic, stated length, XML text,
// zero byte), for tests that feed processors blocks that are not their own,
// and a processor state that differs from the defaults everywhere.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
/** The XML text of a state of `root` holding one PARAM. */
inline std::string oneParamState (const juce::String& root, const juce::String& id, const juce::String& valueText)
{
    juce::XmlElement xml (root);
    auto* param = xml.createNewChildElement ("PARAM");
    param->setAttribute ("id", id);
    param->setAttribute ("value", valueText);
    return xml.toString (juce::XmlElement::TextFormat().singleLine()).toStdString();
}

/** A value text as saved state, presets and settings files may hold it, and
    the number it stands for: none when the parameter must keep its value
    (not a number, or not a finite one). */
struct ValueText
{
    const char* text;
    std::optional<double> number;
};

inline const std::vector<ValueText>& valueTexts()
{
    static const std::vector<ValueText> table {
        // Not numbers: JUCE's own reading made each of these 0 (or 16).
        { "abc", {} }, { "", {} }, { "0,5", {} }, { "0x10", {} }, { "1.5 dB", {} }, { "- 1", {} },
        { "1e", {} }, { ".", {} }, { "true", {} },
        // Not finite.
        { "nan", {} }, { "NaN", {} }, { "inf", {} }, { "-inf", {} }, { "1e999", {} },
        // Numbers, white space around them allowed.
        { " 0.5", 0.5 }, { "0.5\n", 0.5 }, { "1e-3", 0.001 }, { "-0.5", -0.5 }, { "+1", 1.0 }, { ".25", 0.25 },
        { "2.", 2.0 },
        // Finite and out of range: clamped to the range.
        { "-1e6", -1.0e6 }, { "1e6", 1.0e6 }, { "1e39", 1.0e39 }, { "-1e39", -1.0e39 },
    };
    return table;
}

/** Every value text of the table into every parameter of a processor, one
    PARAM at a time: a number is clamped to the range and then snapped to the
    parameter's grid (as its setter does); anything else keeps the value the
    parameter had (its value at 0.75 of its range, which no case gives). */
template <typename Processor>
void expectValueTextsReadStrictly (const juce::String& root)
{
    Processor processor;
    for (auto* param : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        const auto& range = ranged->getNormalisableRange();
        for (const auto& c : valueTexts())
        {
            SCOPED_TRACE (ranged->paramID.toStdString() + " = \"" + c.text + "\"");
            ranged->setValueNotifyingHost (0.75f);
            const float kept = processor.apvts.getRawParameterValue (ranged->paramID)->load();

            loadState (processor, blockOf (oneParamState (root, ranged->paramID, c.text)));

            const float loaded = processor.apvts.getRawParameterValue (ranged->paramID)->load();
            if (! c.number.has_value())
            {
                EXPECT_EQ (loaded, kept);
                continue;
            }
            const auto clamped = (float) juce::jlimit ((double) range.start, (double) range.end, *c.number);
            EXPECT_FLOAT_EQ (loaded, ranged->convertFrom0to1 (ranged->convertTo0to1 (clamped)));
        }
    }
}
} // namespace stateblock
