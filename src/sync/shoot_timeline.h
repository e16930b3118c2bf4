#pragma once

#include <string>
#include <vector>

#include "sync_report.h"
#include "timeline_writer.h"

namespace vellsync {

// An MLT XML document that Shotcut opens as a project and MLT's players
// play: for each device, in the order of the report, a video track with
// its clips' pictures (if it has any) and an audio track with their sound,
// every clip at its place on the shoot's timeline in frames of `profile`.
// Clips not placed, and files whose names XML cannot carry (listed in
// `left_out`), are not on it.
std::string shoot_timeline(const std::vector<ReportedClip>& clips, const std::vector<std::size_t>& read_index,
                           const Solution& solution, const varnow::TimelineProfile& profile,
                           std::vector<std::string>& left_out);

}  // namespace vellsync
