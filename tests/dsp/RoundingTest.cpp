// Rounding that texts and counts rely on gives the default-mode result under
// every rounding mode a host may leave on its threads.
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Rounding.h"

namespace
{
struct Mode
{
    int mode;
    const char* name;
};
const Mode kModes[] = { { FE_TONEAREST, "to nearest" }, { FE_UPWARD, "upward" }, { FE_DOWNWARD, "downward" },
                        { FE_TOWARDZERO, "toward zero" } };

/** Runs body with the rounding mode set, and restores the default after. */
template <typename Body>
void underMode (int mode, Body&& body)
{
    ASSERT_EQ (std::fesetround (mode), 0);
    body();
    std::fesetround (FE_TONEAREST);
}

std::string printfOneDecimal (float v)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.1f", (double) v);
    return text;
}

// Parameter values as hosts send them (every step of the usual ranges), the
// ties the texts must send to the even neighbour, and arbitrary floats.
std::vector<float> values()
{
    std::vector<float> v;
    for (int i = -24000; i <= 12000; ++i)
        v.push_back ((float) i * 0.001f);
    for (float x : { 0.805f, 0.555f, 0.025f, 0.0005f, 0.0015f, 0.0025f, 0.25f, 0.05f, -0.05f, -0.04f, -0.0f, 0.15f,
                     -23.95f, 2.5e-8f, 1.0e7f, -1.0e9f })
        v.push_back (x);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> any (-30.0f, 30.0f);
    for (int i = 0; i < 20000; ++i)
        v.push_back (any (random));
    return v;
}
} // namespace

// Proof that the environment really changes plain arithmetic here: the
// product behind "80 %" for 0.805 is 80.5 only when rounding to nearest.
TEST (Rounding, PlainArithmeticFollowsTheMode)
{
    volatile float value = 0.805f, hundred = 100.0f;
    float up = 0.0f;
    underMode (FE_UPWARD, [&] { up = value * hundred; });
    EXPECT_EQ (value * hundred, 80.5f);
    EXPECT_GT (up, 80.5f);
}

TEST (Rounding, HalfEvenAndProductsAreTheDefaultModeResultsInEveryMode)
{
    const auto v = values();
    const float factors[] = { 100.0f, 200.0f, 1000.0f, 6.0f, 2.0f };
    std::vector<float> products;
    std::vector<int> rounded;
    std::vector<float> centred;
    for (float x : v)
    {
        for (float f : factors)
        {
            const float p = x * f;
            products.push_back (p);
            rounded.push_back (std::fabs ((double) p) < 2147483647.0 ? (int) std::nearbyint (p) : (p > 0.0f ? INT_MAX : INT_MIN));
        }
        centred.push_back (x - 0.5f);
    }

    for (const Mode& m : kModes)
    {
        SCOPED_TRACE (m.name);
        underMode (m.mode, [&] {
            size_t k = 0;
            for (size_t i = 0; i < v.size(); ++i)
            {
                for (float f : factors)
                {
                    const float p = rounding::product (v[i], f);
                    ASSERT_EQ (p, products[k]) << v[i] << " x " << f;
                    ASSERT_EQ (rounding::halfEven (p), rounded[k]) << v[i] << " x " << f;
                    ++k;
                }
                ASSERT_EQ (rounding::difference (v[i], 0.5f), centred[i]) << v[i];
            }
        });
    }

    // Halves go to the even neighbour; NaN and values beyond int saturate.
    const std::pair<double, int> cases[] = { { 0.5, 0 }, { 1.5, 2 }, { 2.5, 2 }, { -0.5, 0 }, { -1.5, -2 },
                                             { -2.5, -2 }, { 80.5, 80 }, { 55.5, 56 }, { 2.4999999, 2 },
                                             { 1e12, INT_MAX }, { -1e12, INT_MIN } };
    for (const Mode& m : kModes)
        underMode (m.mode, [&] {
            for (const auto& [x, expected] : cases)
                EXPECT_EQ (rounding::halfEven (x), expected) << x << ", " << m.name;
            EXPECT_EQ (rounding::halfEven (std::nan ("")), 0);
        });
}

TEST (Rounding, OneDecimalIsWhatPrintfWritesInTheDefaultMode)
{
    const auto v = values();
    std::vector<std::string> expected;
    for (float x : v)
        expected.push_back (printfOneDecimal (x));
    EXPECT_EQ (printfOneDecimal (-0.04f), "-0.0"); // the sign stays, as printf writes it

    for (const Mode& m : kModes)
    {
        SCOPED_TRACE (m.name);
        underMode (m.mode, [&] {
            for (size_t i = 0; i < v.size(); ++i)
                ASSERT_EQ (rounding::withOneDecimal (v[i]), expected[i]) << v[i];
        });
    }
    // printf itself follows the mode: 0.25 is written "0.3" when rounding up.
    std::string upward;
    underMode (FE_UPWARD, [&] { upward = printfOneDecimal (0.25f); });
    EXPECT_EQ (upward, "0.3");
    EXPECT_EQ (rounding::withOneDecimal (0.25f), "0.2");
}
