#pragma once

#include <ostream>
#include <string>

#include "engine/varnow.h"
#include "message_writer.h"
#include "options.h"
#include "run_reading.h"
#include "run_report.h"
#include "terminal_report.h"

namespace varnow {

// Where a track lies, and what the run then does with it.
struct TrackPlacement {
    TrackReport placed;             // as the report gives it
    bool output_wanted = false;     // an output is written for it
    bool on_the_timeline = false;   // the editors' files take it
};

// Places a track read into the base, with its match and other places when
// asked for, and sends what was found. False (after saying why, the track
// then added to `run_report` as not placed) when it cannot be placed.
bool place_track(const Options& options, varnow_t* engine, const std::string& name, TrackRead&& read,
                 double base_rate, MessageWriter& messages, TerminalReport& report, std::ostream& err,
                 RunReport& run_report, TrackPlacement& placement);

}  // namespace varnow
