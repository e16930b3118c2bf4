#pragma once

#include <string>

#include "timeline.h"

namespace editors {

// The timeline of editors' files that the run which wrote `report` (its
// --report JSON) laid out: the base, and every placed track that is not a
// `no`, in the report's order. For reports of runs that each placed some of
// one base's tracks, joined into one. False with `why` when the text is not
// such a report.
bool timeline_from_report(const std::string& report, Timeline& timeline, std::string& why);

}  // namespace editors
