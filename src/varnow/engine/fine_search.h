#pragma once

#include <cstddef>
#include <cstdint>

namespace varnow {

// Lag in [-w, w] whose single-precision score
//   score[lag] = sum over p in [first + w, end - w) of base[p] * track[p - start + lag]
// (fused multiply-adds in increasing p) is largest; the most negative lag wins
// ties. first and end bound the overlap of base and track in base samples.
// With polarity -1 the most negative score wins instead (an inverted track),
// with polarity 0 the score largest in absolute value. Up to `threads`
// threads share a long search; the result is the same with any number.
int64_t best_fine_lag(const float* base, const float* track, int64_t start, int64_t first, int64_t end, int64_t w,
                      int polarity = 1, int threads = 1);

// Normalised correlation (-1..1) of a track placed at `start` against the
// base stretch it covers: their products over the overlap, divided by the
// norms of both over that overlap. 0 when either is silent there. Up to
// `threads` threads share a long track; the result is the same with any number.
double normalized_score(const float* base, int64_t base_length, const float* track, int64_t track_length,
                        int64_t start, int threads = 1);

}  // namespace varnow
