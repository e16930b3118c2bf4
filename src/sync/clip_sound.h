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
    // Linear timecode on one of its channels, which is then not part of
    // the sound matched: its time at the clip's first frame, seconds since
    // midnight (< 0 for none).
    double ltc_seconds = -1;
    int ltc_channel = -1;
};

// Reads a sound file (libsndfile) or a container (FFmpeg) once, a block at
// a time, bringing it to `rate` as it goes: only the result is held, and
// only while it takes at most `memory` bytes. A channel that carries LTC
// is read for its timecode and left out of the sound. False with `why`.
bool read_clip_sound(const std::string& path, double rate, uint64_t memory, ClipSound& sound, std::string& why);

}  // namespace vellsync
