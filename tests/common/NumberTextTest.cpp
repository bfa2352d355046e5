// The strict reading of number literals: only a whole literal is a number,
// so that "abc", "0x10" or "0,5" can never pass for 0.
#include <gtest/gtest.h>

#include "NumberText.h"

// Each row says whether parse gives a value and which one. A sign, a missing digit on either side
// of the point, an exponent in either case and leading zeros all read as a number. Surrounding
// spaces, a second sign, infinities, an exponent too large for a double and non-ASCII digits give
// no value.
TEST (NumberText, WholeLiteralsOnly)
{
    struct Case
    {
        const char* text;
        bool isNumber;
        double value;
    };
    const Case table[] = {
        { "35", true, 35.0 },        { "-0.5", true, -0.5 },     { "+3", true, 3.0 },
        { ".5", true, 0.5 },         { "5.", true, 5.0 },        { "1e-3", true, 0.001 },
        { "1E3", true, 1000.0 },     { "-2.5e+2", true, -250.0 }, { "0.800000011920929", true, 0.800000011920929 },
        { "007", true, 7.0 },

        { "", false, 0 },            { "abc", false, 0 },        { "0x10", false, 0 },
        { "0,5", false, 0 },         { "1e", false, 0 },         { "1e+", false, 0 },
        { ".", false, 0 },           { "-", false, 0 },          { "+-1", false, 0 },
        { "--1", false, 0 },         { " 5", false, 0 },         { "5 ", false, 0 },
        { "inf", false, 0 },         { "-inf", false, 0 },       { "nan", false, 0 },
        { "infinity", false, 0 },    { "1e999", false, 0 },      { "-1e999", false, 0 },
        { "1.2.3", false, 0 },       { "1_000", false, 0 },      { "35 %", false, 0 },
        { "\xd9\xa3", false, 0 },    // an Arabic-Indic digit three
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.text);
        const auto value = NumberText::parse (c.text);
        // An ASSERT ends the whole test on a mismatch, so *value below is never read from an empty
        // optional.
        ASSERT_EQ (value.has_value(), c.isNumber);
        if (c.isNumber)
        {
            // Exact equality: parse must land on the same double the compiler makes from the same
            // literal in the table, not on a neighbour of it.
            EXPECT_EQ (*value, c.value);
        }
    }
}

// literalLength counts the leading characters that form a literal. An "e" without digits is not
// part of it, so "2em" gives 1, "0x10" stops before the x, "-.5e-1x" gives 6, and "L30" and ".e5"
// give 0.
TEST (NumberText, TheLiteralAtTheStartOfAText)
{
    struct Case
    {
        const char* text;
        size_t length;
    };
    const Case table[] = {
        { "35 %", 2 },  { "-6.5dB", 4 }, { "2em", 1 },   { "1e-3ms", 4 }, { "0x10", 1 },
        { "0,5", 1 },   { "L30", 0 },    { ".e5", 0 },   { "", 0 },       { "-.5e-1x", 6 },
    };
    // Only the prefix rule is checked here; whether that prefix is then read as a value is
    // WholeLiteralsOnly's concern.
    for (const auto& c : table)
        EXPECT_EQ (NumberText::literalLength (c.text), c.length) << c.text;
}
