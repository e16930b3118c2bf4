#include "tamsic_run.h"

#include <cerrno>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace plot {

namespace {

// Where tamsic is: beside this program (an installation), in the build
// tree's tamsic folder, else the name alone for PATH.
std::string tamsic_path(const std::string& self) {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string me = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : self;
    const std::string folder = me.rfind('/') == std::string::npos ? "." : me.substr(0, me.rfind('/'));
    for (const std::string& candidate : {folder + "/tamsic", folder + "/../tamsic/tamsic"})
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    return "tamsic";
}

}  // namespace

bool run_tamsic(const std::string& self, const std::string& seconds, const std::string& percent,
                const std::vector<std::string>& files, std::string& output, std::string& why) {
    const std::string program = tamsic_path(self);
    std::vector<std::string> args{program, seconds, percent};
    args.insert(args.end(), files.begin(), files.end());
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
    for (;;) {
        const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    why = WIFEXITED(status) && WEXITSTATUS(status) == 127
              ? "cannot run tamsic (" + program + ")"
              : "tamsic failed (status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
                    ")";
    return false;
}

}  // namespace plot
