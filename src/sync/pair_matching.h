#pragma once

#include <cstddef>
#include <vector>

#include "clip_sound.h"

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

// Every pair of clips from different devices, the shorter placed in the
// longer (a clip that starts before the other or ends after it too), with
// each longer clip's sound given to the engine once for all its pairs.
// Only matches the engine calls certain are kept.
std::vector<PairMatch> match_pairs(const std::vector<ClipSound>& clips, const std::vector<int>& device_of,
                                   double working_rate, int threads);

}  // namespace vellsync
