#pragma once

#include <ostream>
#include <string>

#include "engine/varnow.h"
#include "options.h"
#include "run_log.h"
#include "run_reading.h"

namespace varnow {

// Where a track lies, and what the run then does with it.
struct TrackPlacement {
    TrackReport placed;            // as the report gives it
    bool output_wanted = false;    // an output is written for it
    bool on_the_timeline = false;  // the editors' files take it
};

// Places a track read into the base, with its match and other places when
// asked for, and sends what was found. False (after saying why, the track
// then added to the report as not placed) when it cannot be placed.
bool place_track(const Options& options, varnow_t* engine, const std::string& name, TrackRead&& read, double base_rate,
                 RunLog& log, TrackPlacement& placement);

}  // namespace varnow
