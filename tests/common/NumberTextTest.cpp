// Numbers written as text in files from outside: only a whole decimal
// literal is a number, and it reads as JUCE has always read it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "NumberText.h"

TEST (NumberText, OnlyAWholeDecimalLiteralIsANumber)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<const char*, std::optional<double>> table[] = {
        // JUCE's own reading gives each of these a number (mostly 0).
        { "", {} }, { " ", {} }, { "abc", {} }, { "0,5", {} }, { "0x10", {} }, { "1.5 dB", {} }, { "1.5abc", {} },
        { "- 1", {} }, { "--1", {} }, { "+-1", {} }, { "1e", {} }, { "1e+", {} }, { "e5", {} }, { ".", {} }, { "-.", {} },
        { "1.2.3", {} }, { "1 2", {} }, { "nan", {} }, { "NaN", {} }, { "inf", {} }, { "-inf", {} }, { "infinity", {} },
        { "\xc2\xa0" "1", {} }, // a no-break space is not white space here
        // Literals, with white space around them.
        { "0", 0.0 }, { "-0.5", -0.5 }, { "+2", 2.0 }, { ".5", 0.5 }, { "5.", 5.0 }, { "1e-3", 0.001 },
        { "2.5E+2", 250.0 }, { "007", 7.0 }, { " 0.5", 0.5 }, { "0.5 ", 0.5 }, { "\t\r\n0.5\n", 0.5 },
        { "0.300000011920928955078125", 0.300000011920928955078125 },
        // Beyond a double: an infinity of the literal's sign, or zero.
        { "1e999", inf }, { "-1e999", -inf }, { "1e-999", 0.0 }, { "1e99999999999999999999", inf },
        { "-1e99999999999999999999", -inf }, { "1e-99999999999999999999", 0.0 }, { "0e99999999999999999999", 0.0 },
        { "1e000000000000000000001", 10.0 },
    };
    for (const auto& [text, expected] : table)
    {
        const auto read = NumberText::parse (juce::String::fromUTF8 (text));
        ASSERT_EQ (read.has_value(), expected.has_value()) << "\"" << text << "\"";
        if (expected.has_value())
        {
            EXPECT_EQ (*read, *expected) << "\"" << text << "\"";
        }
    }
}

TEST (NumberText, ReadsWhatJuceWritesBackExactly)
{
    // Saved state holds what JUCE's var wrote; a strict reader must give the
    // very same float back, or a save and load would move parameters.
    for (const double value : { 0.0, 0.5, 0.3, -0.25, 1.0e-5, 123456.789, 0.009999999776482582, 4095.0, -24.0 })
    {
        const auto text = juce::var (value).toString();
        const auto read = NumberText::parse (text);
        ASSERT_TRUE (read.has_value()) << text;
        EXPECT_EQ (*read, text.getDoubleValue()) << text;
        EXPECT_EQ ((float) *read, (float) value) << text;
    }
}
