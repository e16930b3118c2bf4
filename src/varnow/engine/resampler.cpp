/*
 * Resamples one channel with a single libsamplerate call and adds the time it took to a
 * process-wide total.
 */
#include "resampler.h"

#include <samplerate.h>

#include <chrono>

namespace varnow {

namespace {
double seconds_in_src = 0;
}

double resampling_seconds() { return seconds_in_src; }

SampleBuffer resample(const float* samples, std::size_t n, double ratio, std::size_t estimate, int converter) {
    SampleBuffer out(estimate);
    SRC_DATA data{};
    data.data_in = samples;
    data.data_out = out.data();
    data.input_frames = static_cast<long>(n);
    data.output_frames = static_cast<long>(estimate);
    data.src_ratio = ratio;
    // A failing converter just yields a shorter (possibly empty) signal.
    auto begin = std::chrono::steady_clock::now();
    src_simple(&data, converter, 1);
    seconds_in_src += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // The struct starts zeroed, so a call that fails before producing anything counts as zero
    // frames.
    std::size_t generated = data.output_frames_gen > 0 ? static_cast<std::size_t>(data.output_frames_gen) : 0;
    // Only the element count drops; the buffer keeps its full allocation.
    out.shrink_to(generated);
    return out;
}

}  // namespace varnow
