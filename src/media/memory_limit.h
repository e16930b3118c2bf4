#pragma once

#include <cstdint>
#include <string>

namespace media {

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

// Whether a base of `frames` frames is held whole at its own rate: while that
// takes at most a quarter of `memory`, and 512 MiB. A longer one is read back
// from its file where the searches need it, a little slower.
bool base_held_whole(int64_t frames, uint64_t memory);

// The same for a base read back from its file, of which only the copy at
// `working_rate` is held.
bool base_fits_in_memory(int64_t frames, double rate, double working_rate, uint64_t memory, std::string& why);

}  // namespace media
