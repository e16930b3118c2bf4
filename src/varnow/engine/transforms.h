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

}  // namespace varnow
