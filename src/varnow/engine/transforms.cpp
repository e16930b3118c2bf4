#include "transforms.h"

#include <fftw3.h>

#include <cstring>

namespace varnow {

namespace {

// Estimate-only planning: never time trial transforms.
constexpr unsigned planner_flags = 64;

template <typename T>
std::unique_ptr<T, FftwFreeDeleter> fftw_array(std::size_t count) {
    return std::unique_ptr<T, FftwFreeDeleter>(static_cast<T*>(fft_ehmalloc(count * sizeof(T))));
}

}  // namespace

uint64_t get_common_size(uint64_t n) {
    uint64_t size = 1;
    while (size < n) size <<= 1;
    return size;
}

ScratchBuffer<float> fft(const float* samples, std::size_t n, int threads) {
    const std::size_t bins = n / 2 + 1;
    auto in = fftw_array<float>(n);
    auto out = fftw_array<fftwf_complex>(bins);
    if (threads != 0) fftwf_plan_with_nthreads(threads);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in.get(), out.get(), planner_flags);
    std::memcpy(in.get(), samples, n * sizeof(float));
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    ScratchBuffer<float> spectrum(2 * bins);
    std::memcpy(spectrum.data(), out.get(), bins * sizeof(fftwf_complex));
    return spectrum;
}

SampleBuffer ifft(const float* spectrum, std::size_t n, int threads) {
    const std::size_t bins = n / 2 + 1;
    auto in = fftw_array<fftwf_complex>(bins);
    auto out = fftw_array<float>(n);
    if (threads != 0) fftwf_plan_with_nthreads(threads);
    fftwf_plan plan = fftwf_plan_dft_c2r_1d(static_cast<int>(n), in.get(), out.get(), planner_flags);
    std::memcpy(in.get(), spectrum, bins * sizeof(fftwf_complex));
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    SampleBuffer result(n);
    std::memcpy(result.data(), out.get(), n * sizeof(float));
    return result;
}

}  // namespace varnow
