#include "file_batches.h"

#include <algorithm>
#include <memory>

#include "sample_block.h"

namespace tamsic {

namespace {

// Bytes read per slice at a time: all lanes together stay well inside the
// cache.
constexpr std::size_t piece_bytes = 64u << 10;

}  // namespace

uint64_t sum_file_batches(const FileReader& reader, uint64_t offset, uint64_t size,
                          uint16_t channels, uint32_t frames_per_slice, float& sample_min,
                          float& sample_max, const std::function<void(float)>& on_slice) {
    const std::size_t frame_bytes = 2u * channels;
    const uint64_t slice_bytes = uint64_t(frames_per_slice) * frame_bytes;
    const uint64_t batch_bytes = batch_slices * slice_bytes;
    if (size <= offset || batch_bytes == 0) return 0;
    const uint64_t batches = (size - offset) / batch_bytes;
    const std::size_t piece_frames = std::max<std::size_t>(1, piece_bytes / frame_bytes);
    const std::size_t lane_bytes = piece_frames * frame_bytes;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[batch_slices * lane_bytes]);
    const uint8_t* lanes[batch_slices];
    for (std::size_t k = 0; k < batch_slices; ++k) lanes[k] = buffer.get() + k * lane_bytes;

    for (uint64_t b = 0; b < batches; ++b) {
        const uint64_t first = offset + b * batch_bytes;
        float acc[batch_slices] = {};
        for (uint32_t done = 0; done < frames_per_slice;) {
            const std::size_t n = std::min<std::size_t>(piece_frames, frames_per_slice - done);
            for (std::size_t k = 0; k < batch_slices; ++k) {
                uint8_t* lane = buffer.get() + k * lane_bytes;
                if (!reader.read_at(lane, n * frame_bytes, first + k * slice_bytes + uint64_t(done) * frame_bytes))
                    return b * batch_bytes;
                fold_sample_extremes(lane, n * channels, sample_min, sample_max);
            }
            sum_lanes(lanes, channels, n, acc);
            done += static_cast<uint32_t>(n);
        }
        for (float sum : acc) on_slice(sum);
    }
    return batches * batch_bytes;
}

}  // namespace tamsic
