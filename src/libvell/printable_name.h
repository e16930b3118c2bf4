#pragma once

#include <string>

namespace vell {

// A file name as a message may show it: as it is, unless it holds control
// bytes or bytes that are not UTF-8, which could move a terminal's cursor
// or forge a line; such a name is shown as a JSON string literal.
std::string printable_name(const std::string& name);

} // namespace vell
