#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

/** Strict reading of decimal numbers written as text, for everything that
    turns text from outside into a value (typed parameter values, and any
    reader of stored numbers that must not take "abc" for 0).

    A number literal is: an optional sign, then digits with an optional
    decimal point (at least one digit on one side of it), then an optional
    exponent ("e" or "E", an optional sign, at least one digit). "35", "-0.5",
    "+3", ".5", "5." and "1e-3" are literals; "0x10", "0,5", "1e", "inf",
    "nan", " 5" and "" are not. The point is always "." whatever the locale.

    Pure functions, any thread; no allocation. */
namespace NumberText
{
/** The length of the literal that text starts with; 0 when it starts with
    none. A trailing "e" without digits is not part of it ("2em" gives 1). */
std::size_t literalLength (std::string_view text) noexcept;

/** The value of text when the whole of it is one literal whose value is
    finite in double precision; nothing otherwise. */
std::optional<double> parse (std::string_view text) noexcept;
} // namespace NumberText
