#pragma once

#include <memory>
#include <string>

#include "audio_source.h"
#include "sound_files.h"

namespace media {

// A sound file read with libsndfile: its header tells its length, and any
// stretch of it is read by seeking there.
class SndfileSource final : public AudioSource {
public:
    // Null with libsndfile's reason when it cannot open the file.
    static std::unique_ptr<SndfileSource> open(const std::string& path, std::string& why);

    SF_INFO output_format() const override { return file_.info(); }
    MediaRead read_average(std::vector<float>& samples, std::string& why) override;
    bool stream_average(const FrameSink& sink, std::string& why) override;
    bool stream(int64_t first, int64_t end, const FrameSink& sink, int64_t& reached, std::string& why) override;
    // A failure is printed as it happens ("ERROR: Cannot read the base file."), `why` left empty.
    bool copy_stretch(SoundFile& out, int64_t start, uint64_t length, std::string& why) override;
    SoundFile* sound_file() override { return &file_; }

private:
    explicit SndfileSource(const std::string& path) : AudioSource(path) {}
    SoundFile file_;
};

}  // namespace media
