#pragma once

#include <chrono>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace vell {

// How long one step of reading a container (opening it, a look at its
// streams, one packet) may wait: a file still being written, or a stream
// that never ends, becomes an error instead of a wait for ever.
constexpr std::chrono::seconds container_step_patience{30};

// FFmpeg's interrupt callback for that patience; renew() before each step.
struct step_deadline {
    std::chrono::steady_clock::time_point until = std::chrono::steady_clock::now() + container_step_patience;
    void renew() { until = std::chrono::steady_clock::now() + container_step_patience; }
    static int passed(void* self)
    {
        return std::chrono::steady_clock::now() > static_cast<step_deadline*>(self)->until ? 1 : 0;
    }
    AVIOInterruptCB callback() { return {&step_deadline::passed, this}; }
};

// What a step that ran out of patience is called: "no data came for 30 s".
std::string no_data_came();

// Demuxers whose input names other files or streams (playlists, concat
// lists, manifests, image sequences): a live playlist would be read for
// ever, and any of them reaches files the caller did not name.
bool opens_other_resources(const std::string& demuxer);

// Every demuxer this FFmpeg has but those, as a format_whitelist: what a
// player may open from one file.
const char* self_contained_formats();

// Opens `path` as a container, the one way every program does: the file
// protocol only, the demuxers of `formats` (a comma-separated whitelist)
// only, each wait bounded by `deadline`. FFmpeg's status; on success
// `context` is open (avformat_close_input it).
int open_container(const std::string& path, const char* formats, step_deadline& deadline, AVFormatContext*& context);

// The demuxer FFmpeg would pick for `path` from its first bytes, from all
// it has, or "": what to name when open_container refused the file.
std::string probed_format(const std::string& path, step_deadline& deadline);

} // namespace vell
