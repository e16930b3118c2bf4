#pragma once

#include <string>

#include "timeline_layout.h"

namespace editors {

// The layout as an FCPXML 1.9 document (Final Cut Pro 10.4.6 and later,
// DaVinci Resolve): a format per frame rate and picture size and an asset
// per file; an event named `name` with a project whose spine is a gap as
// long as the timeline, every stretch connected to it on a lane of its
// track's own (pictures above, sound below, the muted tracks' disabled),
// and a multicam clip with an angle per unmuted audio track (a device).
// Times are rational seconds on the profile's frame grid.
std::string fcpxml_document(const TimelineLayout& layout, const TimelineProfile& profile, const std::string& name);

// `frames` of `rate` as FCPXML writes a time: "0s", "5s", "1001/30000s",
// "100/2500s".
std::string fcpxml_time(long long frames, const FrameRate& rate);

}  // namespace editors
