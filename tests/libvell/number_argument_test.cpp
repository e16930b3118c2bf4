// Numbers on a command line are read whole: what strtol and strtod would
// skip or stop at is refused.
#include "number_argument.h"

#include <gtest/gtest.h>

namespace {

// Both limits belong to the range: 1 and 1024 are taken, 0 and 1025 refused. The twenty-digit
// number does not fit a long long and must be refused, not clamped.
TEST(NumberArgument, WholeNumbersAreTakenOnlyWholeAndInRange)
{
    const struct {
        const char* text;
        bool taken;
        long long value;
    } cases[] = {{"1", true, 1},    {"1024", true, 1024},
                 {"0", false, 0},   {"1025", false, 0},
                 {"", false, 0},    {" 5", false, 0},
                 {"5 ", false, 0},  {"+5", false, 0},
                 {"5x", false, 0},  {"0x10", false, 0},
                 {"2.0", false, 0}, {"1e3", false, 0},
                 {"-1", false, 0},  {"99999999999999999999", false, 0}};
    for (const auto& c : cases) {
        // -7 lies outside the range, so finding it afterwards shows that a refused text left the
        // caller's value untouched.
        long long value = -7;
        EXPECT_EQ(vell::whole_argument(c.text, 1, 1024, value), c.taken) << c.text;
        EXPECT_EQ(value, c.taken ? c.value : -7) << c.text;
    }
    // A minus sign is allowed in itself; "-1" fails above only because it is below 1.
    long long negative = 0;
    EXPECT_TRUE(vell::whole_argument("-3", -5, 5, negative));
    EXPECT_EQ(negative, -3);
}

// "0x7d0" would be 2000, within the limits, so it is refused for its form. "1e999" is too large
// for a double, and "nan" compares false with either limit.
TEST(NumberArgument, RealNumbersAreTakenOnlyWholeFiniteAndInRange)
{
    const struct {
        const char* text;
        bool taken;
        double value;
    } cases[] = {{"1000", true, 1000}, {"8000", true, 8000}, {"1e3", true, 1000}, {"2500.5", true, 2500.5},
                 {"999.9", false, 0},  {"8000.1", false, 0}, {"", false, 0},      {" 2000", false, 0},
                 {"+2000", false, 0},  {"2000k", false, 0},  {"0x7d0", false, 0}, {"inf", false, 0},
                 {"nan", false, 0},    {"1e999", false, 0}};
    for (const auto& c : cases) {
        double value = -7;
        EXPECT_EQ(vell::real_argument(c.text, 1000, 8000, value), c.taken) << c.text;
        EXPECT_EQ(value, c.taken ? c.value : -7) << c.text;
    }
}

} // namespace
