#pragma once

#include <string>

namespace vell {

// A JSON string literal of `text`; bytes that are not UTF-8 become U+FFFD,
// so that what names a file is always a valid document.
std::string json_string(const std::string& text);

// Seconds to the microsecond, without trailing zeros ("60.000042", "0").
std::string json_seconds(double value);

// A number to 6 significant digits (printf's %g), null when not finite.
std::string json_number(double value);

} // namespace vell
