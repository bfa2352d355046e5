// The text form of a state block ("count.characters") as hosts and settings
// files hand it back: what JUCE wrote passes, anything whose count JUCE's
// decoder would size a buffer from wrongly is refused.
#include <gtest/gtest.h>

#include <string>

#include "SavedState.h"

namespace
{
juce::String textOf (size_t numBytes)
{
    juce::MemoryBlock block (numBytes);
    for (size_t i = 0; i < numBytes; ++i)
        block[i] = (char) (i * 37 + 11); // bytes that use the whole alphabet
    return block.toBase64Encoding();
}
} // namespace

// Every length up to a few blocks of six bits, so that each way the last
// character can be part-filled is seen.
TEST (StateText, WhatJuceWritesPasses)
{
    for (size_t n = 0; n <= 24; ++n)
        EXPECT_TRUE (SavedState::isWellFormedText (textOf (n))) << n << " bytes: " << textOf (n);
}

TEST (StateText, ABrokenCountOrBrokenDataIsRefused)
{
    const auto good = textOf (10).toStdString(); // "10." and 14 characters
    const auto data = good.substr (3);
    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        { "a negative count", "-5.AAAA" },
        { "a count larger than the data", "11." + data },
        { "a count smaller than the data", "9." + data },
        { "a character missing", "10." + data.substr (1) },
        { "a character too many", "10." + data + "A" },
        { "a count beyond an int", "2147483648." + data },
        { "a count no integer holds", "99999999999999999999." + data },
        { "a signed count", "+10." + data },
        { "a count that is not a number", "abc." + data },
        { "no count", "." + data },
        { "no dot", "10" + data },
        { "a space in front", " 10." + data },
        { "a character outside the alphabet", "10." + data.substr (1) + "-" },
        { "a character beyond ASCII", "10." + data.substr (1) + "\xc3\xa9" },
        { "nothing", "" },
    };
    for (const auto& c : cases)
        EXPECT_FALSE (SavedState::isWellFormedText (juce::String::fromUTF8 (c.text.c_str()))) << c.what << ": " << c.text;
}
