#pragma once

#include "audio_source.h"

namespace media {

// Linear timecode that a file recorded on one of its channels: devices
// jam-synced with a timecode generator often give it a channel of its own.
struct LtcFound {
    int channel = -1;     // the channel that carries it; -1 for none
    double seconds = -1;  // the timecode's time at the file's first frame, in seconds since midnight
    double fps = 0;       // the timecode's frame rate (29.97 for NTSC's, drop-frame or not)
};

// Reads the first `seconds` of each channel of a source of two channels or
// more for LTC: a channel counts when at least 8 frames decode there, each
// the one after the one before.
LtcFound find_ltc(AudioSource& source, double seconds = 10);

}  // namespace media
