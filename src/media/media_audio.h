#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sound_files.h"

namespace media {

// The first audio stream of a container that libsndfile cannot read (a
// camera's MP4 or MOV, an MKV, ...), read with FFmpeg's libraries as float
// frames at the stream's own rate and channel count.
struct MediaAudioInfo {
    int rate = 0;
    int channels = 0;
    int64_t frames = 0;  // once the stream has been decoded whole
    bool video = false;  // the container also holds a picture stream
    // What the container says the stream lasts, when it delivered clearly
    // less (a recording cut short); 0 when it held what it promised.
    double promised_seconds = 0;
};

// Containers read, by FFmpeg's demuxer names (a format_whitelist): what
// cameras, recorders, phones and editors write, each read from the one file
// named. Demuxers that open other resources (hls, concat, dash, image
// sequences, sdp, ...) are left out, so a playlist posing as a camera file
// cannot reach other files.
extern const char readable_containers[];

enum class MediaRead {
    read,
    not_media,  // FFmpeg does not know it as a container either
    failed,     // a container, but no audio stream or one that cannot be decoded
    too_long,   // more than the memory this process has can hold
};

// Decodes the stream, handing `sink` the frames (interleaved, `channels`
// per frame) a block at a time; `sink` returns false to stop early. `info`
// holds the rate and channels before the first block and the frames read
// when done. `why` says what failed.
using MediaSink = std::function<bool(const float* frames, int64_t count)>;
MediaRead decode_media_audio(const std::string& path, MediaAudioInfo& info, const MediaSink& sink,
                             std::string& why);

// The stream's channels averaged per frame, within the memory this process
// has (`why` then says how much it would need).
MediaRead read_media_average(const std::string& path, MediaAudioInfo& info, std::vector<float>& samples,
                             std::string& why);

// The format of an output copied from a media base: WAV, 24-bit.
SF_INFO media_output_format(const MediaAudioInfo& info);

// Writes `length` frames to `out` as copy_partial_sndfile does (silence
// before and after the stream), decoding the stream again; false with `why`.
bool copy_partial_media(const std::string& path, SoundFile& out, int64_t start, uint64_t length, std::string& why);

}  // namespace media
