#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "running_energy.h"

namespace varnow {

// The coarse (working-rate) cross-correlation of a track against the base,
// as the inverse transform leaves it: index j holds lag j, or lag j - n for
// j above `limit`, scaled by n (the transform does not divide by its size).
// Only lags where track and base overlap count.
struct CoarseCorrelation {
    const float* values;
    std::size_t n;
    int64_t limit;
    int64_t track_length;
    int64_t base_length;

    int64_t lag(std::size_t j) const {
        return static_cast<int64_t>(j) > limit ? static_cast<int64_t>(j) - static_cast<int64_t>(n)
                                               : static_cast<int64_t>(j);
    }
    bool overlaps(int64_t lag) const { return lag > -track_length && lag < base_length; }
    float at(int64_t lag) const {
        return values[lag < 0 ? static_cast<std::size_t>(lag + static_cast<int64_t>(n)) : static_cast<std::size_t>(lag)];
    }
};

// Index of the largest value, the first of equals, over every index.
std::size_t highest_index(const CoarseCorrelation& c);

// The strongest lag (by absolute value, the first of equals) of every
// stretch of `separation` lags from the lowest overlapping lag on.
struct ChunkPeak {
    int64_t lag;
    float strength;
};
std::vector<ChunkPeak> chunk_peaks(const CoarseCorrelation& c, int64_t separation);

// Lags of up to `count` of those peaks, strongest first, each more than
// `separation` from every stronger one taken and from `first`.
std::vector<int64_t> peaks_among(std::vector<ChunkPeak> chunks, ChunkPeak first, std::size_t count, int64_t separation);

// Lags of up to `count` peaks of the absolute correlation, highest first,
// each more than `separation` away from one another and from `first`
// (unless stronger than `first`).
std::vector<int64_t> strongest_peaks(const CoarseCorrelation& c, int64_t first, std::size_t count, int64_t separation);

// Mean and standard deviation of the correlation over the overlapping lags.
struct Spread {
    double mean = 0;
    double deviation = 0;
};
Spread correlation_spread(const CoarseCorrelation& c);

// Running sums of squares (entry i: samples [0, i)), so that the energy of
// any stretch costs two reads.
RunningEnergy running_energy(const float* samples, std::size_t n);

// Correlation at `lag` divided by the norms of the track and of the base
// stretch it covers (both from running_energy); 0 where either is silent.
double normalized_coarse_score(const CoarseCorrelation& c, int64_t lag, const RunningEnergy& base_energy,
                               const RunningEnergy& track_energy);
// The same of a correlation `value` at `lag` from a transform that scales by `scale`.
double normalized_value(float value, double scale, int64_t lag, int64_t track_length, int64_t base_length,
                        const RunningEnergy& base_energy, const RunningEnergy& track_energy);

}  // namespace varnow
