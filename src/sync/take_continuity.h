#pragma once

#include <string>

namespace vellsync {

// Whether `later` continues `earlier` sample for sample, as a recorder
// writes a take it splits at a size limit: both sound files of one rate and
// channel count whose own time references (a broadcast WAV's) say the
// later starts where the earlier ends, to the sample. Files without them
// are not taken to continue: no test of the sound alone tells a split from
// a take stopped and started again where noise is loud (the matches with
// other devices tie those files, and abutting within 2 ms is made exact).
bool sound_continues(const std::string& earlier, const std::string& later);
// The same with the files' own time references (seconds since midnight,
// < 0 for none) already read.
bool sound_continues(const std::string& earlier, double earlier_seconds, const std::string& later,
                     double later_seconds);

}  // namespace vellsync
