#pragma once

#include <string>
#include <vector>

namespace varnow {

// The placements of a run, for an editing application.
struct TimelineClip {
    std::string file;     // as it should be opened (absolute where possible)
    double start = 0;     // seconds into the base
    double length = 0;    // seconds
    bool video = false;   // the file holds pictures as well as sound
};

struct Timeline {
    TimelineClip base;                // start 0
    std::vector<TimelineClip> clips;  // in the order of the run
};

// An MLT XML document: the base on the first track, each clip on a track of
// its own at its place, in frames at `fps`. A clip that starts before the
// base is cut to the part that lies after its start. A file whose name XML
// cannot carry (not UTF-8, or holding a control character) is left out,
// its name in `left_out`, so that the document is always well-formed.
std::string mlt_timeline(const Timeline& timeline, int fps, std::vector<std::string>& left_out);

// A CMX 3600 edit decision list of the same placements at `fps`
// (non-drop-frame): one event per file, the base first, each named by the
// file on its track.
std::string cmx_edl(const Timeline& timeline, int fps, const std::string& title);

// A file name as an absolute path (unchanged when it cannot be resolved).
std::string absolute_path(const std::string& name);

}  // namespace varnow
