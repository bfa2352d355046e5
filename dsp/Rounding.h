#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cfenv>
#include <string>

/** Rounding whose result does not depend on the calling thread's
    floating-point rounding mode.

    Hosts call parameter-text functions and audio callbacks on their own
    threads and may leave any rounding mode set there. std::nearbyint,
    std::rint, printf-style formatting and every inexact float operation
    follow that mode, so a text such as "80 %" or a count derived from a
    setting could change with the host. These helpers use only operations
    that are exact (floor, comparisons, nextafter, subtraction of close
    values), which no mode can change. */
namespace rounding
{
/** x to the nearest integer, halves to the even neighbour. NaN gives 0;
    values beyond the int range give INT_MIN or INT_MAX. */
inline int halfEven (double x) noexcept
{
    if (std::isnan (x))
        return 0;
    if (x <= (double) INT_MIN)
        return INT_MIN;
    if (x >= (double) INT_MAX)
        return INT_MAX;
    const double lower = std::floor (x);
    const double fraction = x - lower; // exact: x and its floor share their high bits
    const long long below = (long long) lower;
    const bool up = fraction > 0.5 || (fraction == 0.5 && (below & 1) != 0);
    const long long r = up ? below + 1 : below;
    return r > INT_MAX ? INT_MAX : (int) r;
}

/** The float nearest to x, ties to the even one: what converting x to float
    gives under the default rounding mode. Infinities and NaN pass through;
    values beyond the float range become infinities. */
inline float nearestFloat (double x) noexcept
{
    if (! std::isfinite (x))
        return (float) x;
    const float converted = (float) x; // the nearest, or its neighbour on the other side of x
    if (! std::isfinite (converted))
        return converted; // beyond the float range
    float best = converted;
    double bestDistance = std::fabs (x - (double) converted);
    for (const float candidate : { std::nextafter (converted, -INFINITY), std::nextafter (converted, INFINITY) })
    {
        if (! std::isfinite (candidate))
            continue;
        // Exact: the candidate lies within two float steps of x.
        const double distance = std::fabs (x - (double) candidate);
        uint32_t bits = 0, bestBits = 0;
        std::memcpy (&bits, &candidate, sizeof (bits));
        std::memcpy (&bestBits, &best, sizeof (bestBits));
        if (distance < bestDistance || (distance == bestDistance && (bits & 1u) == 0 && (bestBits & 1u) != 0))
        {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

/** a x b as single-precision multiplication gives it under the default
    rounding mode. The product of two floats is exact in double, so only the
    final rounding to float is left, and nearestFloat does that. */
inline float product (float a, float b) noexcept
{
    return nearestFloat ((double) a * (double) b);
}

/** a - b as single-precision subtraction gives it under the default rounding
    mode, for operands whose exponents differ by at most 28 (a parameter value
    and a constant of its range): their difference is then exact in double. */
inline float difference (float a, float b) noexcept
{
    return nearestFloat ((double) a - (double) b);
}

/** v with exactly one digit after the point, as "%.1f" writes it under the
    default rounding mode: the exact value rounded to tenths, halves to even,
    with a minus sign whenever v is negative ("-0.0" for -0.04). */
inline std::string withOneDecimal (float v)
{
    // Floats from 2^24 up are whole numbers, and infinities and NaN have no
    // digits to round: printf writes both the same in every mode.
    if (! (std::fabs (v) < 16777216.0f))
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%.1f", (double) v);
        return text;
    }
    const int tenths = halfEven ((double) v * 10.0); // the product is exact in double
    const int magnitude = tenths < 0 ? -tenths : tenths;
    return (std::signbit (v) ? "-" : "") + std::to_string (magnitude / 10) + "." + std::to_string (magnitude % 10);
}

/** Sets the default rounding mode (to nearest, ties to even) for its scope
    and puts back whatever mode was set. For texts built from functions such
    as pow, whose results no exact rewrite can pin down. Not for the audio
    thread's inner loops: changing the mode costs a pipeline flush. */
class ScopedDefaultMode
{
public:
    ScopedDefaultMode() noexcept : saved (std::fegetround()) { std::fesetround (FE_TONEAREST); }
    ~ScopedDefaultMode() { std::fesetround (saved); }

    ScopedDefaultMode (const ScopedDefaultMode&) = delete;
    ScopedDefaultMode& operator= (const ScopedDefaultMode&) = delete;

private:
    int saved;
};
} // namespace rounding
