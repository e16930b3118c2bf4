/*
 * Sums the squares in one pass, storing the total at each multiple of stride for lookups to resume
 * from.
 */
#include "running_energy.h"

namespace varnow {

RunningEnergy::RunningEnergy(const float* samples, std::size_t n) : samples_(samples), n_(n) {
    kept_.assign(n / stride + 1, 0.0);
    double total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        total += static_cast<double>(samples[i]) * samples[i];
        // For n = 40, entries 1 and 2 hold the sums of the first 16 and 32 samples.
        if ((i + 1) % stride == 0) kept_[(i + 1) / stride] = total;
    }
}

}  // namespace varnow
