#include "fine_search.h"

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

int64_t best_fine_lag(const float* base, const float* track, int64_t start, int64_t first, int64_t end, int64_t w) {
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
    for (int64_t k = 0; k < 2 * w + 1; ++k) {
        if (scores[static_cast<std::size_t>(k)] > best) {
            best = scores[static_cast<std::size_t>(k)];
            chosen = k;
        }
    }
    return chosen - w;
}

}  // namespace varnow
