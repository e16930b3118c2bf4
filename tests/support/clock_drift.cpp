/*
 * Resamples a mono signal in one libsamplerate call so that it holds slightly more or fewer
 * samples for the same sound.
 */
#include "clock_drift.h"

#include <samplerate.h>

#include <cmath>

namespace testsupport {

std::vector<float> drifted(const std::vector<float>& samples, double ppm)
{
    const double ratio = 1.0 + ppm * 1e-6;
    // 16 spare frames leave room for rounding: 48000 samples at 100 ppm give 48004.8, so 48005 +
    // 16 slots.
    std::vector<float> out(static_cast<std::size_t>(std::ceil(samples.size() * ratio)) + 16);
    SRC_DATA data{};
    data.data_in = samples.data();
    data.input_frames = static_cast<long>(samples.size());
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size());
    data.src_ratio = ratio;
    if (src_simple(&data, SRC_SINC_FASTEST, 1) != 0)
        return {};
    out.resize(static_cast<std::size_t>(data.output_frames_gen));
    return out;
}

} // namespace testsupport
