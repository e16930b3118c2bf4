#pragma once

#include <sndfile.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sound_files.h"

namespace media {

// What a file's sound is, as far as it is known. A sound file's header
// tells all of it when it is opened; a container's length is known once its
// stream has been decoded whole.
struct AudioFacts {
    int rate = 0;
    int channels = 0;
    int64_t frames = 0;
    bool length_known = false;  // `frames` is the file's whole length
    bool video = false;         // a picture stream beside the sound
    bool seekable = false;      // frames can be read from anywhere without decoding those before
    // Seconds of sound the file promises, when it holds clearly less (a
    // recording cut short); 0 when it held what it promised. `promiser`
    // names what made the promise ("header", "container").
    double promised_seconds = 0;
    const char* promiser = "";
    // A WAV past 4 GiB whose 32-bit sizes wrapped: the frames its header
    // gives (it is read to its real end), else -1.
    int64_t wrapped_from = -1;
};

enum class MediaRead {
    read,
    not_media,  // neither libsndfile nor FFmpeg knows it as a sound file or container
    failed,     // a container, but no audio stream or one that cannot be decoded
    too_long,   // more than the memory this process has can hold
};

// Frames handed on a block at a time: interleaved (`channels` per frame) or
// averaged (one value per frame); the sink returns false to stop early.
using FrameSink = std::function<bool(const float* frames, int64_t count)>;

// One file's sound, whichever library reads it: libsndfile for sound files,
// FFmpeg for containers (chosen once, by open_audio_source).
class AudioSource {
public:
    virtual ~AudioSource() = default;

    const std::string& path() const { return path_; }
    const AudioFacts& facts() const { return facts_; }

    // The format an output copied from it is written in: a sound file's own,
    // a container's sound as 24-bit WAV.
    virtual SF_INFO output_format() const = 0;

    // All of it, its channels averaged per frame, within the memory this
    // process has (`why` then says how much it would need).
    virtual MediaRead read_average(std::vector<float>& samples, std::string& why) = 0;

    // All of it in order, its channels averaged, a block at a time; false
    // with `why` when reading fails (not when the sink stops).
    virtual bool stream_average(const FrameSink& sink, std::string& why) = 0;

    // Frames [first, end) of it in order, interleaved, a block at a time;
    // `reached` is the frame after the last one the file gave. False with
    // `why` when reading fails.
    virtual bool stream(int64_t first, int64_t end, const FrameSink& sink, int64_t& reached, std::string& why) = 0;

    // Writes `length` frames to `out`: silence before the sound, its frames
    // from max(start, 0), silence after it ends. False when that fails, with
    // `why`; an empty `why` means the reason has been printed already.
    virtual bool copy_stretch(SoundFile& out, int64_t start, uint64_t length, std::string& why) = 0;

    // The libsndfile handle of a sound file, else null.
    virtual SoundFile* sound_file() { return nullptr; }

protected:
    explicit AudioSource(std::string path) : path_(std::move(path)) {}
    std::string path_;
    AudioFacts facts_;
};

// Opens `path` as a sound file (libsndfile), else as a container (FFmpeg).
// Null when neither can read it: `status` says which (not_media: `why` is
// libsndfile's reason; failed: FFmpeg's).
std::unique_ptr<AudioSource> open_audio_source(const std::string& path, MediaRead& status, std::string& why);

// Opens `path` as a sound file only; null with libsndfile's reason.
std::unique_ptr<AudioSource> open_sound_file_source(const std::string& path, std::string& why);

}  // namespace media
