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
    struct Taken {
        int64_t lag;
        float strength;
    };
    std::vector<Taken> taken{{first, std::fabs(c.at(first))}};
    std::vector<int64_t> peaks;
    // A peak hides only weaker ones near it: the highest value may be a
    // side lobe of a stronger inverted match right beside it.
    auto hidden = [&](int64_t lag, float strength) {
        for (const Taken& t : taken)
            if (std::llabs(lag - t.lag) <= separation && t.strength >= strength) return true;
        return false;
    };
    while (peaks.size() < count) {
        float best = -1.0f;
        int64_t chosen = 0;
        for (std::size_t j = 0; j < c.n; ++j) {
            const float value = std::fabs(c.values[j]);
            if (value <= best) continue;
            const int64_t lag = c.lag(j);
            if (!c.overlaps(lag) || hidden(lag, value)) continue;
            best = value;
            chosen = lag;
        }
        if (best < 0) break;
        peaks.push_back(chosen);
        taken.push_back({chosen, best});
    }
    return peaks;
}

Spread correlation_spread(const CoarseCorrelation& c) {
    double sum = 0, squares = 0;
    std::size_t counted = 0;
    for (std::size_t j = 0; j < c.n; ++j) {
        if (!c.overlaps(c.lag(j))) continue;
        const double v = c.values[j];
        sum += v;
        squares += v * v;
        ++counted;
    }
    Spread s;
    if (counted == 0) return s;
    s.mean = sum / static_cast<double>(counted);
    s.deviation = std::sqrt(std::max(0.0, squares / static_cast<double>(counted) - s.mean * s.mean));
    return s;
}

std::vector<double> running_energy(const float* samples, std::size_t n) {
    std::vector<double> sums(n + 1);
    double total = 0;
    sums[0] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        total += static_cast<double>(samples[i]) * samples[i];
        sums[i + 1] = total;
    }
    return sums;
}

double normalized_coarse_score(const CoarseCorrelation& c, int64_t lag, const std::vector<double>& base_energy,
                               const std::vector<double>& track_energy) {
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
