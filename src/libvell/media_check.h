#pragma once

#include <string>

namespace vell {

// "it is a folder" or "it is empty" for such a path, else empty: what a
// reader of media would otherwise misname (a missing index, a format).
std::string folder_or_empty(const std::string& path);

// Why the file at `path` is not a clip a player can play, in a few words
// ("no such file", "it is a folder", "it is empty", "no picture or sound
// in it", or FFmpeg's own reason for not reading it); empty when it is one.
// Anything but a regular file (a device, a FIFO) is not opened, and not
// judged: reading it could block.
std::string why_not_a_clip(const std::string& path);

// FFmpeg's reason for the last error it logged on this thread while this
// object lived (kept from FFmpeg's log, not printed); av_strerror's text
// for `status` when it logged none.
class ffmpeg_reason {
public:
    ffmpeg_reason();
    ~ffmpeg_reason();
    ffmpeg_reason(const ffmpeg_reason&) = delete;
    ffmpeg_reason& operator=(const ffmpeg_reason&) = delete;
    std::string text(int status) const;

private:
    std::string last;
    std::string* outer; // an enclosing capture's text
};

} // namespace vell
