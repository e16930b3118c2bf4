#pragma once

#include <cstddef>

#include "scratch_buffer.h"

namespace varnow {

// One src_simple call (one channel). The output holds `estimate` floats of
// capacity and is shortened to the frames libsamplerate generated.
SampleBuffer resample(const float* samples, std::size_t n, double ratio, std::size_t estimate, int converter);

// The same conversion fed a block at a time (libsamplerate gives the same
// samples as one src_simple call over the whole signal), for a signal too
// long to hold at its own rate. Stops at `estimate` outputs, as resample does.
class StreamingResampler {
public:
    StreamingResampler(double ratio, std::size_t estimate, int converter);
    ~StreamingResampler();
    StreamingResampler(const StreamingResampler&) = delete;
    StreamingResampler& operator=(const StreamingResampler&) = delete;

    // Converts the next n samples; `last` with the signal's final block.
    void push(const float* samples, std::size_t n, bool last);
    // What was generated, once the last block is in.
    SampleBuffer take();

private:
    void* state_ = nullptr;  // SRC_STATE
    double ratio_;
    SampleBuffer out_;
    std::size_t generated_ = 0;
};

// Wall time spent inside libsamplerate so far in this process, for
// benchmarks that separate it from the engine's own work.
double resampling_seconds();

}  // namespace varnow
