#include "sample_block.h"

#include <immintrin.h>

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

// Sums of adjacent magnitudes of sixteen samples, each less 65536.
__attribute__((target("avx2"), always_inline)) inline __m256i magnitude_pairs(const uint8_t* at,
                                                                              __m256i flip,
                                                                              __m256i ones) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    return _mm256_madd_epi16(_mm256_xor_si256(_mm256_abs_epi16(x), flip), ones);
}

// Means of eight 6-channel frames at a time with AVX2. The magnitudes, less
// 32768 so that each fits a signed 16-bit lane (|-32768| included), are
// added in pairs by one multiply-add; each frame's three pair sums are then
// gathered by permutes and added, and the 3 x 65536 taken away given back.
// The sums are exact, so the means are the scalar code's. Returns how many
// frames it did (a multiple of eight).
__attribute__((target("avx2"))) std::size_t six_channel_means(const uint8_t* p, std::size_t n,
                                                              float* out) {
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i bias = _mm256_set1_epi32(3 * 65536);
    const __m256 six = _mm256_set1_ps(6.0f);
    // Pair j of the eight frames is in lane j % 8 of the j / 8th vector;
    // frame f takes pairs 3f, 3f + 1 and 3f + 2.
    const __m256i a0 = _mm256_setr_epi32(0, 3, 6, 0, 0, 0, 0, 0),
                  b0 = _mm256_setr_epi32(0, 0, 0, 1, 4, 7, 0, 0),
                  c0 = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 2, 5);
    const __m256i a1 = _mm256_setr_epi32(1, 4, 7, 0, 0, 0, 0, 0),
                  b1 = _mm256_setr_epi32(0, 0, 0, 2, 5, 0, 0, 0),
                  c1 = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 3, 6);
    const __m256i a2 = _mm256_setr_epi32(2, 5, 0, 0, 0, 0, 0, 0),
                  b2 = _mm256_setr_epi32(0, 0, 0, 3, 6, 0, 0, 0),
                  c2 = _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 4, 7);
    std::size_t f = 0;
    for (; f + 8 <= n; f += 8, p += 96) {
        const __m256i pa = magnitude_pairs(p, flip, ones), pb = magnitude_pairs(p + 32, flip, ones),
                      pc = magnitude_pairs(p + 64, flip, ones);
        const __m256i t0 =
            _mm256_blend_epi32(_mm256_blend_epi32(_mm256_permutevar8x32_epi32(pa, a0),
                                                  _mm256_permutevar8x32_epi32(pb, b0), 0x38),
                               _mm256_permutevar8x32_epi32(pc, c0), 0xC0);
        const __m256i t1 =
            _mm256_blend_epi32(_mm256_blend_epi32(_mm256_permutevar8x32_epi32(pa, a1),
                                                  _mm256_permutevar8x32_epi32(pb, b1), 0x18),
                               _mm256_permutevar8x32_epi32(pc, c1), 0xE0);
        const __m256i t2 =
            _mm256_blend_epi32(_mm256_blend_epi32(_mm256_permutevar8x32_epi32(pa, a2),
                                                  _mm256_permutevar8x32_epi32(pb, b2), 0x1C),
                               _mm256_permutevar8x32_epi32(pc, c2), 0xE0);
        const __m256i sums = _mm256_add_epi32(_mm256_add_epi32(t0, t1), _mm256_add_epi32(t2, bias));
        _mm256_storeu_ps(out + f, _mm256_div_ps(_mm256_cvtepi32_ps(sums), six));
    }
    return f;
}

// Means of n frames into out. Magnitudes and channel sums are exact (integers
// below 2^24, in any order), and a division gives the same float in a vector
// lane as in scalar code, so this equals the one-frame-at-a-time mean.
template <int Channels, bool Avx2>
__attribute__((always_inline)) inline void frame_means(const uint8_t* p, std::size_t n,
                                                       uint16_t channels, float* out) {
    const int count = Channels > 0 ? Channels : channels;
    const float divisor = static_cast<float>(count);
    if constexpr (Channels == 6 && Avx2) {
        const std::size_t done = six_channel_means(p, n, out);
        p += done * 12;
        out += done;
        n -= done;
    }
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
template <int Channels, bool Avx2>
__attribute__((always_inline)) inline void sum_lanes_fixed(const uint8_t* const lanes[batch_slices],
                                                           uint16_t channels, std::size_t frames,
                                                           float acc[batch_slices]) {
    const int count = Channels > 0 ? Channels : channels;
    const std::size_t frame_bytes = 2u * count;
    alignas(32) float means[batch_slices][block_frames];
    for (std::size_t first = 0; first < frames; first += block_frames) {
        const std::size_t n = std::min<std::size_t>(block_frames, frames - first);
        for (std::size_t k = 0; k < batch_slices; ++k)
            frame_means<Channels, Avx2>(lanes[k] + first * frame_bytes, n, channels, means[k]);
        for (std::size_t f = 0; f < n; ++f)
            for (std::size_t k = 0; k < batch_slices; ++k) acc[k] += means[k][f];
    }
}

template <bool Avx2>
__attribute__((always_inline)) inline void sum_lanes_any(const uint8_t* const lanes[batch_slices],
                                                         uint16_t channels, std::size_t frames,
                                                         float acc[batch_slices]) {
    switch (channels) {
        case 1: return sum_lanes_fixed<1, Avx2>(lanes, channels, frames, acc);
        case 2: return sum_lanes_fixed<2, Avx2>(lanes, channels, frames, acc);
        case 3: return sum_lanes_fixed<3, Avx2>(lanes, channels, frames, acc);
        case 4: return sum_lanes_fixed<4, Avx2>(lanes, channels, frames, acc);
        case 5: return sum_lanes_fixed<5, Avx2>(lanes, channels, frames, acc);
        case 6: return sum_lanes_fixed<6, Avx2>(lanes, channels, frames, acc);
        case 8: return sum_lanes_fixed<8, Avx2>(lanes, channels, frames, acc);
        default: return sum_lanes_fixed<0, Avx2>(lanes, channels, frames, acc);
    }
}

// The same code built for AVX2 (twice the lanes of the SSE2 baseline), chosen
// at run time: the build itself assumes no more than SSE2.
__attribute__((target("avx2"))) void sum_lanes_avx2(const uint8_t* const lanes[batch_slices],
                                                    uint16_t channels, std::size_t frames,
                                                    float acc[batch_slices]) {
    sum_lanes_any<true>(lanes, channels, frames, acc);
}

void sum_lanes_baseline(const uint8_t* const lanes[batch_slices], uint16_t channels,
                        std::size_t frames, float acc[batch_slices]) {
    sum_lanes_any<false>(lanes, channels, frames, acc);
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
