#pragma once

#include <string>

namespace media {

// SIGINT, SIGTERM and SIGHUP remove the staged files registered below, then
// end the process by the same signal (a shell sees status 128 + n). Signals
// the process was started with ignored stay ignored. Call it on the main
// thread, which is the one that creates the staged files.
void install_interrupt_cleanup();

// Files the handler removes until they are released. register returns a slot
// (-1 when none is free or the path is too long: the file is then only
// removed by its owner).
int register_staged_file(const std::string& path);
void release_staged_file(int slot);

}  // namespace media
