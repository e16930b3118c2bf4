#pragma once

#include <cstring>

namespace tamsic {
namespace detail {

inline float abs_sample(const uint8_t* p) {
    int16_t x;
    std::memcpy(&x, p, 2);
    int v = x;
    return static_cast<float>(v < 0 ? -v : v);
}

// Channel values added to the frame sum in channel order. Channels is the
// count when known at compile time, 0 to use `channels`.
template <int Channels>
inline float frame_sum(const uint8_t* frame, uint16_t channels) {
    const int count = Channels > 0 ? Channels : channels;
    float sum = 0.0f;
    for (int c = 0; c < count; ++c) sum += abs_sample(frame + 2 * c);
    return sum;
}

// Frame means added to acc strictly in frame order: reordering would change
// the printed digits.
template <int Channels>
float accumulate(const uint8_t* p, std::size_t frames, uint16_t channels, float acc) {
    const int count = Channels > 0 ? Channels : channels;
    const float divisor = static_cast<float>(count);
    for (std::size_t f = 0; f < frames; ++f)
        acc += frame_sum<Channels>(p + 2 * f * count, channels) / divisor;
    return acc;
}

inline float accumulate(const uint8_t* p, std::size_t frames, uint16_t channels, float acc) {
    switch (channels) {
        case 1: return accumulate<1>(p, frames, channels, acc);
        case 2: return accumulate<2>(p, frames, channels, acc);
        default: return accumulate<0>(p, frames, channels, acc);
    }
}

}  // namespace detail

template <typename OnSlice>
void add_frames(const uint8_t* bytes, std::size_t frames, uint16_t channels,
                uint32_t frames_per_slice, SliceCursor& cursor, OnSlice&& on_slice) {
    const std::size_t frame_bytes = 2u * channels;
    while (frames > 0) {
        std::size_t room = frames_per_slice - cursor.frames_done;
        std::size_t take = frames < room ? frames : room;
        cursor.acc = detail::accumulate(bytes, take, channels, cursor.acc);
        cursor.frames_done += static_cast<uint32_t>(take);
        bytes += take * frame_bytes;
        frames -= take;
        if (cursor.frames_done == frames_per_slice) {
            on_slice(cursor.acc);
            cursor = SliceCursor{};
        }
    }
}

}  // namespace tamsic
