/*
 * Sums each frame's interleaved samples and divides by the channel count: a stereo frame 0.5,
 * -0.25 gives 0.125.
 */
#include "channel_average.h"

namespace media {

void average_channels(const float* frames, int64_t count, int channels, float* out) {
    const float divisor = static_cast<float>(channels);
    for (int64_t f = 0; f < count; ++f) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c) sum += frames[f * channels + c];
        out[f] = sum / divisor;
    }
}

}  // namespace media
