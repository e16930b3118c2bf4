/*
 * Starts programs with posix_spawn, handing on this process's environment, and reduces the way
 * they ended to one number.
 */
#include "spawned_program.h"

#include <cerrno>

#include <sys/wait.h>

extern char** environ;

namespace batch {

int spawn_program(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions, bool search_path,
                  pid_t& pid)
{
    std::vector<char*> argv;
    // The pointers borrow from args, which outlives the call; posix_spawn does not change the
    // strings.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return search_path ? posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ)
                       : posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ);
}

int wait_for_program(pid_t pid)
{
    int status = 0;
    // A signal handled during the wait interrupts it, so it is retried.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Ended by SIGTERM (15) gives 143.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

} // namespace batch
