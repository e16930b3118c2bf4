/*
 * Forks a child with its output streams on pipes, gathers what it writes until the pipes end, then
 * reduces its wait status to one number. Both public functions go through run() and differ in
 * whether standard output has a reader.
 */
#include "run_process.h"

#include "exec_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

ProcessResult run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                  bool closed_output)
{
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");
    if (closed_output) {
        // Nobody reads: the first write fails (or raises SIGPIPE).
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (closed_output)
            signal(SIGPIPE, SIG_DFL); // as a shell's pipeline leaves it
        give_empty_stdin();
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        exec_child(argv, env);
    }
    // The parent has to drop its own write ends, or the reads below would never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    ProcessResult result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // With closed output the first descriptor is -1, which poll skips, so only standard error is
    // waited for.
    int open_count = closed_output ? 1 : 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0)
            continue;
        // Both pipes are drained in turn, since a child blocked on one full pipe would never
        // finish the other.
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[65536];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(got));
            } else {
                // End of file or a read error retires this pipe; the loop ends once none is left.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // A child killed by SIGPIPE (13) gives 141.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

} // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
{
    return run(argv, env, false);
}

ProcessResult run_process_into_closed_pipe(const std::vector<std::string>& argv)
{
    return run(argv, {}, true);
}

} // namespace testsupport
