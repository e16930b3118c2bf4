#pragma once

#include "sound_files.h"

#include <string>

namespace media {

// An output sound file written under a temporary name in the target's folder
// and renamed over the target only once complete, so a failed run never
// leaves a truncated file where a complete one is expected, and never
// destroys a previous good one. A device or a pipe is written in place.
class StagedOutput {
public:
    StagedOutput() = default;
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    // Creates the temporary file; false with errno-style text in `reason`.
    bool create(const std::string& target, const SF_INFO& like, sf_count_t frames, std::string& reason);
    SoundFile& file() { return out_; }
    // Closes the file and renames it over the target.
    bool commit(std::string& reason);

private:
    // Creates the temporary file beside target_.
    bool stage(std::string& reason);

    std::string target_;
    std::string temporary_;
    int cleanup_slot_ = -1;
    SoundFile out_;
};

}  // namespace media
