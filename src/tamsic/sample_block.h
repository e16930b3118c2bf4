#pragma once

#include <cstddef>
#include <cstdint>

namespace tamsic {

// Smallest and largest |x| of n little-endian 16-bit samples, folded into
// min/max (|-32768| is 32768).
void fold_sample_extremes(const uint8_t* bytes, std::size_t n, float& sample_min,
                          float& sample_max);

// State of the slice being filled: acc is the running sum of frame means.
struct SliceCursor {
    float acc = 0.0f;
    uint32_t frames_done = 0;
};

// Adds whole frames to the cursor in frame order. Whenever the slice reaches
// frames_per_slice frames, calls on_slice(acc) and starts the next one.
// Returns nothing; the callback sees every completed slice in order.
template <typename OnSlice>
void add_frames(const uint8_t* bytes, std::size_t frames, uint16_t channels,
                uint32_t frames_per_slice, SliceCursor& cursor, OnSlice&& on_slice);

// Slices filled side by side when enough input is buffered: each slice's own
// sum keeps its frame order, but the independent sums overlap in the CPU.
inline constexpr std::size_t batch_slices = 8;

// Adds `frames` frames of each lane (a run of whole frames of one slice) to
// that lane's sum, in frame order.
void sum_lanes(const uint8_t* const lanes[batch_slices], uint16_t channels, std::size_t frames,
               float acc[batch_slices]);

// Sums of batch_slices consecutive whole slices starting at bytes.
void sum_slice_batch(const uint8_t* bytes, uint16_t channels, uint32_t frames_per_slice,
                     float sums[batch_slices]);

}  // namespace tamsic

#include "sample_block_impl.h"
