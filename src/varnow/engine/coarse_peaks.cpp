#include "coarse_peaks.h"

#include <algorithm>
#include <cmath>

namespace varnow {

// Compares signed values, unlike strongest_peaks, and returns an index, not a lag. On a tie the
// lowest index wins; with no values it is 0.
std::size_t highest_index(const CoarseCorrelation& c) {
    double best = -HUGE_VAL;
    std::size_t peak = 0;
    for (std::size_t j = 0; j < c.n; ++j) {
        if (c.values[j] > best) {
            best = c.values[j];
            peak = j;
        }
    }
    return peak;
}

std::vector<ChunkPeak> chunk_peaks(const CoarseCorrelation& c, int64_t separation) {
    std::vector<ChunkPeak> chunks;
    const int64_t lowest = -c.track_length + 1;
    for (int64_t from = lowest; from < c.base_length; from += separation) {
        const int64_t to = std::min<int64_t>(c.base_length, from + separation);
        ChunkPeak best{from, -1.0f};
        for (int64_t lag = from; lag < to; ++lag) {
            const float value = std::fabs(c.at(lag));
            if (value > best.strength) best = {lag, value};
        }
        chunks.push_back(best);
    }
    return chunks;
}

std::vector<int64_t> peaks_among(std::vector<ChunkPeak> chunks, ChunkPeak first, std::size_t count,
                                 int64_t separation) {
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const ChunkPeak& a, const ChunkPeak& b) { return a.strength > b.strength; });
    std::vector<ChunkPeak> taken{first};
    std::vector<int64_t> peaks;
    // A peak hides only weaker ones near it: the highest value may be a
    // side lobe of a stronger inverted match right beside it.
    auto hidden = [&](const ChunkPeak& peak) {
        for (const ChunkPeak& t : taken)
            if (std::llabs(peak.lag - t.lag) <= separation && t.strength >= peak.strength) return true;
        return false;
    };
    for (const ChunkPeak& chunk : chunks) {
        if (peaks.size() >= count) break;
        if (chunk.strength < 0 || hidden(chunk)) continue;
        peaks.push_back(chunk.lag);
        taken.push_back(chunk);
    }
    return peaks;
}

std::vector<int64_t> strongest_peaks(const CoarseCorrelation& c, int64_t first, std::size_t count, int64_t separation) {
    // One pass keeps the strongest lag of every stretch of `separation` lags;
    // peaks are then taken greedily from those, strongest first.
    return peaks_among(chunk_peaks(c, separation), {first, std::fabs(c.at(first))}, count, separation);
}

Spread correlation_spread(const CoarseCorrelation& c) {
    // Over the overlapping lags in index order: 0 .. base_length - 1, then
    // the negative lags at the end of the transform.
    double sum = 0, squares = 0;
    auto add = [&](std::size_t from, std::size_t to) {
        for (std::size_t j = from; j < to; ++j) {
            const double v = c.values[j];
            sum += v;
            squares += v * v;
        }
    };
    const std::size_t positive = static_cast<std::size_t>(std::min<int64_t>(c.base_length, c.limit + 1));
    add(0, std::min(positive, c.n));
    // A track of 100 has 99 negative lags. The cap at the indices above `limit` keeps the two
    // ranges from sharing a value.
    const int64_t negatives = std::min<int64_t>(c.track_length - 1, static_cast<int64_t>(c.n) - 1 - c.limit);
    if (negatives > 0) add(c.n - static_cast<std::size_t>(negatives), c.n);
    const double counted = static_cast<double>(std::min(positive, c.n)) + static_cast<double>(std::max<int64_t>(0, negatives));
    Spread s;
    if (counted == 0) return s;
    s.mean = sum / counted;
    // Rounding can push the variance slightly below 0, which would make the root NaN.
    s.deviation = std::sqrt(std::max(0.0, squares / counted - s.mean * s.mean));
    return s;
}

RunningEnergy running_energy(const float* samples, std::size_t n) { return RunningEnergy(samples, n); }

double normalized_coarse_score(const CoarseCorrelation& c, int64_t lag, const RunningEnergy& base_energy,
                               const RunningEnergy& track_energy) {
    return normalized_value(c.at(lag), static_cast<double>(c.n), lag, c.track_length, c.base_length, base_energy,
                            track_energy);
}

double normalized_value(float value, double scale, int64_t lag, int64_t track_length, int64_t base_length,
                        const RunningEnergy& base_energy, const RunningEnergy& track_energy) {
    const int64_t first = std::max<int64_t>(0, lag);
    const int64_t end = std::min<int64_t>(base_length, lag + track_length);
    if (end <= first) return 0.0;
    const double b = base_energy[static_cast<std::size_t>(end)] - base_energy[static_cast<std::size_t>(first)];
    const double t =
        track_energy[static_cast<std::size_t>(end - lag)] - track_energy[static_cast<std::size_t>(first - lag)];
    if (!(b > 0 && t > 0)) return 0.0;
    return value / scale / std::sqrt(b * t);
}

}  // namespace varnow
