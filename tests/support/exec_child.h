#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// In a forked child: applies `env` (a value of unset_marker removes the
// variable), closes every descriptor above standard error so the test's
// sockets do not live on in the program, and executes argv[0]. Never returns.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);

} // namespace testsupport
