#pragma once

#include <cstdint>

namespace media {

// Frames' channels averaged, as every reader hands sound to the searches:
// out[f] is the mean of frame f's `channels` interleaved samples.
void average_channels(const float* frames, int64_t count, int channels, float* out);

}  // namespace media
