#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int status = -1; // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// Runs argv[0] with the given arguments, capturing both output streams.
// `env` entries are set (or, with an empty optional-like value "\x01unset",
// removed) in the child only.
ProcessResult run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

// The same with standard output a pipe that nobody reads (a closed `| head`):
// `out` stays empty.
ProcessResult run_process_into_closed_pipe(const std::vector<std::string>& argv);

inline const char* unset_marker = "\x01unset";

} // namespace testsupport
