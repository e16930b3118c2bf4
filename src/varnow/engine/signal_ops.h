#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "running_energy.h"
#include "scratch_buffer.h"

namespace varnow {

bool is_supported_format(int format);

// Converts count elements of the given format to float, unscaled. False for
// an unsupported format (nothing allocated then).
bool convert_to_samples(int format, const void* samples, uint64_t count, SampleBuffer& out);

// In place: subtract the mean and divide by sqrt(sum of squares - mean^2),
// which gives a long signal unit energy rather than unit variance. Up to
// `threads` threads share a long signal; the result is the same with any number.
void normalize(float* samples, std::size_t n, int threads = 1);

// `samples` (with their running energy, entry i the sum of squares of
// [0, i)) divided by their RMS over `window` samples around each one: a
// quiet passage counts as much as a loud one.
SampleBuffer levelled(const float* samples, std::size_t length, const RunningEnergy& energy, int64_t window);
// Samples [first, end) of the same, into `out`.
void levelled_stretch(const float* samples, std::size_t length, const RunningEnergy& energy, int64_t window,
                      int64_t first, int64_t end, float* out);

}  // namespace varnow
