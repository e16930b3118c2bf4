#pragma once

#include <string>

namespace vell {

// Where one of our programs is, seen from the running one: beside it (an
// installation), in the build tree's `folder` (../folder/name), else the
// name alone, for PATH.
std::string sibling_program(const std::string& name, const std::string& folder);

} // namespace vell
