#pragma once

#include <cstddef>

namespace vellsync {

// Where one clip's sound lies against another's, as the engine found it:
// clip `b` starts `offset` seconds after clip `a` (earlier when negative).
struct PairMatch {
    std::size_t a = 0, b = 0;
    double offset = 0;
    // How far the place stood out of the correlation's spread, times the
    // normalised score there.
    double significance = 0;
    // The normalised score where it was placed: how precise the offset is
    // (two cameras' rooms blur their match; a recorder's clean sound does
    // not). The offsets are set by the most precise matches first.
    double fit = 0;
    bool drift_known = false;
    double drift_ppm = 0;  // of b against a
};

}  // namespace vellsync
