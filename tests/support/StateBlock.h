#pragma once

// The saved-state block written out by hand (magic, stated length, XML text,
// zero byte), for tests that feed processors blocks that are not their own.
#include <string>

#include <juce_core/juce_core.h>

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

inline std::string replaceAll (std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find (from); at != std::string::npos; at = s.find (from, at + to.size()))
        s.replace (at, from.size(), to);
    return s;
}
} // namespace stateblock
