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

// Frame means added to acc strictly in frame order, channel values to the
// frame sum in channel order: reordering would change the printed digits.
template <int Channels>
float accumulate_fixed(const uint8_t* p, std::size_t frames, float acc) {
    const float divisor = static_cast<float>(Channels);
    for (std::size_t f = 0; f < frames; ++f) {
        float frame_sum = 0.0f;
        for (int c = 0; c < Channels; ++c) frame_sum += abs_sample(p + 2 * (f * Channels + c));
        acc += frame_sum / divisor;
    }
    return acc;
}

inline float accumulate_any(const uint8_t* p, std::size_t frames, uint16_t channels, float acc) {
    const float divisor = static_cast<float>(channels);
    for (std::size_t f = 0; f < frames; ++f) {
        float frame_sum = 0.0f;
        for (uint16_t c = 0; c < channels; ++c) frame_sum += abs_sample(p + 2 * (f * channels + c));
        acc += frame_sum / divisor;
    }
    return acc;
}

inline float accumulate(const uint8_t* p, std::size_t frames, uint16_t channels, float acc) {
    switch (channels) {
        case 1: return accumulate_fixed<1>(p, frames, acc);
        case 2: return accumulate_fixed<2>(p, frames, acc);
        default: return accumulate_any(p, frames, channels, acc);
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
