#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace batch {

// Starts args[0] (looked up on PATH when `search_path`) with `actions`
// applied to its files; 0, or the error number when it cannot start.
int spawn_program(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions, bool search_path,
                  pid_t& pid);

// Waits for it to end: its exit status, or 128 + the signal that ended it.
int wait_for_program(pid_t pid);

} // namespace batch
