#include "SavedState.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "UntrustedXml.h"

namespace SavedState
{
namespace
{
constexpr juce::uint32 kMagic = 0x21324356;
const juce::Identifier kIdKey ("id");
const juce::Identifier kValueKey ("value");
} // namespace

void write (juce::AudioProcessorValueTreeState& tree, juce::MemoryBlock& dest)
{
    if (const auto xml = tree.copyState().createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, dest);
}

bool read (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& tree)
{
    if (data == nullptr || sizeInBytes < 9)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != kMagic)
        return false;

    const auto statedLength = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (statedLength <= 0)
        return false;

    const auto length = (size_t) juce::jmin (sizeInBytes - 8, statedLength);
    const auto xml = UntrustedXml::parse (bytes + 8, length);
    return xml != nullptr && apply (*xml, tree);
}

bool apply (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& tree)
{
    // Older sessions and hand-edited presets may spell the root in another
    // case. (hasTagName would assert on exactly those.)
    const auto stateType = tree.state.getType();
    if (! xml.getTagName().equalsIgnoreCase (stateType.toString()))
        return false;

    // Keep the tree's own spelling of the root, so that the next save writes
    // the usual one whatever the loaded text said.
    juce::ValueTree newState (stateType);
    newState.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (xml), nullptr);

    // The tree would hand "nan" or an out-of-range value on to the parameter
    // and from there to the audio path; such an entry keeps what is there.
    for (auto child : newState)
    {
        auto* parameter = tree.getParameter (child.getProperty (kIdKey).toString());
        if (parameter == nullptr || ! child.hasProperty (kValueKey))
            continue;

        const auto value = static_cast<float> (child.getProperty (kValueKey));
        const auto& range = parameter->getNormalisableRange();
        if (! std::isfinite (value) || value < range.start || value > range.end)
            child.setProperty (kValueKey, parameter->convertFrom0to1 (parameter->getValue()), nullptr);
    }

    tree.replaceState (newState);
    return true;
}

bool isWellFormedText (juce::StringRef text) noexcept
{
    static constexpr char kAlphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

    auto c = text.text;
    juce::int64 count = 0;
    int digits = 0;
    for (; *c >= '0' && *c <= '9'; ++c, ++digits)
    {
        count = count * 10 + (*c - '0');
        if (count > std::numeric_limits<int>::max()) // the decoder reads the count as an int
            return false;
    }
    if (digits == 0 || *c != '.')
        return false;

    juce::int64 characters = 0;
    for (++c; ! c.isEmpty(); ++c, ++characters)
        if (*c > 127 || std::strchr (kAlphabet, (int) *c) == nullptr)
            return false;

    return characters == (count * 8 + 5) / 6;
}

int editorWidthOf (const juce::ValueTree& state)
{
    const auto* stored = state.getPropertyPointer ("editorWidth");
    if (stored == nullptr)
        return 0;

    // Through double, which holds every int exactly, so that "1e30" or a run
    // of nines is seen as out of range rather than wrapped or saturated.
    const auto width = static_cast<double> (*stored);
    if (! std::isfinite (width) || width < 1.0 || width > (double) std::numeric_limits<int>::max())
        return 0;
    return (int) width;
}
} // namespace SavedState
