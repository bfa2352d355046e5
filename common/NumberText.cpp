/*
 * Checks and converts decimal number text: literalLength measures the longest leading literal
 * (optional sign, digits with an optional fraction, and an exponent only when it has digits), and
 * parse accepts text only when that literal spans all of it, then converts it with from_chars and
 * refuses non-finite results.
 */
#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace NumberText
{
namespace
{
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

std::size_t digitsFrom (std::string_view text, std::size_t i) noexcept
{
    std::size_t end = i;
    while (end < text.size() && isDigit (text[end]))
        ++end;
    return end - i;
}
} // namespace

std::size_t literalLength (std::string_view text) noexcept
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;

    const std::size_t whole = digitsFrom (text, i);
    i += whole;
    std::size_t fraction = 0;
    if (i < text.size() && text[i] == '.')
    {
        fraction = digitsFrom (text, i + 1);
        i += 1 + fraction;
    }
    // A digit is needed on one side of the point, so "." or "-" alone gives 0, while "5." and ".5"
    // count.
    if (whole + fraction == 0)
        return 0;

    // An "e" with no digits after it stays outside the length, so "1e" gives 1 and parse rejects
    // it.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        const std::size_t exponent = digitsFrom (text, j);
        if (exponent > 0)
            i = j + exponent;
    }
    return i;
}

std::optional<double> parse (std::string_view text) noexcept
{
    // Empty text gives length 0, which equals its size, so it needs its own test.
    if (text.empty() || literalLength (text) != text.size())
        return std::nullopt;

    // from_chars reads the same grammar without the leading "+", in the
    // "C" locale whatever the process's locale is.
    if (text.front() == '+')
        text.remove_prefix (1);

    double value = 0.0;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}
} // namespace NumberText
