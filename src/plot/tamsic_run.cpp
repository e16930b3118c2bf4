/*
 * Runs a child process with its standard output tied to a pipe, collects everything it prints,
 * then waits for it and turns its exit status into a result or a message.
 */
#include "tamsic_run.h"

#include "sibling_program.h"

#include <cerrno>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace plot {

bool run_tamsic(const std::string& seconds, const std::string& percent,
                const std::vector<std::string>& files, std::string& output, std::string& why) {
    const std::string program = vell::sibling_program("tamsic", "tamsic");
    std::vector<std::string> args{program, seconds, percent};
    args.insert(args.end(), files.begin(), files.end());
    // These pointers lead into the strings of args, which must stay unchanged until the exec. The
    // list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        why = std::string("cannot run tamsic: ") + std::strerror(errno);
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        why = std::string("cannot run tamsic: ") + std::strerror(errno);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return false;
    }
    if (child == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    char buffer[65536];
    // Ends at end of file, which comes only when every write end is closed, hence the parent
    // closing its own copy first. Output is appended, and may be partial when the run fails.
    for (;;) {
        const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    // Waiting comes after reading: a child blocked on a full pipe would never exit.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    // 127 is what the child exits with when the exec fails. Death by a signal is reported as 128
    // plus its number, so signal 9 gives status 137.
    why = WIFEXITED(status) && WEXITSTATUS(status) == 127
              ? "cannot run tamsic (" + program + ")"
              : "tamsic failed (status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
                    ")";
    return false;
}

}  // namespace plot
