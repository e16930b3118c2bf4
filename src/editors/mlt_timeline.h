#pragma once

#include <string>
#include <vector>

#include "timeline.h"
#include "timeline_layout.h"

namespace editors {

// An MLT XML document that Shotcut opens as a project and MLT's players
// play: the base on an audio track; each clip's picture on a video track,
// its sound on an audio track, and the recorder's sound beside it (the
// base's stretch or the drift-corrected output) on a muted one, all at its
// place in frames of the profile. A clip that starts before the base is cut
// to the part that lies after its start. A file whose name XML cannot carry
// (not UTF-8, or holding a control character) is left out, its name in
// `left_out`, so that the document is always well-formed.
std::string mlt_timeline(const Timeline& timeline, std::vector<std::string>& left_out);

// The MLT document of any layout, in frames of `profile`.
std::string mlt_document(const TimelineLayout& layout, const TimelineProfile& profile);

}  // namespace editors
