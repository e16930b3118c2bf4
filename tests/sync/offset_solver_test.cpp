// The offsets solved as one consistent set: a weaker match that contradicts
// the stronger ones is dropped, one that would lay two clips of one device
// over each other is refused, a take split into files abuts exactly, and a
// group that cannot be tied to the shoot is not placed.
#include <gtest/gtest.h>

#include <vector>

#include "offset_solver.h"

namespace {

using vellsync::PairMatch;
using vellsync::SolverClip;

PairMatch match(std::size_t a, std::size_t b, double offset, double significance) {
    PairMatch m;
    m.a = a;
    m.b = b;
    m.offset = offset;
    m.significance = significance;
    return m;
}

// A match whose drift was measured, weighed as given.
PairMatch drifting(std::size_t a, std::size_t b, double offset, double ppm, double weight) {
    PairMatch m = match(a, b, offset, 10);
    m.drift_known = true;
    m.drift_ppm = ppm;
    m.weight = weight;
    return m;
}

TEST(OffsetSolver, KeepsWhatAgreesAndDropsWhatDoesNot) {
    // 0, 1: the recorder's take split in two (1 starts 0.001 s after 0
    // ends); 2, 3: a camera; 4, 5: a phone; 6: a clip that overlaps nothing.
    const std::vector<SolverClip> clips = {{0, 100}, {0, 100}, {1, 30}, {1, 30}, {2, 20}, {2, 20}, {1, 10}};
    const std::vector<PairMatch> matches = {
        match(0, 2, 10, 50),                          // camera clip 2 at 10
        match(1, 3, 20, 40),                          // camera clip 3 at 120
        match(2, 4, 5, 30),                           // phone clip 4 at 15
        match(0, 3, -40, 25),                         // would lay the take's second file over its first: refused
        match(1, 4, 50, 20),                          // contradicts: clip 4 is at 15, not 150.001
        match(0, 1, 100.001, 10), match(3, 5, 1, 5),  // phone clip 5 at 121.001
    };
    const vellsync::Solution s = vellsync::solve_offsets(clips, matches);
    const double expected[] = {0, 100, 10, 120.001, 15, 121.001};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(s.clips[i].placed);
        // The split take abuts exactly; the rest as matched.
        EXPECT_NEAR(s.clips[i].start, expected[i], i == 1 ? 0.0 : 1e-9);
    }
    EXPECT_EQ(s.clips[1].start, 100.0);
    EXPECT_FALSE(s.clips[6].placed);
    ASSERT_EQ(s.dropped.size(), 2u);
    EXPECT_EQ(s.dropped[0].b, 3u);
    EXPECT_EQ(s.dropped[1].b, 4u);
    EXPECT_EQ(s.clips[4].matched_with, (std::vector<std::size_t>{2}));
    EXPECT_EQ(s.clips[0].matched_with, (std::vector<std::size_t>{1, 2}));
}

TEST(OffsetSolver, OnlyTheLargestGroupIsTheShoot) {
    // Two pairs that overlap each other, never the other pair.
    const std::vector<SolverClip> clips = {{0, 50}, {1, 10}, {2, 40}, {1, 20}, {0, 60}};
    const vellsync::Solution s =
        vellsync::solve_offsets(clips, {match(0, 1, 5, 9), match(2, 3, 3, 30), match(4, 3, 7, 8)});
    EXPECT_FALSE(s.clips[0].placed);
    EXPECT_FALSE(s.clips[1].placed);
    // The earliest placed clip starts the shoot.
    EXPECT_TRUE(s.clips[2].placed);
    EXPECT_TRUE(s.clips[3].placed);
    EXPECT_TRUE(s.clips[4].placed);
    EXPECT_DOUBLE_EQ(s.clips[4].start, 0.0);
    EXPECT_DOUBLE_EQ(s.clips[3].start, 7.0);
    EXPECT_DOUBLE_EQ(s.clips[2].start, 4.0);
    EXPECT_TRUE(s.dropped.empty());
}

