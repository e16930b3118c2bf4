#pragma once

#include <cstddef>
#include <vector>

namespace vellsync {

// One measured difference: x[to] - x[from] should be `value`, counting as
// much as `weight` (the inverse of its variance, up to a common factor).
struct Difference {
    std::size_t from = 0, to = 0;
    double value = 0;
    double weight = 1;
};

// The values x[0..n) that fit the differences best, by weighted least
// squares: in each set of nodes the differences tie together, the one named
// first in `anchors` (or else the lowest) is held at 0. A node tied to
// nothing is 0. Weights must be above 0.
std::vector<double> solve_differences(std::size_t n, const std::vector<Difference>& differences,
                                      const std::vector<std::size_t>& anchors = {});

}  // namespace vellsync
