#include "level_heap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tamsic::LevelHeap;
using tamsic::SliceLevel;

std::vector<uint32_t> take_slices(LevelHeap& heap, std::size_t count) {
    std::vector<uint32_t> taken;
    for (std::size_t i = 0; i < count; ++i) taken.push_back(heap.take_top().slice_index);
    return taken;
}

TEST(LevelHeap, TakesInDescendingLevelOrder) {
    LevelHeap heap;
    const float levels[] = {3, 9, 1, 7, 5, 8, 2};
    for (uint32_t i = 0; i < 7; ++i) heap.insert({0, i, levels[i]});
    EXPECT_EQ(take_slices(heap, 7), (std::vector<uint32_t>{1, 5, 3, 4, 0, 6, 2}));
    EXPECT_TRUE(heap.empty());
}

// With equal levels nothing moves on insert, and the vacancy prefers the
// right child, so the order of removal is fixed by the array moves alone.
TEST(LevelHeap, EqualLevelsFollowTheSiftMoves) {
    struct Case {
        uint32_t records;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {1, {0}}, {2, {0, 1}}, {3, {0, 1, 2}}, {5, {0, 2, 4, 1, 3}}, {7, {0, 2, 5, 6, 4, 1, 3}},
    };
    for (const Case& c : cases) {
        LevelHeap heap;
        for (uint32_t i = 0; i < c.records; ++i) heap.insert({0, i, 0.0f});
        EXPECT_EQ(take_slices(heap, c.records), c.expected) << c.records << " records";
    }
}

TEST(LevelHeap, SingleChildAtTheEndMovesUp) {
    LevelHeap heap;
    // Taking 4 from [4, 1, 3] moves the lone child 1 up and then sifts the
    // reinserted 3 above it.
    for (float level : {5.0f, 4.0f, 3.0f, 1.0f})
        heap.insert({0, static_cast<uint32_t>(level), level});
    EXPECT_EQ(take_slices(heap, 4), (std::vector<uint32_t>{5, 4, 3, 1}));
}

}  // namespace
