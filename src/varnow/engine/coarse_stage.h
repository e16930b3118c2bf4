#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "coarse_limits.h"
#include "coarse_peaks.h"
#include "engine_state.h"
#include "match_verdict.h"

namespace varnow {

// The views of a working-rate track's correlation with the working-rate
// base that the placement reads, one value per lag where they overlap.
enum class CoarseField {
    plain,       // the correlation itself
    normalized,  // divided by the norms of the track and of the base stretch under it
    whitened,    // phase-transformed: every frequency counted alike
    levelled,    // phase-transformed, of the track and base levelled second by second
};
constexpr std::size_t coarse_fields = 4;

// Lags where the track overlaps the base by less than this share have no
// normalised score: a few samples' overlap scores high by chance.
constexpr double least_overlap_share = 0.5;

// The normalised score of a correlation `value` at `lag` (see
// normalized_value), 0 where the overlap is too short.
float normalized_field_value(float value, double scale, int64_t lag, int64_t track_length, int64_t base_length,
                             const RunningEnergy& base_energy, const RunningEnergy& track_energy);

// The other places a significance is judged against, added one by one in
// lag order: their squares and the highest of them (the first of equals).
struct OtherPlaces {
    double squares = 0, second = 0;
    int64_t count = 0, elsewhere_lag = 0;
    void add(int64_t lag, double value) {
        squares += value * value;
        if (value > second) {
            second = value;
            elsewhere_lag = lag;
        }
        ++count;
    }
    // `places` at once, their squares adding up to `sum`, the highest `value` at `lag`.
    void add_many(int64_t places, double sum, int64_t lag, double value) {
        squares += sum;
        if (value > second) {
            second = value;
            elsewhere_lag = lag;
        }
        count += places;
    }
};

// How far a place whose value is `peak` stands out of the others.
Significance significance_of(double peak, const OtherPlaces& others);

// A track's coarse stage: the fields over every overlapping lag, made when
// first asked for, and what the placement reads from them. Peaks and
// exclusions are `separation` lags wide.
class CoarseStage {
public:
    virtual ~CoarseStage() = default;

    // Lag of the highest (signed) correlation.
    virtual int64_t highest_lag() = 0;
    // A field's value at an overlapping lag.
    virtual float at(CoarseField field, int64_t lag) = 0;
    // Up to `count` peaks of a field's absolute value besides `first` (see
    // strongest_peaks).
    virtual std::vector<int64_t> strongest_peaks(CoarseField field, int64_t first, std::size_t count) = 0;
    // The field's strongest lag, then up to `count` other peaks.
    virtual std::vector<int64_t> peaks_of(CoarseField field, std::size_t count) = 0;
    // The normalised coarse score at a lag (see normalized_coarse_score).
    virtual double normalized_score(int64_t lag) = 0;
    // Mean and deviation of the correlation.
    virtual Spread spread() = 0;
    // Whether a place more than `separation` from `lag` has a higher
    // normalised score: a quieter passage that fits better than the loud
    // near repeat found.
    virtual bool better_elsewhere(int64_t lag) = 0;
    // How far the levelled field at `lag` stands out of its values at every
    // other lag more than `separation` away.
    virtual Significance significance_at(int64_t lag) = 0;
    // Frees a field no longer needed (it is made again if asked for).
    virtual void drop(CoarseField field) = 0;
};

// The stage for a working-rate track: transforms over the whole base, or,
// past the engine's limit on their size, overlap-save blocks of the base
// whose arrays stay a few times the track's length. `normalized_wanted`
// makes the normalised field along with the correlation where that saves a
// pass.
std::unique_ptr<CoarseStage> coarse_stage(varnow_t* v, const SampleBuffer& working, int64_t separation,
                                          bool normalized_wanted);

}  // namespace varnow
