/*
 * Turns raw sample arrays into floats, centres and scales a whole signal in place, and divides a
 * signal by its local loudness. The last of these reads window sums as differences of a
 * RunningEnergy, which has to be built over the same samples and length. Results don't depend on
 * how the work is split: normalize keeps the order of its additions, and levelled_stretch works
 * out each output from its index alone.
 */
#include "signal_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "parallel_parts.h"

namespace varnow {

bool is_supported_format(int format) { return format >= 0 && format <= 6; }

namespace {

template <typename T>
void convert_elements(const void* samples, uint64_t count, float* out) {
    const T* in = static_cast<const T*>(samples);
    for (uint64_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]);
}

}  // namespace

bool convert_to_samples(int format, const void* samples, uint64_t count, SampleBuffer& out) {
    if (!is_supported_format(format)) return false;
    // Filled locally and moved out at the end, so `out` keeps its old contents if the allocation
    // throws.
    SampleBuffer buffer(static_cast<std::size_t>(count));
    float* dst = buffer.data();
    switch (format) {
        case 0: convert_elements<int8_t>(samples, count, dst); break;
        case 1: convert_elements<int16_t>(samples, count, dst); break;
        case 2: convert_elements<int32_t>(samples, count, dst); break;
        // Formats 3 and 4 are read alike; a float holds integers exactly only up to 2^24, so
        // larger ones are rounded.
        case 3:
        case 4: convert_elements<int64_t>(samples, count, dst); break;
        case 5: std::memcpy(dst, samples, count * sizeof(float)); break;
        case 6: convert_elements<double>(samples, count, dst); break;
    }
    out = std::move(buffer);
    return true;
}

void normalize(float* samples, std::size_t n, int threads) {
    if (n == 0) return;
    // Work is split in two at most, however many threads are allowed, because there are just two
    // sums to share.
    const int parts = static_cast<std::size_t>(least_shared_work) <= n && threads > 1 ? 2 : 1;
    // Each sum keeps its own order of additions: one pass with the two chains
    // of dependent additions side by side, or each chain on a thread of its own.
    double sum = 0.0;
    double energy = 0.0;
    if (parts == 1) {
        for (std::size_t i = 0; i < n; ++i) {
            sum += samples[i];
            // Squares are rounded to float before joining the double sum. The threaded branch has
            // to do the same, or its energy would differ in the last bits.
            float square = samples[i] * samples[i];
            energy += square;
        }
    } else {
        run_parts(2, [&](int part) {
            double total = 0.0;
            if (part == 0) {
                for (std::size_t i = 0; i < n; ++i) total += samples[i];
                sum = total;
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    float square = samples[i] * samples[i];
                    total += square;
                }
                energy = total;
            }
        });
    }
    const double mean = sum / static_cast<double>(n);
    // Samples 1 and 3 give sum 4, energy 10 and mean 2, so scale is sqrt(10 - 4), about 2.449, and
    // they become about -0.408 and 0.408.
    const double scale = std::sqrt(std::fma(-mean, mean, energy));
    run_parts(parts, [&](int part) {
        // Multiplying before dividing makes one part end exactly where the next begins: 1048577
        // samples in two parts split at 524288.
        float* from = samples + n * static_cast<std::size_t>(part) / static_cast<std::size_t>(parts);
        float* to = samples + n * static_cast<std::size_t>(part + 1) / static_cast<std::size_t>(parts);
        // A silent signal has scale 0, and dividing by it would fill the signal with NaN.
        if (scale != 0.0) {
            for (float* x = from; x < to; ++x) *x = static_cast<float>((*x - mean) / scale);
        } else {
            for (float* x = from; x < to; ++x) *x = static_cast<float>(*x - mean);
        }
    });
}

SampleBuffer levelled(const float* samples, std::size_t length, const RunningEnergy& energy, int64_t window) {
    SampleBuffer out(length);
    levelled_stretch(samples, length, energy, window, 0, static_cast<int64_t>(length), out.data());
    return out;
}

// Needs 0 <= first and end <= length; `out` is indexed from `first` and receives end - first
// values.
void levelled_stretch(const float* samples, std::size_t length, const RunningEnergy& energy, int64_t window,
                      int64_t first, int64_t end, float* out) {
    const int64_t n = static_cast<int64_t>(length);
    const double overall = n > 0 ? energy[length] / static_cast<double>(n) : 0.0;
    // Silence stays silence, not noise raised to the level of music.
    const double floor = 1e-6 * overall + 1e-30;
    for (int64_t i = first; i < end; ++i) {
        // With window 4, sample 10 averages over [8, 13), five samples. At sample 0 the range is
        // cut to [0, 3), and dividing by to - from keeps the mean right there.
        const int64_t from = std::max<int64_t>(0, i - window / 2), to = std::min<int64_t>(n, i + window / 2 + 1);
        const double mean_square =
            (energy[static_cast<std::size_t>(to)] - energy[static_cast<std::size_t>(from)]) / static_cast<double>(to - from);
        // In a signal of nothing but zeros, the 1e-30 in floor alone keeps this from being 0 / 0.
        out[i - first] = static_cast<float>(samples[i] / std::sqrt(mean_square + floor));
    }
}

}  // namespace varnow
