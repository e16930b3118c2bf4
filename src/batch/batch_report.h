#pragma once

#include "batch_plan.h"
#include "item_runner.h"

#include <string>
#include <vector>

namespace batch {

// Gathers every item's result into DIR/report.json (written whole) and,
// for alignment and shoots, each base's or shoot's timeline into
// DIR/timelines/N-NAME.mlt. The
// report has no path of the work folder in it: the same manifest gives
// the same bytes wherever and however it ran. False with `why` when it
// cannot be written; `statuses` is what each item said, `tracks` what
// became of their tracks (also in the report, as "tracks", for alignment).
// What became of the tracks of the items done (alignment): each placed
// track's verdict, and the tracks varnow could not read or place.
struct track_counts {
    std::size_t yes = 0, ambiguous = 0, no = 0, not_placed = 0;
    // Shoots (also in the report, as "clips"): the clips placed, and not.
    std::size_t clips_placed = 0, clips_not_placed = 0;
    // Each clip not placed: its shoot, its file and why (vell-sync's reason).
    struct left_out_clip {
        std::string shoot, file, reason;
    };
    std::vector<left_out_clip> clips_left_out;
    std::size_t all() const { return yes + ambiguous + no + not_placed; }
};

bool write_batch_report(const batch_plan& plan, std::vector<item_status>& statuses, track_counts& tracks,
                        std::string& why);

} // namespace batch
