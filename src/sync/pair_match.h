#pragma once

#include <cstddef>

namespace vellsync {

// Where one clip's sound lies against another's, as the engine found it:
// clip `b` starts `offset` seconds after clip `a` (earlier when negative).
struct PairMatch {
    std::size_t a = 0, b = 0;
    double offset = 0;
    // How far the place stood out of the correlation's spread: the weight
    // the offsets are solved by.
    double significance = 0;
    bool drift_known = false;
    double drift_ppm = 0;  // of b against a
};

}  // namespace vellsync
