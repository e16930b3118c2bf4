#include "tamsic_run.h"

#include "sibling_program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace plot {

namespace {

// What tamsic said of a failure: the last line it wrote to standard error,
// else the error it printed in place of its levels.
std::string tamsic_message(std::FILE* messages, const std::string& output) {
    std::string text;
    if (messages) {
        std::rewind(messages);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, messages)) > 0;) text.append(buffer, n);
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty()) return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    const std::size_t error = output.find("Error: ");
    if (error == std::string::npos) return "";
    std::string line = output.substr(error, output.find('\n', error) - error);
    return line;
}

}  // namespace

bool run_tamsic(const std::string& seconds, const std::string& percent,
                const std::vector<std::string>& files, std::string& output, std::string& why) {
    const std::string program = vell::sibling_program("tamsic", "tamsic");
    // Recorders' 24-bit and float files too, in the same units.
    std::vector<std::string> args{program, "--any-depth", seconds, percent};
    args.insert(args.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        why = std::string("cannot run tamsic: ") + std::strerror(errno);
        return false;
    }
    // tamsic's own message, for a failure: kept aside rather than piped, so
    // that a full pipe can never hold it up.
    std::FILE* messages = std::tmpfile();
    const pid_t child = ::fork();
    if (child < 0) {
        why = std::string("cannot run tamsic: ") + std::strerror(errno);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return false;
    }
    if (child == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        if (messages)
            ::dup2(::fileno(messages), STDERR_FILENO);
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
    const std::string said = tamsic_message(messages, output);
    if (messages)
        std::fclose(messages);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    why = WIFEXITED(status) && WEXITSTATUS(status) == 127
              ? "cannot run tamsic (" + program + ")"
              : "tamsic failed (status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
                    ")" + (said.empty() ? "" : ": " + said);
    return false;
}

}  // namespace plot
