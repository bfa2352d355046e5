#include "NumberText.h"

#include <limits>

namespace NumberText
{
namespace
{
using Pointer = juce::String::CharPointerType;

bool isSpace (juce::juce_wchar c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

// Moves past a run of digits; counts them, and those that are not zero.
int skipDigits (Pointer& p, int& nonZero) noexcept
{
    int n = 0;
    for (; isDigit (*p); ++p, ++n)
        nonZero += *p != '0' ? 1 : 0;
    return n;
}

// Digits of an exponent after its leading zeros: JUCE's reading would
// overflow an int on a long one.
int significantDigits (Pointer p) noexcept
{
    while (*p == '0')
        ++p;
    int n = 0;
    for (; isDigit (*p); ++p)
        ++n;
    return n;
}
} // namespace

std::optional<double> parse (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (isSpace (*p))
        ++p;
    const auto literal = p;

    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    int nonZero = 0;
    int digits = skipDigits (p, nonZero);
    if (*p == '.')
    {
        ++p;
        digits += skipDigits (p, nonZero);
    }
    if (digits == 0)
        return std::nullopt;

    bool negativeExponent = false;
    int exponentDigits = 0;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        negativeExponent = *p == '-';
        if (*p == '+' || *p == '-')
            ++p;
        exponentDigits = significantDigits (p);
        int unused = 0;
        if (skipDigits (p, unused) == 0)
            return std::nullopt;
    }

    while (isSpace (*p))
        ++p;
    if (! p.isEmpty())
        return std::nullopt;

    // An exponent of more digits than any text has characters lies beyond
    // every double, whatever the digits before it.
    if (exponentDigits > 8)
    {
        const double magnitude = nonZero == 0 || negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -magnitude : magnitude;
    }

    auto read = literal;
    return juce::CharacterFunctions::readDoubleValue (read);
}
} // namespace NumberText
