#pragma once

#include <vector>

namespace testsupport {

// The same sound as recorded by a device whose clock runs `ppm` parts per
// million fast: that many more samples per million for the same time
// (libsamplerate, fastest sinc). Empty when resampling fails.
std::vector<float> drifted(const std::vector<float>& samples, double ppm);

} // namespace testsupport
