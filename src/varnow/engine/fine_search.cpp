#include "fine_search.h"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "parallel_parts.h"

namespace varnow {

namespace {

// Every lag's accumulator is independent, so the lags are the vector lanes
// while each accumulator still takes its terms in increasing p. Each
// function here sums lags [lag_begin, lag_end) of 0..2w.
__attribute__((always_inline)) inline void accumulate_scores(const float* base, const float* track, int64_t start,
                                                             int64_t from, int64_t to, int64_t w, int64_t lag_begin,
                                                             int64_t lag_end, float* scores) {
    for (int64_t p = from; p < to; ++p) {
        const float b = base[p];
        const float* window = track + (p - start - w);
        for (int64_t k = lag_begin; k < lag_end; ++k) scores[k] = __builtin_fmaf(b, window[k], scores[k]);
    }
}

// Up to 64 lags (R registers, the last one maybe partly masked) held in
// registers over the whole pass, instead of each lag's sum loaded and stored
// again for every sample. Every sum still takes the same fused steps in the
// same order, so the scores are the same as the plain loop's.
template <int R>
__attribute__((target("avx2,fma"), always_inline)) inline void accumulate_tile(const float* base,
                                                                              const float* track, int64_t from,
                                                                              int64_t to, int64_t shift,
                                                                              __m256i last_mask, float* scores) {
    __m256 acc[R];
#pragma GCC unroll 8
    for (int j = 0; j < R; ++j)
        acc[j] = j + 1 < R ? _mm256_loadu_ps(scores + 8 * j) : _mm256_maskload_ps(scores + 8 * j, last_mask);
    for (int64_t p = from; p < to; ++p) {
        const __m256 b = _mm256_set1_ps(base[p]);
        const float* window = track + (p - shift);
#pragma GCC unroll 8
        for (int j = 0; j < R; ++j) {
            const __m256 t = j + 1 < R ? _mm256_loadu_ps(window + 8 * j) : _mm256_maskload_ps(window + 8 * j, last_mask);
            acc[j] = _mm256_fmadd_ps(b, t, acc[j]);
        }
    }
#pragma GCC unroll 8
    for (int j = 0; j < R; ++j) {
        if (j + 1 < R)
            _mm256_storeu_ps(scores + 8 * j, acc[j]);
        else
            _mm256_maskstore_ps(scores + 8 * j, last_mask, acc[j]);
    }
}

__attribute__((target("avx2,fma"))) void accumulate_scores_fma(const float* base, const float* track, int64_t start,
                                                               int64_t from, int64_t to, int64_t w, int64_t lag_begin,
                                                               int64_t lag_end, float* scores) {
    for (int64_t k0 = lag_begin; k0 < lag_end; k0 += 64) {
        const int64_t count = std::min<int64_t>(64, lag_end - k0);
        const int registers = static_cast<int>((count + 7) / 8);
        const int in_last = static_cast<int>(count - 8 * (registers - 1));
        alignas(32) int32_t lanes[8];
        for (int j = 0; j < 8; ++j) lanes[j] = j < in_last ? -1 : 0;
        const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
        const float* t = track + k0;
        const int64_t shift = start + w;
        float* out = scores + k0;
        switch (registers) {
            case 1: accumulate_tile<1>(base, t, from, to, shift, mask, out); break;
            case 2: accumulate_tile<2>(base, t, from, to, shift, mask, out); break;
            case 3: accumulate_tile<3>(base, t, from, to, shift, mask, out); break;
            case 4: accumulate_tile<4>(base, t, from, to, shift, mask, out); break;
            case 5: accumulate_tile<5>(base, t, from, to, shift, mask, out); break;
            case 6: accumulate_tile<6>(base, t, from, to, shift, mask, out); break;
            case 7: accumulate_tile<7>(base, t, from, to, shift, mask, out); break;
            default: accumulate_tile<8>(base, t, from, to, shift, mask, out); break;
        }
    }
}

void accumulate_scores_generic(const float* base, const float* track, int64_t start, int64_t from, int64_t to,
                               int64_t w, int64_t lag_begin, int64_t lag_end, float* scores) {
    accumulate_scores(base, track, start, from, to, w, lag_begin, lag_end, scores);
}

// Every lag's score on its own, so the lags can be shared out among threads
// in whole registers: each score is the same whichever thread sums it.
void accumulate_all(const float* base, const float* track, int64_t start, int64_t from, int64_t to, int64_t w,
                    int threads, float* scores) {
    const bool fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const int64_t lags = 2 * w + 1;
    const int64_t registers = (lags + 7) / 8;
    const int64_t parts =
        std::max<int64_t>(1, std::min<int64_t>({threads, registers, (to - from) * lags / least_shared_work}));
    run_parts(static_cast<int>(parts), [=](int part) {
        const int64_t lag_begin = 8 * (registers * part / parts);
        const int64_t lag_end = std::min(lags, 8 * (registers * (part + 1) / parts));
        if (fma)
            accumulate_scores_fma(base, track, start, from, to, w, lag_begin, lag_end, scores);
        else
            accumulate_scores_generic(base, track, start, from, to, w, lag_begin, lag_end, scores);
    });
}

}  // namespace

int64_t best_fine_lag(const float* base, const float* track, int64_t start, int64_t first, int64_t end, int64_t w,
                      int polarity, int threads) {
    std::vector<float> scores(static_cast<std::size_t>(2 * w + 1), 0.0f);
    const int64_t from = first + w;
    const int64_t to = end - w;
    if (from < to) accumulate_all(base, track, start, from, to, w, threads, scores.data());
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
                        int64_t start, int threads) {
    const int64_t first = std::max<int64_t>(0, start);
    const int64_t end = std::min<int64_t>(base_length, start + track_length);
    if (end <= first) return 0.0;
    // Eight single-precision lanes per sum (they vectorise), emptied into
    // double precision every few thousand samples so that long tracks lose
    // no precision. The stretches' lanes may be summed on several threads;
    // they are emptied in order afterwards, so the result is the same.
    constexpr int lanes = 8;
    constexpr int64_t stretch = 4096;
    struct Lanes {
        float c[lanes], b2[lanes], t2[lanes];
    };
    const int64_t stretches = (end - first + stretch - 1) / stretch;
    std::vector<Lanes> sums(static_cast<std::size_t>(stretches));
    auto sum_stretches = [&](int64_t from_stretch, int64_t to_stretch) {
        for (int64_t j = from_stretch; j < to_stretch; ++j) {
            int64_t p = first + j * stretch;
            const int64_t stop = std::min(end, p + stretch);
            Lanes l = {};
            for (; p + lanes <= stop; p += lanes) {
                for (int k = 0; k < lanes; ++k) {
                    const float b = base[p + k], t = track[p + k - start];
                    l.c[k] += b * t;
                    l.b2[k] += b * b;
                    l.t2[k] += t * t;
                }
            }
            for (; p < stop; ++p) {
                const float b = base[p], t = track[p - start];
                l.c[0] += b * t;
                l.b2[0] += b * b;
                l.t2[0] += t * t;
            }
            sums[static_cast<std::size_t>(j)] = l;
        }
    };
    const int64_t parts = std::max<int64_t>(1, std::min<int64_t>(threads, (end - first) / least_shared_work));
    run_parts(static_cast<int>(parts),
              [&](int part) { sum_stretches(stretches * part / parts, stretches * (part + 1) / parts); });
    double cross = 0, base_energy = 0, track_energy = 0;
    for (const Lanes& l : sums) {
        for (int k = 0; k < lanes; ++k) {
            cross += l.c[k];
            base_energy += l.b2[k];
            track_energy += l.t2[k];
        }
    }
    const double e = base_energy * track_energy;
    if (!(e > 0)) return 0.0;
    return std::max(-1.0, std::min(1.0, cross / std::sqrt(e)));
}

}  // namespace varnow
