#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "options.h"
#include "run_log.h"
#include "run_reading.h"

namespace varnow {

// Writes the base's stretch where track `index` lies to its output (at the
// track's pace where its drift is known and --correct-drift asks for it).
// `corrected` is then the output's absolute name, else empty. False after
// saying why: the run ends.
bool write_track_output(const Options& options, std::size_t index, BaseRead& base, const TrackReport& placed,
                        const std::string& step, RunLog& log, std::string& corrected);

}  // namespace varnow
