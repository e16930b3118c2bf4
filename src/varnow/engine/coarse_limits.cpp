#include "coarse_limits.h"

namespace varnow {

double base_reader_bytes(double working) {
    constexpr double whole_bytes_per_sample = 96;
    // Measured: 5.5 bytes a sample over a 24-hour base, all told.
    constexpr double blocked_bytes_per_sample = 8;
    constexpr double blocked_fixed_bytes = 256.0 * (1 << 20);
    if (working <= static_cast<double>(default_whole_coarse_limit)) return working * whole_bytes_per_sample;
    return working * blocked_bytes_per_sample + blocked_fixed_bytes;
}

}  // namespace varnow
