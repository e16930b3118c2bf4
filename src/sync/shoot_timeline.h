#pragma once

#include <string>
#include <vector>

#include "sync_report.h"
#include "timeline.h"
#include "timeline_layout.h"

namespace vellsync {

// The shoot as editors lay it out: for each device, in the order of the
// report, a video track with its clips' pictures (if it has any) and an
// audio track with their sound, every clip at its place on the shoot's
// timeline in frames of `rate`, its picture and sound grouped. Clips not
// placed, and files whose names XML cannot carry (listed in `left_out`),
// are not on it.
editors::TimelineLayout lay_out_shoot(const std::vector<ReportedClip>& clips,
                                      const std::vector<std::size_t>& read_index, const Solution& solution,
                                      const editors::FrameRate& rate, std::vector<std::string>& left_out);

// The placements as editors get them: each group of clips that nothing
// ties to the shoot (2, 3, ...) after the shoot and the groups before it,
// with `gap_seconds` of nothing before it, never over the shoot's times.
constexpr double gap_seconds = 10.0;
Solution groups_after_the_shoot(const std::vector<SolverClip>& clips, const Solution& solution);

// The same placements as varnow's timeline for the edit decision lists:
// the earliest placed clip as the base, every other placed clip at its
// start; each file's own timecode where it has one.
editors::Timeline shoot_edl_timeline(const std::vector<ReportedClip>& clips, const std::vector<std::size_t>& read_index,
                                     const Solution& solution, const editors::TimelineProfile& profile);

}  // namespace vellsync
