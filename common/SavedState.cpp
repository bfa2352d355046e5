#include "SavedState.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "NumberText.h"
#include "UntrustedXml.h"

namespace SavedState
{
namespace
{
constexpr juce::uint32 kMagic = 0x21324356;
const juce::Identifier kParamType ("PARAM");
const juce::Identifier kIdKey ("id");
const juce::Identifier kValueKey ("value");

// The properties the products keep on the state's root.
const juce::Identifier kRootProperties[] { "editorWidth" };

// A stored number: one whole decimal literal. White space around it is
// allowed, as XML Schema allows it around its numbers (and as a typed value
// is read): an editor or a hand may put it there, and it hides no other
// reading.
std::optional<double> storedNumber (const juce::String& text)
{
    return NumberText::parse (text.trim().toStdString());
}

// A PARAM of an ID this build does not have (a newer build's parameter, or
// the other product's): kept without effect and written again by the next
// save, so that a session or preset passing through this build loses
// nothing. Its value cannot be judged here and stays the text it was. Only
// the two attributes the products write are kept, and only under an ID, so
// its cost stays within the reader's attribute limits.
void keepUnknown (const juce::XmlElement& param, const juce::String& id, juce::ValueTree& state)
{
    if (id.isEmpty())
        return;

    // The last of several with one ID counts, in the place of the first.
    auto entry = state.getChildWithProperty (kIdKey, id);
    if (! entry.isValid())
    {
        entry = juce::ValueTree (kParamType);
        entry.setProperty (kIdKey, id, nullptr);
        state.appendChild (entry, nullptr);
    }
    if (param.hasAttribute (kValueKey.toString()))
        entry.setProperty (kValueKey, param.getStringAttribute (kValueKey.toString()), nullptr);
    else
        entry.removeProperty (kValueKey, nullptr);
}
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

    // The new state is built from what the products write and nothing else,
    // read from the XML by name: anything foreign would be written into
    // every later save (and the next session would read it again), and JUCE
    // keeps every property name it turns into a tree for the life of the
    // process. (A PARAM is what the products write, whatever its ID.) The
    // root keeps the tree's own spelling, so that the next save writes the
    // usual one whatever the loaded text said.
    juce::ValueTree newState (stateType);

    // A property that is not a number keeps what is there.
    for (const auto& property : kRootProperties)
    {
        if (! xml.hasAttribute (property.toString()))
            continue;
        const auto text = xml.getStringAttribute (property.toString());
        if (storedNumber (text).has_value())
            newState.setProperty (property, text, nullptr);
        else if (const auto* current = tree.state.getPropertyPointer (property))
            newState.setProperty (property, *current, nullptr);
    }

    // One PARAM per parameter, its tag in any case like the root's (the tree
    // applies the last of several, as before). A value that is not a number,
    // or not a finite one, keeps the parameter's current value; a finite one
    // outside the range is clamped to it, as the parameter's own setter does,
    // so that a file always gives the same sound. A PARAM without a value
    // counts as missing: the parameter goes to its default.
    for (const auto* child : xml.getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase (kParamType.toString()))
            continue;
        const auto id = child->getStringAttribute (kIdKey.toString());
        auto* parameter = tree.getParameter (id);
        if (parameter == nullptr)
        {
            keepUnknown (*child, id, newState);
            continue;
        }

        auto entry = newState.getChildWithProperty (kIdKey, parameter->paramID);
        if (! child->hasAttribute (kValueKey.toString()))
        {
            newState.removeChild (entry, nullptr);
            continue;
        }

        const auto& range = parameter->getNormalisableRange();
        const auto number = storedNumber (child->getStringAttribute (kValueKey.toString()));
        const auto value = number.has_value() ? (float) juce::jlimit ((double) range.start, (double) range.end, *number)
                                              : parameter->convertFrom0to1 (parameter->getValue());

        if (! entry.isValid())
        {
            entry = juce::ValueTree (kParamType);
            entry.setProperty (kIdKey, parameter->paramID, nullptr);
            newState.appendChild (entry, nullptr);
        }
        entry.setProperty (kValueKey, value, nullptr);
    }

    // The tree would add the missing ones itself, but without a value when
    // the parameter already stood at its default, and save them so.
    for (auto* parameter : tree.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || newState.getChildWithProperty (kIdKey, ranged->paramID).isValid())
            continue;
        juce::ValueTree entry (kParamType);
        entry.setProperty (kIdKey, ranged->paramID, nullptr);
        entry.setProperty (kValueKey, ranged->convertFrom0to1 (ranged->getDefaultValue()), nullptr);
        newState.appendChild (entry, nullptr);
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
