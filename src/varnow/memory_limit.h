#pragma once

#include <cstdint>
#include <string>

namespace varnow {

// Memory an alignment holds per frame of a file: the channel average, the
// engine's normalised copy and the copy resampled for the fine search, each
// a 32-bit float.
constexpr uint64_t bytes_per_frame = 12;

// Bytes this process can hold: the machine's physical memory, lowered by an
// address-space or data-size limit where one is set.
uint64_t usable_memory();

// True when a file of `frames` frames of `channels` channels can be aligned
// within `memory` bytes; otherwise `why` says how much it would need.
bool fits_in_memory(int64_t frames, int channels, uint64_t memory, std::string& why);

}  // namespace varnow
