#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Speech-like test material: filtered noise under a stepping envelope, so it
// correlates well at one lag only (pure tones would match at many).
std::vector<float> programme_signal(std::size_t frames, uint32_t seed);

// Writes interleaved float samples (full scale +-1) as a 16-bit PCM WAV.
void write_wav16(const std::string& path, int channels, int rate, const std::vector<float>& samples);

// Reads a sound file's interleaved samples as floats.
std::vector<float> read_sound(const std::string& path, int* channels = nullptr, int* rate = nullptr);

} // namespace testsupport
