#include "sample_block.h"

#include <algorithm>

namespace tamsic {

void fold_sample_extremes(const uint8_t* bytes, std::size_t n, float& sample_min, float& sample_max) {
    if (n == 0) return;
    // Integer magnitudes vectorise; the float comparison order does not
    // matter for a min and a max of exact small integers.
    uint32_t lo = 0xFFFFFFFFu, hi = 0;
    for (std::size_t i = 0; i < n; ++i) {
        uint16_t raw = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        int32_t x = static_cast<int16_t>(raw);
        uint32_t a = static_cast<uint32_t>(x < 0 ? -x : x);
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    float flo = static_cast<float>(lo), fhi = static_cast<float>(hi);
    if (fhi > sample_max) sample_max = fhi;
    if (flo < sample_min) sample_min = flo;
}

}  // namespace tamsic
