#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "message_writer.h"
#include "options.h"
#include "run_reading.h"
#include "run_report.h"
#include "terminal_report.h"

namespace varnow {

// Writes the base's stretch where track `index` lies to its output (at the
// track's pace where its drift is known and --correct-drift asks for it).
// `corrected` is then the output's absolute name, else empty. False after
// saying why: the run ends.
bool write_track_output(const Options& options, std::size_t index, BaseRead& base, const TrackReport& placed,
                        const std::string& step, MessageWriter& messages, TerminalReport& report, std::ostream& err,
                        RunReport& run_report, std::string& corrected);

}  // namespace varnow
