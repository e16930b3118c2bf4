#pragma once

#include <string>
#include <vector>

#include "frame_rate.h"
#include "media_facts.h"

namespace editors {

// The placements of a run, for an editing application.
struct TimelineClip {
    std::string file;    // as it should be opened (absolute where possible)
    double start = 0;    // seconds into the base
    double length = 0;   // seconds
    bool video = false;  // the file holds pictures as well as sound
    int channels = 0;    // of its sound; 0 when not known
    // Where the file's own timecode starts (seconds since midnight), < 0
    // for none.
    double timecode_seconds = -1;
    // The recorder's sound beside this clip: the drift-corrected output,
    // from its start; empty for the base's own stretch.
    std::string corrected_sound;
    // What was read of the file for editors (its picture's size and rate,
    // its sound's rate); nothing when it was not read.
    MediaFacts facts;
};

// The picture every track is shown in.
struct TimelineProfile {
    int width = 1920, height = 1080;
    int sar_num = 1, sar_den = 1;
    FrameRate rate;
};

struct Timeline {
    TimelineClip base;                // start 0
    std::vector<TimelineClip> clips;  // in the order of the run
    TimelineProfile profile;
};

// Where a clip lies in frames: from `at` on the timeline, `length` frames
// from `in` of its file. A clip that starts before the base: its part from
// the base's start.
struct Span {
    long long at = 0, in = 0, length = 0;
};
Span span_of(const TimelineClip& clip, const FrameRate& rate);

}  // namespace editors
