#pragma once

#include <cstddef>
#include <vector>

namespace testsupport {

// `frames` samples of linear timecode at `rate`, 25 frames a second, as a
// generator writes it: its first frame labelled `start_seconds` after
// midnight (a whole number of frames), at -12 dBFS.
std::vector<float> ltc_signal(int rate, double start_seconds, std::size_t frames);

} // namespace testsupport
