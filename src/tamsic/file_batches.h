#pragma once

#include <cstdint>
#include <functional>

#include "file_reader.h"

namespace tamsic {

// Sums whole batches of slices of a regular file's samples, from `offset`
// (the first sample) up to `size` (the file's size). Each slice of a batch is
// read in pieces at its own offset, so what is summed is still in the cache
// and no large buffer is filled and moved; two threads take alternate
// batches. Calls on_slice for every
// slice in file order and folds every sample read into the extremes. Stops
// after the last whole batch, or before a batch that cannot be read, and
// returns how many bytes from `offset` it consumed.
uint64_t sum_file_batches(const FileReader& reader, uint64_t offset, uint64_t size,
                          uint16_t channels, uint32_t frames_per_slice, float& sample_min,
                          float& sample_max, const std::function<void(float)>& on_slice);

}  // namespace tamsic
