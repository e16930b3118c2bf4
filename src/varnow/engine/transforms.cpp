/*
 * Wraps FFTW's single-precision real transforms and the spectrum arithmetic a correlation is built
 * from: transform track and base forward, combine them with conjugate_product, whiten the product
 * if wanted, and transform back. The one-off calls plan, copy, run and free within one call, while
 * PlannedTransforms keeps a forward and a backward plan for repeated blocks. Spectra are float
 * arrays of interleaved pairs, n/2 + 1 of them for size n, and the inverse is left unscaled.
 */
#include "transforms.h"

#include <cmath>

#include <fftw3.h>

#include <cstring>
#include <new>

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
    // Doubles until n is reached: for n = 5 it goes 1, 2, 4, 8 and returns 8, while n = 8 stays 8.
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
    // FFTW keeps this setting for later plans too, so it must come before planning; 0 leaves
    // whatever was set last.
    if (threads != 0) fftwf_plan_with_nthreads(threads);
    fftwf_plan plan = make_plan(in.get(), out.get());
    // With length 5 and 8 input floats, 5 are copied and 3 zeroed; a longer input is cut to the
    // array.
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
    // FFTW's complex-to-real transform may destroy its input, so it runs on the copy and the
    // caller's spectrum survives.
    return transform_once(spectrum, 2 * (n / 2 + 1), 2 * (n / 2 + 1), n, threads, [n](float* in, float* out) {
        return fftwf_plan_dft_c2r_1d(static_cast<int>(n), reinterpret_cast<fftwf_complex*>(in), out, planner_flags);
    });
}

void whiten(ScratchBuffer<float>& product, std::size_t n) { whiten(product.data(), n / 2 + 1); }

void whiten(float* product, std::size_t bins) {
    double mean = 0;
    for (std::size_t k = 0; k < bins; ++k) mean += std::hypot(product[2 * k], product[2 * k + 1]);
    mean /= static_cast<double>(bins);
    // The floor is relative to the mean, so scaling the input hardly changes the result. With mean
    // 2 it is 0.002: a bin of magnitude 5 comes out near 0.9996, one of magnitude 0.002 at 0.5.
    // The tiny constant avoids 0/0 on an all-zero spectrum.
    const double floor = 1e-3 * mean + 1e-30;
    for (std::size_t k = 0; k < bins; ++k) {
        const double magnitude = std::hypot(product[2 * k], product[2 * k + 1]) + floor;
        product[2 * k] = static_cast<float>(product[2 * k] / magnitude);
        product[2 * k + 1] = static_cast<float>(product[2 * k + 1] / magnitude);
    }
}

void conjugate_product(const float* track, const float* base, float* out, std::size_t bins) {
    for (std::size_t k = 0; k < bins; ++k) {
        // Negating the imaginary part conjugates the track: (1, 2) against (3, 4) gives (11, -2).
        // The four values are read before either write, so out may be one of the inputs.
        const float a = track[2 * k], b = -track[2 * k + 1];
        const float c = base[2 * k], d = base[2 * k + 1];
        const float ac = a * c, bd = b * d, ad = a * d, bc = b * c;
        out[2 * k] = ac - bd;
        out[2 * k + 1] = ad + bc;
    }
}

SampleBuffer fftw_buffer(std::size_t count) {
    return SampleBuffer::adopt_fftw(static_cast<float*>(fft_ehmalloc(array_bytes(count, sizeof(float)))), count);
}

PlannedTransforms::PlannedTransforms(std::size_t n) : n_(n) {
    // Planned on arrays of their own (planning may write them); every
    // array of FFTW's allocator has the alignment the plans assume.
    SampleBuffer samples = fftw_buffer(n), spectrum = fftw_buffer(2 * (n / 2 + 1));
    // One thread per transform, as callers may run several blocks side by side.
    fftwf_plan_with_nthreads(1);
    forward_ = fftwf_plan_dft_r2c_1d(static_cast<int>(n), samples.data(),
                                     reinterpret_cast<fftwf_complex*>(spectrum.data()), planner_flags);
    backward_ = fftwf_plan_dft_c2r_1d(static_cast<int>(n), reinterpret_cast<fftwf_complex*>(spectrum.data()),
                                      samples.data(), planner_flags);
    // A constructor that throws never reaches its destructor, so the plan that did succeed is
    // freed here.
    if (!forward_ || !backward_) {
        if (forward_) fftwf_destroy_plan(static_cast<fftwf_plan>(forward_));
        if (backward_) fftwf_destroy_plan(static_cast<fftwf_plan>(backward_));
        throw std::bad_alloc();
    }
}

PlannedTransforms::~PlannedTransforms() {
    if (forward_) fftwf_destroy_plan(static_cast<fftwf_plan>(forward_));
    if (backward_) fftwf_destroy_plan(static_cast<fftwf_plan>(backward_));
}

// The plan was made for two separate arrays, so in and out must not be the same one.
void PlannedTransforms::forward(float* in, float* out) const {
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forward_), in, reinterpret_cast<fftwf_complex*>(out));
}

void PlannedTransforms::backward(float* in, float* out) const {
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(backward_), reinterpret_cast<fftwf_complex*>(in), out);
}

}  // namespace varnow
