#pragma once

// Text as an editor saves it in UTF-16, for tests of files from elsewhere.
#include <string>

#include <juce_core/juce_core.h>

namespace testtext
{
/** The text in UTF-16 after its byte-order mark, in the given byte order;
    code points above the 16-bit range become surrogate pairs. */
inline std::string utf16WithByteOrderMark (const juce::String& text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    const auto unit = [&] (juce::uint32 u)
    {
        const char high = (char) (u >> 8), low = (char) (u & 0xFF);
        bytes += bigEndian ? std::string { high, low } : std::string { low, high };
    };
    for (const auto c : text)
    {
        if (c < 0x10000)
        {
            unit ((juce::uint32) c);
            continue;
        }
        unit (0xD800 + (((juce::uint32) c - 0x10000) >> 10));
        unit (0xDC00 + (((juce::uint32) c - 0x10000) & 0x3FF));
    }
    return bytes;
}
} // namespace testtext
