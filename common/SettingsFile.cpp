#include "SettingsFile.h"

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>

#include "SavedState.h"
#include "UntrustedXml.h"

namespace SettingsFile
{
namespace
{
// What PropertiesFile::loadAsXml makes of one <VALUE> element.
juce::String valueText (const juce::XmlElement& entry)
{
    if (const auto* child = entry.getFirstChildElement())
        return child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    return entry.getStringAttribute ("val");
}

// JUCE parses a value as XML whenever it starts, after white space, with '<'
// (PropertySet::getXmlValue, and PropertiesFile::saveAsXml for every value).
// A value stored as an element was part of the file that UntrustedXml read;
// one stored as escaped text in an attribute was not.
bool isSafeToParse (const juce::String& value)
{
    if (! value.trimStart().startsWithChar ('<'))
        return true;
    return UntrustedXml::isAcceptable (value.toRawUTF8(), value.getNumBytesAsUTF8());
}
} // namespace

juce::String problemWith (const juce::File& file)
{
    // lstat, not stat: a link is reported as itself.
    struct stat info {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT ? juce::String() : juce::String ("cannot be examined");
    if (S_ISLNK (info.st_mode))
        return "is a link";
    if (! S_ISREG (info.st_mode))
        return "is not a regular file";
    if ((size_t) info.st_size > UntrustedXml::kMaxBytes)
        return "is larger than 1 MB";

    // parseFile opens the name again without following a link and without
    // blocking, and reads only a regular file: something swapped in since the
    // lstat above is refused there.
    const auto document = UntrustedXml::parseFile (file, UntrustedXml::Links::refuse);
    if (document == nullptr || ! document->hasTagName ("PROPERTIES"))
        return "cannot be read as a settings file";
    if (document->getNumChildElements() > kMaxValues)
        return "holds too many values";

    for (const auto* entry : document->getChildWithTagNameIterator ("VALUE"))
    {
        const auto value = valueText (*entry);
        if (! isSafeToParse (value))
            return "holds a value that is not safe to read";
        if (entry->getStringAttribute ("name") == "filterState" && value.isNotEmpty() && ! SavedState::isWellFormedText (value))
            return "holds a damaged saved state";
    }
    return {};
}

juce::File moveAside (const juce::File& file)
{
    const auto path = file.getFullPathName();
    for (int n = 1; n <= 99; ++n)
    {
        const juce::File aside (path + ".bad" + (n > 1 ? juce::String (n) : juce::String()));
        struct stat info {};
        if (::lstat (aside.getFullPathName().toRawUTF8(), &info) == 0)
            continue;
        // rename moves a link or a pipe itself, never what it points to.
        if (std::rename (path.toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0)
            return aside;
        return {};
    }
    return {};
}
} // namespace SettingsFile
