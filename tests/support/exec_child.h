#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// In a forked child: applies `env` (a value of unset_marker removes the
// variable), closes every descriptor above standard error so the test's
// sockets do not live on in the program, and executes argv[0]. Never returns.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);

// In a forked child: standard input at its end. Whatever the test itself was
// given (a terminal, CI's input) is then never read: ffmpeg takes keys from
// it, and a "q" there ends a clip early with success.
void give_empty_stdin();

} // namespace testsupport
