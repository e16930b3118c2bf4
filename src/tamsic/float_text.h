#pragma once

#include <string>

namespace tamsic {

// Shortest digits that read back as the same float, always in positional
// notation: 1e20f prints as 100000000000000000000, 0.1f as 0.1, 2.0f as 2.
std::string format_float(float value);

}  // namespace tamsic