TEST(OffsetSolver, EachDevicesClockIsFollowedToItsClipsStarts) {
    // 0: a recorder; 1, 2: a camera whose clock runs 100 ppm fast, its clips
    // at 100 s and 500 s; 3: a phone whose drift nothing measured, at 550 s.
    const std::vector<SolverClip> clips = {{0, 1000}, {1, 200}, {1, 200}, {2, 60}};
    const double pace = 1 + 100e-6;
    PairMatch first = match(0, 1, 100, 50);
    first.drift_known = true;
    first.drift_ppm = 100;
    // Clip 2 measured in its middle, where its 100th camera second is heard.
    PairMatch middle = match(0, 2, 500 + 100 / pace - 100, 40);
    middle.at_b = 100;
    // The phone heard by the camera: its 10th second at the camera's 60.006.
    PairMatch phone = match(2, 3, 60 * pace - 10, 30);
    phone.at_b = 10;
    const vellsync::Solution s = vellsync::solve_offsets(clips, {first, middle, phone});
    const double expected[] = {0, 100, 500, 550};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(s.clips[i].placed);
        EXPECT_NEAR(s.clips[i].start, expected[i], 1e-6);
    }
    EXPECT_TRUE(s.clips[0].drift_known);
    EXPECT_EQ(s.clips[0].drift_ppm, 0.0);
    EXPECT_TRUE(s.clips[2].drift_known);
    EXPECT_NEAR(s.clips[2].drift_ppm, 100, 1e-9);
    EXPECT_FALSE(s.clips[3].drift_known);
    EXPECT_TRUE(s.dropped.empty());
}

TEST(OffsetSolver, EveryKeptMatchCountsByItsWeight) {
    // Clip 2 tied to clip 0 directly and through clip 1, the two ways 3 ms
    // apart: the starts fit all three matches, the heaviest the most.
    const std::vector<SolverClip> clips = {{0, 100}, {1, 100}, {2, 50}};
    PairMatch heavy = match(1, 2, 10.003, 5);
    heavy.weight = 2;
    const vellsync::Solution s = vellsync::solve_offsets(clips, {match(0, 1, 10, 9), match(0, 2, 20, 7), heavy});
    EXPECT_NEAR(s.clips[1].start, 9.9988, 1e-9);
    EXPECT_NEAR(s.clips[2].start, 20.0012, 1e-9);
    EXPECT_TRUE(s.dropped.empty());
    // Without, the heaviest matches alone set them.
    const vellsync::Solution first =
        vellsync::solve_offsets(clips, {match(0, 1, 10, 9), match(0, 2, 20, 7), heavy}, false);
    EXPECT_NEAR(first.clips[2].group_start - first.clips[1].group_start, 10.003, 1e-9);
}

TEST(OffsetSolver, AMatchOffItsDevicesPaceIsDropped) {
    // 0: a recorder; 1, 2: a camera 60 ppm slow; 3: a phone on the
    // recorder's clock. The phone's heaviest match, against camera clip 2,
    // lies 11 s off at a drift of 79 ppm: a phrase the music repeats.
    const std::vector<SolverClip> clips = {{0, 1000}, {1, 100}, {1, 100}, {2, 90}};
    const vellsync::Solution s =
        vellsync::solve_offsets(clips, {drifting(0, 1, 100, -60, 4), drifting(0, 2, 400, -60.2, 4),
                                        drifting(0, 3, 420, 0.1, 3), drifting(2, 3, 31, 79, 30)});
    ASSERT_TRUE(s.clips[3].placed);
    EXPECT_NEAR(s.clips[3].start - s.clips[0].start, 420, 1e-6);
    ASSERT_EQ(s.dropped.size(), 1u);
    EXPECT_EQ(s.dropped[0].b, 3u);
    EXPECT_EQ(s.dropped[0].drift_ppm, 79);
    EXPECT_NEAR(s.clips[1].drift_ppm, -60.1, 0.2);
}

TEST(OffsetSolver, AmongPairsMeasuredAsOftenTheAgreeingOneSetsTheDrift) {
    // 0, 1: a recorder; 2, 3: a camera 40 ppm fast; 4, 5: a phone on the
    // recorder's clock. The phone is measured twice against the recorder
    // (0 ppm both) and twice against the camera: once truly (-40 ppm), once
    // at a passage heard elsewhere (346 ppm). Chained through the camera,
    // the phone ran at 193 ppm and every one of its matches was dropped.
    // The camera is the first device, as a card folder's name may make it.
    const std::vector<SolverClip> clips = {{2, 2700}, {2, 2700}, {0, 200}, {0, 200}, {1, 90}, {1, 90}};
    const vellsync::Solution s = vellsync::solve_offsets(
        clips, {drifting(0, 1, 2700, 0, 1e9), drifting(0, 2, 1300, 40, 50), drifting(1, 3, 2303.1, 40, 50),
                drifting(0, 4, 1500, 0, 3), drifting(1, 5, 2300, 0, 1), drifting(2, 4, 160.17, 346, 52),
                drifting(3, 5, -3.1, -40, 3.5)});
    for (std::size_t phone : {4u, 5u}) {
        SCOPED_TRACE(phone);
        ASSERT_TRUE(s.clips[phone].placed);
        EXPECT_NEAR(s.clips[phone].drift_ppm, 0, 1e-6);
    }
    EXPECT_NEAR(s.clips[4].start, 1500, 0.01);
    ASSERT_EQ(s.dropped.size(), 1u);
    EXPECT_EQ(s.dropped[0].drift_ppm, 346);
}

}  // namespace
