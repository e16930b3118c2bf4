#include "fine_search.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace varnow {

namespace {

// Every lag's accumulator is independent, so the lags are the vector lanes
// while each accumulator still takes its terms in increasing p.
__attribute__((always_inline)) inline void accumulate_scores(const float* base, const float* track, int64_t start,
                                                             int64_t from, int64_t to, int64_t w, float* scores) {
    const int64_t lags = 2 * w + 1;
    for (int64_t p = from; p < to; ++p) {
        const float b = base[p];
        const float* window = track + (p - start - w);
        for (int64_t k = 0; k < lags; ++k) scores[k] = __builtin_fmaf(b, window[k], scores[k]);
    }
}

__attribute__((target("avx2,fma"))) void accumulate_scores_fma(const float* base, const float* track, int64_t start,
                                                               int64_t from, int64_t to, int64_t w, float* scores) {
    accumulate_scores(base, track, start, from, to, w, scores);
}

void accumulate_scores_generic(const float* base, const float* track, int64_t start, int64_t from, int64_t to,
                               int64_t w, float* scores) {
    accumulate_scores(base, track, start, from, to, w, scores);
}

}  // namespace

int64_t best_fine_lag(const float* base, const float* track, int64_t start, int64_t first, int64_t end, int64_t w,
                      int polarity) {
    std::vector<float> scores(static_cast<std::size_t>(2 * w + 1), 0.0f);
    const int64_t from = first + w;
    const int64_t to = end - w;
    if (from < to) {
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
            accumulate_scores_fma(base, track, start, from, to, w, scores.data());
        else
            accumulate_scores_generic(base, track, start, from, to, w, scores.data());
    }
    double best = -DBL_MAX;
    int64_t chosen = 0;
    const double sign = polarity < 0 ? -1.0 : 1.0;
    for (int64_t k = 0; k < 2 * w + 1; ++k) {
        const double raw = scores[static_cast<std::size_t>(k)];
        const double score = polarity == 0 ? std::fabs(raw) : sign * raw;
        if (score > best) {
            best = score;
            chosen = k;
        }
    }
    return chosen - w;
}

double normalized_score(const float* base, int64_t base_length, const float* track, int64_t track_length,
                        int64_t start) {
    const int64_t first = std::max<int64_t>(0, start);
    const int64_t end = std::min<int64_t>(base_length, start + track_length);
    // Four partial sums each, so the loop is not one long dependency chain.
    double cross[4] = {}, base_energy[4] = {}, track_energy[4] = {};
    int64_t p = first;
    for (; p + 4 <= end; p += 4) {
        for (int k = 0; k < 4; ++k) {
            const double b = base[p + k], t = track[p + k - start];
            cross[k] += b * t;
            base_energy[k] += b * b;
            track_energy[k] += t * t;
        }
    }
    for (; p < end; ++p) {
        const double b = base[p], t = track[p - start];
        cross[0] += b * t;
        base_energy[0] += b * b;
        track_energy[0] += t * t;
    }
    const double c = cross[0] + cross[1] + cross[2] + cross[3];
    const double e = (base_energy[0] + base_energy[1] + base_energy[2] + base_energy[3]) *
                     (track_energy[0] + track_energy[1] + track_energy[2] + track_energy[3]);
    if (!(e > 0)) return 0.0;
    return std::max(-1.0, std::min(1.0, c / std::sqrt(e)));
}

}  // namespace varnow
