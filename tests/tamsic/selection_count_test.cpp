#include <gtest/gtest.h>

#include "moment_analyser.h"

namespace {

TEST(SelectionCount, TruncatedShareWithoutWrapping) {
    struct Case {
        std::size_t records;
        uint32_t percent;
        std::size_t expected;
    };
    const Case cases[] = {
        {0, 30, 0},
        {10, 30, 3},
        {7, 50, 3},
        {3, 100, 3},
        {5, 0, 0},
        {42'949'672, 100, 42'949'672},  // the largest count whose 32-bit product did not wrap
        {50'000'000, 100, 50'000'000},  // 32 bits would have given 7'050'327
        {100'000'000, 30, 30'000'000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tamsic::selection_count(c.records, c.percent), c.expected)
            << c.records << " " << c.percent;
}

}  // namespace
