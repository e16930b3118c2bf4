/*
 * Decodes one sample at a time to its absolute level, then averages the levels across each frame's
 * channels and adds the means to a running sum.
 */
#include "deep_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tamsic {

float deep_sample_level(const uint8_t* p, const WavFormat& format) {
    if (format.is_float) {
        double x;
        if (format.bits_per_sample == 64) {
            std::memcpy(&x, p, 8);
        } else {
            float f;
            std::memcpy(&f, p, 4);
            x = f;
        }
        // NaN counts as silence; infinities as the loudest 16-bit value can say.
        if (std::isnan(x)) return 0.0f;
        // The cap lies just under the largest float, so an infinite sample still leaves a finite
        // level.
        return static_cast<float>(std::min(std::fabs(x) * 32768.0, 3.4e38));
    }
    switch (format.bits_per_sample) {
        // Eight-bit samples are unsigned around 128: byte 0 gives 32768, byte 255 gives 32512.
        case 8: return static_cast<float>(std::abs((static_cast<int>(p[0]) - 128) * 256));
        case 24: {
            // The three bytes fill the top of the word so that the shift back down extends the
            // sign: FF FF FF becomes -1.
            const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                                   static_cast<uint32_t>(p[2]) << 24) >> 8;
            return static_cast<float>(std::abs(static_cast<double>(x)) / 256.0);
        }
        default: {
            int32_t x;
            std::memcpy(&x, p, 4);
            // Widened before abs, since the lowest 32-bit value has no positive counterpart; it
            // gives 32768.
            return static_cast<float>(std::abs(static_cast<double>(x)) / 65536.0);
        }
    }
}

float add_deep_frames(const uint8_t* bytes, std::size_t frames, const WavFormat& format, float acc,
                      float& sample_min, float& sample_max) {
    const std::size_t sample_bytes = format.bits_per_sample / 8u;
    const float divisor = static_cast<float>(format.channels);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (uint16_t c = 0; c < format.channels; ++c) {
            const float level = deep_sample_level(bytes + (f * format.channels + c) * sample_bytes, format);
            sample_min = std::min(sample_min, level);
            sample_max = std::max(sample_max, level);
            sum += level;
        }
        // Levels 100 and 300 in a stereo frame add 200.
        acc += sum / divisor;
    }
    return acc;
}

}  // namespace tamsic
