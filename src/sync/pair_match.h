#pragma once

#include <cstddef>

namespace vellsync {

// Where one clip's sound lies against another's, as the engine found it:
// the moment `at_b` seconds into clip `b` is heard `offset + at_b` seconds
// into clip `a`, so that at both clocks' pace clip `b` starts `offset`
// seconds after clip `a` (earlier when negative). When the clocks drift
// apart, the offset holds at that moment only.
struct PairMatch {
    std::size_t a = 0, b = 0;
    double offset = 0;
    double at_b = 0;
    // How far the place stood out of the correlation's spread, times the
    // normalised score there.
    double significance = 0;
    // How much the offset counts when the matches are averaged: the inverse
    // of its variance, up to a factor common to all matches. The offsets
    // are set by the heaviest matches first.
    double weight = 1;
    bool drift_known = false;
    double drift_ppm = 0;  // of b against a
};

}  // namespace vellsync
