/*
 * Picks whether a track is correlated with the base whole or in blocks, and turns raw correlation
 * values into normalised scores and into measures of how far one peak stands above the other
 * places tallied.
 */
#include "coarse_stage.h"

#include <algorithm>
#include <cmath>

#include "blocked_coarse_stage.h"
#include "transforms.h"
#include "whole_coarse_stage.h"

namespace varnow {

float normalized_field_value(float value, double scale, int64_t lag, int64_t track_length, int64_t base_length,
                             const RunningEnergy& base_energy, const RunningEnergy& track_energy) {
    const double least_overlap = least_overlap_share * static_cast<double>(track_length);
    // Samples shared at this lag: a track of 100 at lag -30 on a base of 1000 shares 70 and is
    // scored; at lag -60 it shares 40, under half, and gets 0.
    const int64_t overlap = std::min<int64_t>(base_length, lag + track_length) - std::max<int64_t>(0, lag);
    return static_cast<double>(overlap) >= least_overlap
               ? static_cast<float>(
                     normalized_value(value, scale, lag, track_length, base_length, base_energy, track_energy))
               : 0.0f;
}

Significance significance_of(double peak, const OtherPlaces& others) {
    const double squares = others.squares, second = others.second;
    const int64_t count = others.count;
    Significance s;
    // Root mean square about zero, not about the mean: squares of 400 over 100 places give 2, so a
    // peak of 8 reads 4. With no other places, both ratios stay 0.
    const double rest = count > 0 ? std::sqrt(squares / static_cast<double>(count)) : 0.0;
    s.peak_over_rest = rest > 0 ? peak / rest : 0.0;
    s.elsewhere_over_rest = rest > 0 ? second / rest : 0.0;
    s.second_share = peak > 0 ? second / peak : 1.0;
    s.highest_elsewhere = second > peak;
    s.elsewhere_lag = others.elsewhere_lag;
    s.lags = count;
    return s;
}

std::unique_ptr<CoarseStage> coarse_stage(varnow_t* v, const SampleBuffer& working, int64_t separation,
                                          bool normalized_wanted) {
    const uint64_t t = working.size();
    const uint64_t n = get_common_size(t + v->base_working_length);
    // A track as long as the base gains nothing from blocks.
    if (n <= v->whole_coarse_limit || t >= v->base_working_length)
        return std::make_unique<WholeCoarseStage>(v, working, separation);
    return std::make_unique<BlockedCoarseStage>(v, working, separation, normalized_wanted);
}

}  // namespace varnow
