#include "sample_block.h"

#include <algorithm>
#include <cstring>

namespace tamsic {

namespace {

// Integer magnitudes vectorise; the float comparison order does not matter
// for a min and a max of exact small integers. As 16-bit unsigned,
// |-32768| wraps to exactly 32768.
__attribute__((always_inline)) inline void magnitude_range(const uint8_t* bytes, std::size_t n,
                                                           uint16_t& lo_out, uint16_t& hi_out) {
    // Locals, so the compiler knows no store to them touches the samples.
    uint16_t lo = lo_out, hi = hi_out;
    for (std::size_t i = 0; i < n; ++i) {
        int16_t x;
        std::memcpy(&x, bytes + 2 * i, 2);
        uint16_t a = static_cast<uint16_t>(x < 0 ? -static_cast<uint16_t>(x) : x);
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    lo_out = lo;
    hi_out = hi;
}

// SSE2 has no unsigned 16-bit minimum or maximum; AVX2 has both.
__attribute__((target("avx2"))) void magnitude_range_avx2(const uint8_t* bytes, std::size_t n,
                                                          uint16_t& lo, uint16_t& hi) {
    magnitude_range(bytes, n, lo, hi);
}

void magnitude_range_baseline(const uint8_t* bytes, std::size_t n, uint16_t& lo, uint16_t& hi) {
    magnitude_range(bytes, n, lo, hi);
}

bool detect_avx2() {
    __builtin_cpu_init();  // this runs before main, maybe before the library's own set-up
    return __builtin_cpu_supports("avx2");
}

const bool has_avx2 = detect_avx2();

}  // namespace

void fold_sample_extremes(const uint8_t* bytes, std::size_t n, float& sample_min,
                          float& sample_max) {
    if (n == 0) return;
    uint16_t lo = 0xFFFF, hi = 0;
    if (has_avx2)
        magnitude_range_avx2(bytes, n, lo, hi);
    else
        magnitude_range_baseline(bytes, n, lo, hi);
    float flo = static_cast<float>(lo), fhi = static_cast<float>(hi);
    if (fhi > sample_max) sample_max = fhi;
    if (flo < sample_min) sample_min = flo;
}

namespace {

// Frames whose means are computed together before they are added up.
constexpr std::size_t block_frames = 512;

// Means of n frames into out. Magnitudes and channel sums are exact (integers
// below 2^24, in any order), and a division gives the same float in a vector
// lane as in scalar code, so this equals the one-frame-at-a-time mean.
template <int Channels>
__attribute__((always_inline)) inline void frame_means(const uint8_t* p, std::size_t n,
                                                       uint16_t channels, float* out) {
    const int count = Channels > 0 ? Channels : channels;
    const float divisor = static_cast<float>(count);
    if constexpr (Channels == 3 || Channels == 5 || Channels == 6) {
        // Frames of these sizes do not fit vector lanes: magnitudes first (in
        // order, vectorised), then the sums per frame, then the divisions
        // (vectorised again).
        alignas(32) uint16_t magnitude[block_frames * Channels];
        alignas(32) int sums[block_frames];
        for (std::size_t i = 0; i < n * Channels; ++i) {
            int16_t x;
            std::memcpy(&x, p + 2 * i, 2);
            magnitude[i] = static_cast<uint16_t>(x < 0 ? -static_cast<uint16_t>(x) : x);
        }
        for (std::size_t f = 0; f < n; ++f) {
            int sum = 0;
            for (int c = 0; c < Channels; ++c) sum += magnitude[f * Channels + c];
            sums[f] = sum;
        }
        for (std::size_t f = 0; f < n; ++f) out[f] = static_cast<float>(sums[f]) / divisor;
    } else {
        for (std::size_t f = 0; f < n; ++f) {
            int sum = 0;
            for (int c = 0; c < count; ++c) {
                int16_t x;
                std::memcpy(&x, p + 2 * (f * count + c), 2);
                const int v = x;
                sum += v < 0 ? -v : v;
            }
            out[f] = static_cast<float>(sum) / divisor;
        }
    }
}

// Each lane is one slice's dependency chain of additions in frame order;
// the chains are independent, so they overlap in the CPU.
template <int Channels>
__attribute__((always_inline)) inline void sum_lanes_fixed(const uint8_t* const lanes[batch_slices],
                                                           uint16_t channels, std::size_t frames,
                                                           float acc[batch_slices]) {
    const int count = Channels > 0 ? Channels : channels;
    const std::size_t frame_bytes = 2u * count;
    alignas(32) float means[batch_slices][block_frames];
    for (std::size_t first = 0; first < frames; first += block_frames) {
        const std::size_t n = std::min<std::size_t>(block_frames, frames - first);
        for (std::size_t k = 0; k < batch_slices; ++k)
            frame_means<Channels>(lanes[k] + first * frame_bytes, n, channels, means[k]);
        for (std::size_t f = 0; f < n; ++f)
            for (std::size_t k = 0; k < batch_slices; ++k) acc[k] += means[k][f];
    }
}

__attribute__((always_inline)) inline void sum_lanes_any(const uint8_t* const lanes[batch_slices],
                                                         uint16_t channels, std::size_t frames,
                                                         float acc[batch_slices]) {
    switch (channels) {
        case 1: return sum_lanes_fixed<1>(lanes, channels, frames, acc);
        case 2: return sum_lanes_fixed<2>(lanes, channels, frames, acc);
        case 3: return sum_lanes_fixed<3>(lanes, channels, frames, acc);
        case 4: return sum_lanes_fixed<4>(lanes, channels, frames, acc);
        case 5: return sum_lanes_fixed<5>(lanes, channels, frames, acc);
        case 6: return sum_lanes_fixed<6>(lanes, channels, frames, acc);
        case 8: return sum_lanes_fixed<8>(lanes, channels, frames, acc);
        default: return sum_lanes_fixed<0>(lanes, channels, frames, acc);
    }
}

// The same code built for AVX2 (twice the lanes of the SSE2 baseline), chosen
// at run time: the build itself assumes no more than SSE2.
__attribute__((target("avx2"))) void sum_lanes_avx2(const uint8_t* const lanes[batch_slices],
                                                    uint16_t channels, std::size_t frames,
                                                    float acc[batch_slices]) {
    sum_lanes_any(lanes, channels, frames, acc);
}

void sum_lanes_baseline(const uint8_t* const lanes[batch_slices], uint16_t channels,
                        std::size_t frames, float acc[batch_slices]) {
    sum_lanes_any(lanes, channels, frames, acc);
}

}  // namespace

void sum_lanes(const uint8_t* const lanes[batch_slices], uint16_t channels, std::size_t frames,
               float acc[batch_slices]) {
    if (has_avx2)
        sum_lanes_avx2(lanes, channels, frames, acc);
    else
        sum_lanes_baseline(lanes, channels, frames, acc);
}

void sum_slice_batch(const uint8_t* bytes, uint16_t channels, uint32_t frames_per_slice,
                     float sums[batch_slices]) {
    const std::size_t slice_bytes = std::size_t(frames_per_slice) * 2u * channels;
    const uint8_t* lanes[batch_slices];
    for (std::size_t k = 0; k < batch_slices; ++k) {
        lanes[k] = bytes + k * slice_bytes;
        sums[k] = 0.0f;
    }
    sum_lanes(lanes, channels, frames_per_slice, sums);
}

}  // namespace tamsic
