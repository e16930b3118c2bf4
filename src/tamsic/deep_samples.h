#pragma once

#include <cstddef>
#include <cstdint>

#include "wav_header.h"

namespace tamsic {

// Samples other than 16-bit PCM (8-, 24- and 32-bit PCM, 32- and 64-bit
// float), measured in the 16-bit units the rest of tamsic prints: a 24-bit
// sample is its value over 256, a float one its value times 32768.

// |x| of one sample, in 16-bit units.
float deep_sample_level(const uint8_t* sample, const WavFormat& format);

// Adds `frames` whole frames to `acc` as frame means in frame order (as the
// 16-bit path does), folding each |x| into the extremes.
float add_deep_frames(const uint8_t* bytes, std::size_t frames, const WavFormat& format, float acc,
                      float& sample_min, float& sample_max);

}  // namespace tamsic
