#pragma once

#include <optional>

#include <juce_core/juce_core.h>

/** Numbers written as text by someone else: saved state, preset files and
    the standalone application's settings. JUCE's own reading takes what it
    can and calls the rest 0 ("abc", "", "0,5" and "0x10" all read as 0), so a
    typo would silently become a real setting; this reads only a whole decimal
    literal and says when there is none.

    Pure; any thread. */
namespace NumberText
{
/** The value of a decimal literal: an optional sign, digits with an optional
    fraction (or a fraction alone), an optional exponent: "3", "-0.5", "+2",
    ".5", "5.", "1e-3", "2.5E+2". White space (space, tab, CR, LF) may stand
    around it, as XML Schema reads its numbers, since an editor or a hand may
    put it there and it hides no other reading. Anything else gives nothing:
    an empty text, "abc", "0,5", "0x10", "1.5 dB", "nan", "inf".

    The value is JUCE's reading of the same literal (the one saved state has
    always been read with), so a literal that reads today reads the same.
    A literal beyond the range of a double gives an infinity of its sign. */
std::optional<double> parse (const juce::String& text);
} // namespace NumberText
