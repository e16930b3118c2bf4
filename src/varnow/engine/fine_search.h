#pragma once

#include <cstddef>
#include <cstdint>

namespace varnow {

// Lag in [-w, w] whose single-precision score
//   score[lag] = sum over p in [first + w, end - w) of base[p] * track[p - start + lag]
// (fused multiply-adds in increasing p) is largest; the most negative lag wins
// ties. first and end bound the overlap of base and track in base samples.
int64_t best_fine_lag(const float* base, const float* track, int64_t start, int64_t first, int64_t end, int64_t w);

}  // namespace varnow
