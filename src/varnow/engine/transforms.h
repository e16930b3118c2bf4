#pragma once

#include <cstddef>
#include <cstdint>

#include "scratch_buffer.h"

namespace varnow {

// Smallest power of two that is at least n (1 for n of 0 or 1).
uint64_t get_common_size(uint64_t n);

// Real-to-complex transform of n floats: n/2 + 1 interleaved (re, im) pairs.
ScratchBuffer<float> fft(const float* samples, std::size_t n, int threads);
// The same of `length` samples zero-padded to n (none past n), without a
// padded copy.
ScratchBuffer<float> fft_padded(const float* samples, std::size_t length, std::size_t n, int threads);

// Complex-to-real transform back to n floats, not divided by n.
SampleBuffer ifft(const float* spectrum, std::size_t n, int threads);

// Phase transform of a cross-spectrum of size n, in place: every bin
// brought to one magnitude, so each frequency counts alike and the
// correlation's peak is sharp. A small floor keeps bins where neither signal
// has anything from counting as much as the rest.
void whiten(ScratchBuffer<float>& product, std::size_t n);
// The same on `bins` interleaved pairs.
void whiten(float* product, std::size_t bins);

// out = conj(track) x base over `bins` interleaved pairs: the spectrum of
// the correlation of the track against the base.
void conjugate_product(const float* track, const float* base, float* out, std::size_t bins);

// An array of FFTW's own alignment, for the transforms below.
SampleBuffer fftw_buffer(std::size_t count);

// Both transforms of one size, planned once and run on any arrays from
// fftw_buffer, from any thread at once: for many blocks of one size.
class PlannedTransforms {
public:
    explicit PlannedTransforms(std::size_t n);
    ~PlannedTransforms();
    PlannedTransforms(const PlannedTransforms&) = delete;
    PlannedTransforms& operator=(const PlannedTransforms&) = delete;

    std::size_t size() const { return n_; }
    // n floats to n/2 + 1 pairs.
    void forward(float* in, float* out) const;
    // n/2 + 1 pairs to n floats, not divided by n; `in` is overwritten.
    void backward(float* in, float* out) const;

private:
    std::size_t n_;
    void* forward_ = nullptr;
    void* backward_ = nullptr;
};

}  // namespace varnow
