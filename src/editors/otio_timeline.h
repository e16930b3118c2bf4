#pragma once

#include <string>

#include "timeline_layout.h"

namespace editors {

// The layout as an OpenTimelineIO timeline (JSON) named `name`: a stack
// with each video track, then each audio track, their stretches as clips
// with a source range in their file's own time (from its timecode) and an
// external reference to it, gaps between them; the muted tracks' clips
// disabled.
std::string otio_document(const TimelineLayout& layout, const TimelineProfile& profile, const std::string& name);

}  // namespace editors
