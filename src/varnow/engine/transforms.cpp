#include "transforms.h"

#include <cmath>

#include <fftw3.h>

#include <cstring>

namespace varnow {

namespace {

// FFTW_ESTIMATE (64): plans from heuristics, never from timed trial transforms.
constexpr unsigned planner_flags = FFTW_ESTIMATE;
static_assert(planner_flags == 64, "FFTW's estimate-only planning flag");

std::unique_ptr<float, FftwFreeDeleter> fftw_array(std::size_t count) {
    return std::unique_ptr<float, FftwFreeDeleter>(
        static_cast<float*>(fft_ehmalloc(array_bytes(count, sizeof(float)))));
}

}  // namespace

uint64_t get_common_size(uint64_t n) {
    uint64_t size = 1;
    while (size < n) size <<= 1;
    return size;
}

namespace {

// Plans before the data is copied in (planning may overwrite the arrays),
// executes once, and hands the output array on: no plan outlives one call.
// The first `length` input floats are copied in, the rest are zeros.
template <typename MakePlan>
SampleBuffer transform_once(const float* input, std::size_t length, std::size_t in_floats, std::size_t out_floats,
                            int threads, MakePlan make_plan) {
    auto in = fftw_array(in_floats);
    auto out = fftw_array(out_floats);
    if (threads != 0) fftwf_plan_with_nthreads(threads);
    fftwf_plan plan = make_plan(in.get(), out.get());
    const std::size_t copied = length < in_floats ? length : in_floats;
    std::memcpy(in.get(), input, copied * sizeof(float));
    std::memset(in.get() + copied, 0, (in_floats - copied) * sizeof(float));
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    in.reset();
    return SampleBuffer::adopt_fftw(out.release(), out_floats);
}

}  // namespace

ScratchBuffer<float> fft(const float* samples, std::size_t n, int threads) { return fft_padded(samples, n, n, threads); }

ScratchBuffer<float> fft_padded(const float* samples, std::size_t length, std::size_t n, int threads) {
    return transform_once(samples, length, n, 2 * (n / 2 + 1), threads, [n](float* in, float* out) {
        return fftwf_plan_dft_r2c_1d(static_cast<int>(n), in, reinterpret_cast<fftwf_complex*>(out), planner_flags);
    });
}

SampleBuffer ifft(const float* spectrum, std::size_t n, int threads) {
    return transform_once(spectrum, 2 * (n / 2 + 1), 2 * (n / 2 + 1), n, threads, [n](float* in, float* out) {
        return fftwf_plan_dft_c2r_1d(static_cast<int>(n), reinterpret_cast<fftwf_complex*>(in), out, planner_flags);
    });
}

void whiten(ScratchBuffer<float>& product, std::size_t n) {
    const std::size_t bins = n / 2 + 1;
    double mean = 0;
    for (std::size_t k = 0; k < bins; ++k) mean += std::hypot(product[2 * k], product[2 * k + 1]);
    mean /= static_cast<double>(bins);
    const double floor = 1e-3 * mean + 1e-30;
    for (std::size_t k = 0; k < bins; ++k) {
        const double magnitude = std::hypot(product[2 * k], product[2 * k + 1]) + floor;
        product[2 * k] = static_cast<float>(product[2 * k] / magnitude);
        product[2 * k + 1] = static_cast<float>(product[2 * k + 1] / magnitude);
    }
}

}  // namespace varnow
