#pragma once

#include "batch_plan.h"
#include "item_runner.h"

#include <string>
#include <vector>

namespace batch {

// Gathers every item's result into DIR/report.json (written whole) and,
// for alignment, each base's timeline into DIR/timelines/N-NAME.mlt. The
// report has no path of the work folder in it: the same manifest gives
// the same bytes wherever and however it ran. False with `why` when it
// cannot be written; `statuses` is what each item said.
bool write_batch_report(const batch_plan& plan, std::vector<item_status>& statuses, std::string& why);

} // namespace batch
