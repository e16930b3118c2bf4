#pragma once

#include <sys/types.h>

namespace batch {

// The programs this process is running right now. Once installed, SIGINT,
// SIGTERM and SIGHUP end them too before this process ends, so that a
// killed batch leaves nothing running behind it (what they were doing has
// no status yet, and `resume` runs it again).
void forward_end_signals_to_children();
void child_started(pid_t pid);
void child_ended(pid_t pid);

} // namespace batch
