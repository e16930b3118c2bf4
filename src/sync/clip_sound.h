#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellsync {

// A clip's sound, its channels averaged, at the rate the shoot is matched
// at, with what the editors' files need to know of it.
struct ClipSound {
    std::vector<float> samples;
    double rate = 0;
    double seconds = 0;  // of the file's own sound
    bool video = false;
    int channels = 0;
};

// Reads a sound file (libsndfile) or a container (FFmpeg) once, a block at
// a time, bringing it to `rate` as it goes: only the result is held, and
// only while it takes at most `memory` bytes. False with `why`.
bool read_clip_sound(const std::string& path, double rate, uint64_t memory, ClipSound& sound, std::string& why);

}  // namespace vellsync
