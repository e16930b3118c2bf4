#pragma once

#include <ostream>

#include "options.h"
#include "run_report.h"
#include "timeline.h"

namespace varnow {

// After the tracks: the editors' files (the timeline, the Kdenlive project,
// the EDLs) when the run went well, then the report in any case. Returns
// the run's exit status from `status`, the run's own so far.
int write_run_files(const Options& options, editors::Timeline& timeline, const RunReport& run_report, int status,
                    std::ostream& err);

}  // namespace varnow
