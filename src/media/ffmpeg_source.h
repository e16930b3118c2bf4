#pragma once

#include <memory>
#include <string>

#include "audio_source.h"

namespace media {

// Containers read, by FFmpeg's demuxer names (a format_whitelist): what
// cameras, recorders, phones and editors write, each read from the one file
// named. Demuxers that open other resources (hls, concat, dash, image
// sequences, sdp, ...) are left out, so a playlist posing as a camera file
// cannot reach other files.
extern const char readable_containers[];

// The first audio stream of a container that libsndfile cannot read (a
// camera's MP4 or MOV, an MKV, ...), decoded with FFmpeg's libraries as
// float frames at the stream's own rate and channel count. It is decoded
// from its start each time it is read; its length is known once it has
// been decoded whole.
class FfmpegSource final : public AudioSource {
public:
    // Null when the file is no container this reads (`status` not_media) or
    // has no sound that can be decoded (failed), with `why`.
    static std::unique_ptr<FfmpegSource> open(const std::string& path, MediaRead& status, std::string& why);
    ~FfmpegSource() override;

    SF_INFO output_format() const override;
    MediaRead read_average(std::vector<float>& samples, std::string& why) override;
    bool stream_average(const FrameSink& sink, std::string& why) override;
    bool stream(int64_t first, int64_t end, const FrameSink& sink, int64_t& reached, std::string& why) override;
    bool copy_stretch(SoundFile& out, int64_t start, uint64_t length, std::string& why) override;

    // The open contexts of one decode from the start (ffmpeg_source.cpp).
    struct Decoding;

private:
    explicit FfmpegSource(const std::string& path);
    // Decodes the whole stream into `sink` (interleaved frames); `stopped`
    // when the sink stopped it. Once decoded whole, the facts hold its length.
    bool decode(const FrameSink& sink, bool& stopped, std::string& why);

    std::unique_ptr<Decoding> decoding_;  // ready to decode from the start, or null once used
};

}  // namespace media
