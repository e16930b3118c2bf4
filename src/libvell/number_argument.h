#pragma once

#include <string>

namespace vell {

// A number given on a command line, read whole: the text holds the number
// and nothing else (no spaces, no sign but a leading '-', no hexadecimal),
// within [lowest, highest]. False for anything else, `value` then untouched.
bool whole_argument(const std::string& text, long long lowest, long long highest, long long& value);

// The same for a decimal number ("1000", "1e3", "0.5"), finite.
bool real_argument(const std::string& text, double lowest, double highest, double& value);

} // namespace vell
