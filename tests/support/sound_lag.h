#pragma once

#include <vector>

namespace testsupport {

// The lag, in samples, at which `b` best matches `a` over the window
// [from, from + length) of `a`, searched within ±reach: b[i + lag] goes with a[i].
long best_lag(const std::vector<float>& a, const std::vector<float>& b, long from, long length, long reach);

} // namespace testsupport
