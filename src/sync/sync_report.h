#pragma once

#include <string>
#include <vector>

#include "clock_placement.h"
#include "media_facts.h"
#include "offset_solver.h"
#include "shoot_files.h"

namespace vellsync {

// A clip of the shoot as the report and the editors' files give it.
struct ReportedClip {
    ShootFile file;
    double seconds = 0;
    bool video = false;
    int channels = 0;
    std::string unreadable;  // why it could not be read; empty when it was
    // What FFmpeg says of the file beyond its sound (its picture, its own
    // timecode), read once with the sound.
    editors::MediaFacts facts;
};

// The report, one JSON document: every clip with its device, whether it
// was placed, its start on the shoot's timeline, its length, its drift, the
// clips it was matched with and how significant the strongest match was;
// then the matches dropped for contradicting stronger ones. With `outputs`
// (one a clip), each clip also names the sound file written for it, or null.
// Each clip also says what placed it (`placed_by`, and `clock` for a clock)
// or why nothing did (`reason`); `clocks` lists each device's clock and
// whether it agreed with sound.
std::string sync_report(const std::vector<ReportedClip>& clips, const std::vector<std::size_t>& read_index,
                        const Solution& solution, const std::vector<DeviceClock>& clocks = {},
                        const std::vector<std::string>* outputs = nullptr);

}  // namespace vellsync
