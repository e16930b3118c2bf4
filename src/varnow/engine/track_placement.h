#pragma once

#include <cstdint>
#include <vector>

#include "engine_state.h"
#include "match_verdict.h"

namespace varnow {

struct Placement {
    int64_t start = 0;  // base samples
    varnow_match_quality quality{};
    // Starts of the other candidates, strongest on the coarse grid first.
    std::vector<int64_t> alternatives;
    // Not a clean copy: placed and judged by the phase transform.
    bool weak = false;
    // Where it was: how far its place stood out of the whole base.
    Significance significance;
};

// Where a prepared track (converted and normalised at `rate`) lies in the
// base, and how far that can be trusted. Candidates from the working-rate
// correlation are searched at the base's rate and the best normalised score
// wins; where it is also the highest coarse peak (every clear match), the
// start is exactly that peak's fine-searched start. Tracks long enough get a
// drift estimate, and are placed a second time with the drift taken out
// when it smears their correlation.
Placement find_placement(varnow_t* v, const SampleBuffer& prepared, double rate);

// The other places where the track lies (see varnow_get_occurrences), given
// the start of the best one.
std::vector<varnow_occurrence> other_occurrences(varnow_t* v, const SampleBuffer& prepared, double rate,
                                                 int64_t best_start);

}  // namespace varnow
