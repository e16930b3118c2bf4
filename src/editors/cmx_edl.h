#pragma once

#include <string>
#include <vector>

#include "timeline.h"

namespace editors {

// CMX 3600 edit decision lists of the same placements: the recorder's
// sound, then each clip's picture and sound as events of their own, spread
// over as few lists as keep any two events on one channel from overlapping
// (the first list holds the base and as many clips' pictures as fit).
// Reels are named by the 8-character rule, source timecode starts at the
// file's own where it has one.
std::vector<std::string> cmx_edls(const Timeline& timeline, const std::string& title);

// The name of the n-th list (from 0) for `path`: path itself, then
// "NAME.2.edl", "NAME.3.edl", ...
std::string edl_list_name(const std::string& path, std::size_t n);

// The 8-character reel name of a file: its name without the extension,
// letters and digits only (others as _), upper case.
std::string reel_name(const std::string& file);

}  // namespace editors
