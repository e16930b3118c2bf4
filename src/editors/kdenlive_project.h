#pragma once

#include <string>
#include <vector>

#include "timeline.h"
#include "timeline_layout.h"

namespace editors {

// A Kdenlive project (document version 1.04, as Kdenlive 22.12 writes it)
// of the same tracks: every file a clip of the project's bin, each track a
// track of the timeline. Left out as for mlt_timeline.
std::string kdenlive_project(const Timeline& timeline, std::vector<std::string>& left_out);

// The Kdenlive project of any layout.
std::string kdenlive_document(const TimelineLayout& layout, const TimelineProfile& profile);

}  // namespace editors
