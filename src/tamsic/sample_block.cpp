#include "sample_block.h"

#include <algorithm>
#include <cstring>

namespace tamsic {

void fold_sample_extremes(const uint8_t* bytes, std::size_t n, float& sample_min,
                          float& sample_max) {
    if (n == 0) return;
    // Integer magnitudes vectorise; the float comparison order does not
    // matter for a min and a max of exact small integers.
    // As 16-bit unsigned, |-32768| wraps to exactly 32768.
    uint16_t lo = 0xFFFF, hi = 0;
    for (std::size_t i = 0; i < n; ++i) {
        int16_t x;
        std::memcpy(&x, bytes + 2 * i, 2);
        uint16_t a = static_cast<uint16_t>(x < 0 ? -static_cast<uint16_t>(x) : x);
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    float flo = static_cast<float>(lo), fhi = static_cast<float>(hi);
    if (fhi > sample_max) sample_max = fhi;
    if (flo < sample_min) sample_min = flo;
}

namespace {

template <int Channels>
void sum_batch_fixed(const uint8_t* bytes, uint16_t channels, uint32_t frames_per_slice,
                     float sums[batch_slices]) {
    const int count = Channels > 0 ? Channels : channels;
    const float divisor = static_cast<float>(count);
    const std::size_t slice_bytes = std::size_t(frames_per_slice) * 2u * count;
    float acc[batch_slices] = {};
    for (std::size_t f = 0; f < frames_per_slice; ++f) {
        const uint8_t* frame = bytes + f * 2u * count;
        for (std::size_t k = 0; k < batch_slices; ++k)
            acc[k] += detail::frame_sum<Channels>(frame + k * slice_bytes, channels) / divisor;
    }
    for (std::size_t k = 0; k < batch_slices; ++k) sums[k] = acc[k];
}

}  // namespace

void sum_slice_batch(const uint8_t* bytes, uint16_t channels, uint32_t frames_per_slice,
                     float sums[batch_slices]) {
    switch (channels) {
        case 1: return sum_batch_fixed<1>(bytes, channels, frames_per_slice, sums);
        case 2: return sum_batch_fixed<2>(bytes, channels, frames_per_slice, sums);
        default: return sum_batch_fixed<0>(bytes, channels, frames_per_slice, sums);
    }
}

}  // namespace tamsic
