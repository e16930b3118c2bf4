#pragma once

#include <cstdint>
#include <string>

#include "audio_source.h"
#include "sound_files.h"

namespace media {

// The base stretch under a track whose clock drifts, written at the track's
// pace: output frame k is the base at `first_sample` + k / `ratio`, where
// `ratio` is 1 + the drift (ppm / 10^6), so the output stays with the track
// over its whole length. Resampled with libsamplerate's `converter`;
// silence where the stretch lies outside the base. `length` output frames.
struct DriftCorrection {
    int64_t first_sample = 0;
    double ratio = 1;
    uint64_t length = 0;
    int converter = 2;
};

// From any source: a sound file's stretch is read where it lies, a
// container's decoded again up to it.
bool copy_drift_corrected(AudioSource& base, SoundFile& out, const DriftCorrection& c, std::string& why);

}  // namespace media
