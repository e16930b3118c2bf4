/*
 * Checks that floats are written with the fewest digits that read back as the same value, and
 * without an exponent even at the extremes: 1e-7 gives 0.0000001, and the largest float gives
 * eight digits followed by zeros.
 */
#include "float_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct Case {
    float value;
    const char* text;
};

TEST(FormatFloat, ShortestRoundTripDigitsInPositionalNotation) {
    const Case cases[] = {
        {0.0f, "0"},
        {2.0f, "2"},
        {0.5f, "0.5"},
        {0.1f, "0.1"},
        {1.0f / 3.0f, "0.33333334"},
        {1e20f, "100000000000000000000"},
        {std::numeric_limits<float>::max(), "340282350000000000000000000000000000000"},
        {-1.0f, "-1"},
        {32768.0f, "32768"},
        {8.25f, "8.25"},
        {0.125f, "0.125"},
        {950.0f, "950"},
        {1e-7f, "0.0000001"},
        {123456.79f, "123456.79"},
        {16777216.0f, "16777216"},
        {-0.0625f, "-0.0625"},
    };
    for (const Case& c : cases) EXPECT_EQ(tamsic::format_float(c.value), c.text) << c.text;
}

}  // namespace
