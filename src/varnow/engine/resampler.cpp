/*
 * Converts one-channel float signals to another rate through libsamplerate, in one call or block
 * by block, and adds the wall time of both ways to one process-wide total. The caller's estimate
 * fixes the output's capacity up front, and the buffer is cut to the generated frames at the end.
 * In the streaming form each push appends behind what earlier ones generated, and take has to
 * follow the push flagged last, or the frames the converter still holds back are missing.
 */
#include "resampler.h"

#include <samplerate.h>

#include <chrono>
#include <utility>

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
    std::size_t generated = data.output_frames_gen > 0 ? static_cast<std::size_t>(data.output_frames_gen) : 0;
    out.shrink_to(generated);
    return out;
}

StreamingResampler::StreamingResampler(double ratio, std::size_t estimate, int converter)
    : ratio_(ratio), out_(estimate) {
    int error = 0;
    // On failure src_new returns null; every push then returns at once, generated_ stays 0 and
    // take shortens the buffer to nothing.
    state_ = src_new(converter, 1, &error);
    // A converter that cannot be had yields an empty signal, as resample's does.
}

StreamingResampler::~StreamingResampler() {
    if (state_) src_delete(static_cast<SRC_STATE*>(state_));
}

void StreamingResampler::push(const float* samples, std::size_t n, bool last) {
    if (!state_) return;
    auto begin = std::chrono::steady_clock::now();
    // Repeats until the block is used up, or the flush after the last one is done.
    for (;;) {
        SRC_DATA data{};
        data.data_in = samples;
        data.input_frames = static_cast<long>(n);
        data.data_out = out_.data() + generated_;
        data.output_frames = static_cast<long>(out_.size() - generated_);
        data.src_ratio = ratio_;
        data.end_of_input = last ? 1 : 0;
        // output_frames is the room left behind generated_, so once the estimate is filled the
        // loop ends here and the rest of the input is dropped.
        if (src_process(static_cast<SRC_STATE*>(state_), &data) != 0 || data.output_frames == 0) break;
        if (data.input_frames_used == 0 && data.output_frames_gen == 0 && n > 0) break;  // no progress
        generated_ += static_cast<std::size_t>(data.output_frames_gen);
        samples += data.input_frames_used;
        n -= static_cast<std::size_t>(data.input_frames_used);
        // A middle block is done when its input is used up. The last one goes round again with n
        // at 0 until a call generates nothing, which drains the frames the converter's filter
        // delayed.
        if (n == 0 && (!last || data.output_frames_gen == 0)) break;
    }
    seconds_in_src += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

SampleBuffer StreamingResampler::take() {
    out_.shrink_to(generated_);
    return std::move(out_);
}

}  // namespace varnow
