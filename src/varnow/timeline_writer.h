#pragma once

#include <string>
#include <vector>

#include "frame_rate.h"

namespace varnow {

// The placements of a run, for an editing application.
struct TimelineClip {
    std::string file;     // as it should be opened (absolute where possible)
    double start = 0;     // seconds into the base
    double length = 0;    // seconds
    bool video = false;   // the file holds pictures as well as sound
    int channels = 0;     // of its sound; 0 when not known
    // Where the file's own timecode starts (seconds since midnight), < 0
    // for none.
    double timecode_seconds = -1;
    // The recorder's sound beside this clip: the drift-corrected output,
    // from its start; empty for the base's own stretch.
    std::string corrected_sound;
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

// An MLT XML document that Shotcut opens as a project and MLT's players
// play: the base on an audio track; each clip's picture on a video track,
// its sound on an audio track, and the recorder's sound beside it (the
// base's stretch or the drift-corrected output) on a muted one, all at its
// place in frames of the profile. A clip that starts before the base is cut
// to the part that lies after its start. A file whose name XML cannot carry
// (not UTF-8, or holding a control character) is left out, its name in
// `left_out`, so that the document is always well-formed.
std::string mlt_timeline(const Timeline& timeline, std::vector<std::string>& left_out);

// A Kdenlive project (document version 1.04, as Kdenlive 22.12 writes it)
// of the same tracks: every file a clip of the project's bin, each track a
// track of the timeline. Left out as for mlt_timeline.
std::string kdenlive_project(const Timeline& timeline, std::vector<std::string>& left_out);

// CMX 3600 edit decision lists of the same placements: the recorder's
// sound, then each clip's picture and sound as events of their own, spread
// over as few lists as keep any two events on one channel from overlapping
// (the first list holds the base and as many clips' pictures as fit).
// Reels are named by the 8-character rule, source timecode starts at the
// file's own where it has one.
std::vector<std::string> cmx_edls(const Timeline& timeline, const std::string& title);

// The name of the n-th list (from 0) for `path`: path itself, then
// "NAME.2.edl", "NAME.3.edl", ...
std::string edl_list_name(const std::string& path, std::size_t n);

// The 8-character reel name of a file: its name without the extension,
// letters and digits only (others as _), upper case.
std::string reel_name(const std::string& file);

// A file name as an absolute path (unchanged when it cannot be resolved).
std::string absolute_path(const std::string& name);

}  // namespace varnow
