/*
 * Offers a file to libsndfile first and to FFmpeg only once libsndfile has refused it, so a file
 * both could read goes to libsndfile.
 */
#include "audio_source.h"

#include "ffmpeg_source.h"
#include "sndfile_source.h"

namespace media {

std::unique_ptr<AudioSource> open_audio_source(const std::string& path, MediaRead& status, std::string& why) {
    std::string not_sound;
    if (std::unique_ptr<AudioSource> sound = SndfileSource::open(path, not_sound)) {
        status = MediaRead::read;
        return sound;
    }
    // Kept apart from not_sound, since `status` decides only afterwards which of the two reasons
    // the caller gets.
    std::string not_container;
    std::unique_ptr<AudioSource> container = FfmpegSource::open(path, status, not_container);
    // Neither knows it: libsndfile's reason names what it expected.
    if (!container) why = status == MediaRead::not_media ? not_sound : not_container;
    return container;
}

std::unique_ptr<AudioSource> open_sound_file_source(const std::string& path, std::string& why) {
    return SndfileSource::open(path, why);
}

}  // namespace media
