#pragma once

#include <cstdint>

#include "full_rate_base.h"

namespace varnow {

// One signal at two rates: the working rate of the coarse stage and the
// base's own rate.
struct TwoRates {
    const float* working;
    int64_t working_length;
    const float* full;
    int64_t full_length;
};

// The base at the working rate, held, and at its own rate.
struct BaseRates {
    const float* working;
    int64_t working_length;
    const FullRateBase* full;
};

struct DriftInput {
    BaseRates base;
    TwoRates track;  // the track brought to the working rate and the base's rate
    double working_rate;
    double base_rate;
    int64_t start;   // where the whole track was placed, in base samples
    int64_t fine_half_width;
    // Windows placed by the phase-transformed correlation all along the
    // track, for sound that is not a clean copy (see estimate_drift).
    bool whitened = false;
};

struct DriftEstimate {
    bool known = false;
    double ppm = 0;            // positive when the track's clock runs fast against the base's
    int64_t first_sample = 0;  // base position of the track's first sample
    bool rough = false;        // from working-rate places only: steady the track by it and measure again
};

// Tracks at least this long get a drift estimate; a track that is not a
// clean copy (a camera's sound) from this length, its windows all along it.
constexpr double shortest_drifting_track_seconds = 60.0;
constexpr double shortest_drifting_weak_track_seconds = 30.0;

// Places the track's first and last windows separately, each searched near
// where the whole track put it, and reads the clock drift from how far apart
// they land. Unknown when a window falls outside the base. With
// `whitened`, a window every few seconds is placed where every frequency
// agrees (a camera's low cut moves the plain correlation's peak by an amount
// that depends on each window's bass), and the pace is fitted to all the
// windows that stand out, leaving out those that land elsewhere.
DriftEstimate estimate_drift(const DriftInput& in);

}  // namespace varnow
