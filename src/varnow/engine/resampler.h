#pragma once

#include <cstddef>

#include "scratch_buffer.h"

namespace varnow {

// One src_simple call (one channel). The output holds `estimate` floats of
// capacity and is shortened to the frames libsamplerate generated.
SampleBuffer resample(const float* samples, std::size_t n, double ratio, std::size_t estimate, int converter);

// Wall time spent inside libsamplerate so far in this process, for
// benchmarks that separate it from the engine's own work.
double resampling_seconds();

}  // namespace varnow
