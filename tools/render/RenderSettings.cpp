#include "RenderSettings.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "NumberText.h"

namespace RenderSettings
{
namespace
{
/** A plain value to six significant digits: "0.25", "-24", "4095", and
    "0.8" for the float nearest to 0.8 a range gives back. */
juce::String number (float value)
{
    char text[32];
    const auto end = std::to_chars (text, text + sizeof (text), value, std::chars_format::general, 6).ptr;
    return juce::String (text, (size_t) (end - text));
}

/** The names a value may be given by: a choice's choices, "Off" and "On". */
juce::StringArray namesOf (const juce::RangedAudioParameter& p)
{
    if (dynamic_cast<const juce::AudioParameterChoice*> (&p) != nullptr
        || dynamic_cast<const juce::AudioParameterBool*> (&p) != nullptr)
        return p.getAllValueStrings();
    return {};
}

bool takesWholeNumbers (const juce::RangedAudioParameter& p)
{
    return p.isDiscrete() || p.isBoolean() || dynamic_cast<const juce::AudioParameterInt*> (&p) != nullptr;
}

/** What the parameter takes, as the messages and the help list say it. */
juce::String whatItTakes (const juce::RangedAudioParameter& p)
{
    const auto& range = p.getNormalisableRange();
    const auto names = namesOf (p);
    if (! names.isEmpty())
    {
        juce::StringArray listed;
        for (int i = 0; i < names.size(); ++i)
            listed.add (juce::String (i) + " \"" + names[i] + "\"");
        return "one of " + listed.joinIntoString (", ");
    }
    const juce::String ends = number (range.start) + " to " + number (range.end);
    if (takesWholeNumbers (p))
        return "a whole number from " + ends;
    const auto low = p.getText (0.0f, 0), high = p.getText (1.0f, 0);
    return "a number from " + ends + (low != number (range.start) || high != number (range.end)
                                          ? " (shown as " + low + " to " + high + ")"
                                          : juce::String());
}

juce::RangedAudioParameter* find (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}

/** The plain value `text` gives the parameter, if it gives one in range. */
std::optional<float> plainValue (const juce::RangedAudioParameter& p, const juce::String& text)
{
    const auto names = namesOf (p);
    for (int i = 0; i < names.size(); ++i)
        if (names[i].equalsIgnoreCase (text))
            return (float) i;

    // Compared as the float the parameter holds, so that "0.95" is the end
    // of a range that ends at 0.95f.
    const auto value = NumberText::parse (text.toStdString());
    const auto& range = p.getNormalisableRange();
    if (! value || (float) *value < range.start || (float) *value > range.end
        || (takesWholeNumbers (p) && *value != std::floor (*value)))
        return std::nullopt;
    return (float) *value;
}
} // namespace

juce::String apply (juce::AudioProcessor& processor, const std::vector<Setting>& settings)
{
    std::vector<std::pair<juce::RangedAudioParameter*, float>> values;
    for (const auto& s : settings)
    {
        const auto given = "--set " + s.id + "=" + s.value + ": ";
        auto* p = find (processor, s.id);
        if (p == nullptr)
            return given + processor.getName() + " has no parameter \"" + s.id + "\" (--help lists them)";
        const auto value = plainValue (*p, s.value);
        if (! value)
            return given + "\"" + s.id + "\" (" + p->getName (64) + ") takes " + whatItTakes (*p)
                   + (namesOf (*p).isEmpty() ? "" : " (the number or the name)");
        values.emplace_back (p, *value);
    }
    for (auto [p, value] : values)
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    return {};
}

juce::String describe (juce::AudioProcessor& processor)
{
    juce::String text;
    for (auto* parameter : processor.getParameters())
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const float fallback = p->convertFrom0to1 (p->getDefaultValue());
            text << "  " << p->getParameterID().paddedRight (' ', 16) << " " << p->getName (64).paddedRight (' ', 14)
                 << " " << whatItTakes (*p) << "; default " << number (fallback) << "\n";
        }
    return text;
}
} // namespace RenderSettings
