#include "coarse_peaks.h"

#include <algorithm>
#include <cmath>

namespace varnow {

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

std::vector<int64_t> strongest_peaks(const CoarseCorrelation& c, int64_t first, std::size_t count, int64_t separation) {
    // One pass keeps the strongest lag of every stretch of `separation` lags;
    // peaks are then taken greedily from those, strongest first.
    struct Taken {
        int64_t lag;
        float strength;
    };
    std::vector<Taken> blocks;
    const int64_t lowest = -c.track_length + 1;
    for (int64_t from = lowest; from < c.base_length; from += separation) {
        const int64_t to = std::min<int64_t>(c.base_length, from + separation);
        Taken best{from, -1.0f};
        for (int64_t lag = from; lag < to; ++lag) {
            const float value = std::fabs(c.at(lag));
            if (value > best.strength) best = {lag, value};
        }
        blocks.push_back(best);
    }
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const Taken& a, const Taken& b) { return a.strength > b.strength; });
    std::vector<Taken> taken{{first, std::fabs(c.at(first))}};
    std::vector<int64_t> peaks;
    // A peak hides only weaker ones near it: the highest value may be a
    // side lobe of a stronger inverted match right beside it.
    auto hidden = [&](const Taken& peak) {
        for (const Taken& t : taken)
            if (std::llabs(peak.lag - t.lag) <= separation && t.strength >= peak.strength) return true;
        return false;
    };
    for (const Taken& block : blocks) {
        if (peaks.size() >= count) break;
        if (block.strength < 0 || hidden(block)) continue;
        peaks.push_back(block.lag);
        taken.push_back(block);
    }
    return peaks;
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
    const int64_t negatives = std::min<int64_t>(c.track_length - 1, static_cast<int64_t>(c.n) - 1 - c.limit);
    if (negatives > 0) add(c.n - static_cast<std::size_t>(negatives), c.n);
    const double counted = static_cast<double>(std::min(positive, c.n)) + static_cast<double>(std::max<int64_t>(0, negatives));
    Spread s;
    if (counted == 0) return s;
    s.mean = sum / counted;
    s.deviation = std::sqrt(std::max(0.0, squares / counted - s.mean * s.mean));
    return s;
}

RunningEnergy running_energy(const float* samples, std::size_t n) { return RunningEnergy(samples, n); }

double normalized_coarse_score(const CoarseCorrelation& c, int64_t lag, const RunningEnergy& base_energy,
                               const RunningEnergy& track_energy) {
    const int64_t first = std::max<int64_t>(0, lag);
    const int64_t end = std::min<int64_t>(c.base_length, lag + c.track_length);
    if (end <= first) return 0.0;
    const double b = base_energy[static_cast<std::size_t>(end)] - base_energy[static_cast<std::size_t>(first)];
    const double t =
        track_energy[static_cast<std::size_t>(end - lag)] - track_energy[static_cast<std::size_t>(first - lag)];
    if (!(b > 0 && t > 0)) return 0.0;
    return c.at(lag) / static_cast<double>(c.n) / std::sqrt(b * t);
}

}  // namespace varnow
