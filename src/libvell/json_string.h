#pragma once

#include <string>

namespace vell {

// A JSON string literal of `text`; bytes that are not UTF-8 become U+FFFD,
// so that what names a file is always a valid document.
std::string json_string(const std::string& text);

} // namespace vell
