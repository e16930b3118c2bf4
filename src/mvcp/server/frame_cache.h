#pragma once

#include <framework/mlt.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// Pictures decoded around the play position. Played backwards or stepped
// back, a long-GOP clip was decoded from its key frame for every picture
// asked for (a third of a second a picture on a GOP of 250). Here a stretch
// before the picture is decoded forwards once and its pictures are kept, to
// be shown backwards from memory. Forwards, decoding is in order already:
// frames read at a positive speed pass untouched, and the pictures are let go.
class frame_cache {
public:
    // 512 MB: about five seconds of 1080p, a second of 4K (as YUV 4:2:2).
    static constexpr std::size_t default_megabytes = 512;

    frame_cache() = default;
    frame_cache(const frame_cache&) = delete;
    frame_cache& operator=(const frame_cache&) = delete;
    ~frame_cache() { clear(); }

    void set_byte_limit(std::size_t bytes);
    // For each frame as it is read from `playlist`, on the thread that reads
    // frames: at a speed of 0 or below, the frame's picture comes from the
    // cache, which decodes the stretch before it where it is missing, and a
    // frame played backwards is silent without decoding its sound. Forwards,
    // at 2x to 8x, the frame's sound is followed by the sound of the frames
    // it skips, so that shuttling is heard at its speed.
    void offer(mlt_frame frame, mlt_service playlist);
    // Lets every picture go. On the thread that reads frames, or when none reads.
    void clear();

private:
    struct key {
        mlt_producer cut;
        int frame;
        mlt_image_format format;
        int width, height;
        bool operator<(const key& o) const;
    };
    struct request {
        frame_cache* cache;
        mlt_producer cut; // a reference held until the frame closes
        int position;     // in the cut
        int step;         // frames between pictures, backwards
        bool may_fill;    // whether a missing picture is worth a stretch
    };

    static int image_of(mlt_frame frame, std::uint8_t** image, mlt_image_format* format, int* width, int* height,
                        int writable);
    static int silence_of(mlt_frame frame, void** buffer, mlt_audio_format* format, int* frequency, int* channels,
                          int* samples);
    static int shuttled_sound_of(mlt_frame frame, void** buffer, mlt_audio_format* format, int* frequency,
                                 int* channels, int* samples);
    bool serve(const key& k, mlt_frame frame, std::uint8_t** image);
    void fill(const request& r, mlt_frame frame, mlt_image_format wanted, int width, int height);
    void keep(const key& k, const std::uint8_t* image, std::size_t size, int nearest);

    std::mutex lock;
    std::map<key, std::vector<std::uint8_t>> pictures;
    std::size_t bytes = 0;
    std::size_t limit = default_megabytes << 20;
    std::atomic<std::thread::id> reader{};
    mlt_position last_read = -1; // by the reader only
};
