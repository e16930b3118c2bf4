#pragma once

#include <string>
#include <vector>

namespace plot {

// Runs tamsic (beside this program, in the build tree's tamsic folder, or
// on PATH) with SLICE_SECONDS, TOP_PERCENT and the files, and gives what it
// printed; false with `why` when it cannot be run or fails. Its standard
// error passes through.
bool run_tamsic(const std::string& seconds, const std::string& percent,
                const std::vector<std::string>& files, std::string& output, std::string& why);

}  // namespace plot
