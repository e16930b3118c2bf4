/*
 * Forks a program with its standard output on a pipe and its standard error in a temporary file.
 * read_line collects the pipe's bytes in `pending` and cuts lines from it. wait polls for the end
 * and keeps the result in exit_status, which signal and the destructor go by, so a child is reaped
 * once and not signalled afterwards.
 */
#include "child_process.h"

#include "exec_child.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

child_process::child_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
{
    char err_template[] = "/tmp/child_err_XXXXXX";
    int err_fd = ::mkstemp(err_template);
    err_path = err_template;
    int out[2];
    if (::pipe(out) != 0)
        std::abort();
    child = ::fork();
    if (child == 0) {
        // Descriptors 0, 1 and 2 have to be set before exec_child, which does not return.
        give_empty_stdin();
        ::dup2(out[1], 1);
        ::dup2(err_fd, 2);
        exec_child(argv, env);
    }
    ::close(out[1]);
    ::close(err_fd);
    out_fd = out[0];
}

child_process::~child_process()
{
    // A zero timeout still asks waitpid once, so a child that has already ended is reaped here and
    // not killed.
    if (wait(std::chrono::milliseconds(0)) < 0) {
        signal(SIGKILL);
        wait();
    }
    ::close(out_fd);
    ::unlink(err_path.c_str());
}

bool child_process::read_line(std::string& line, std::chrono::milliseconds timeout)
{
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // One read may bring several lines or part of one: "a\nb" gives "a" now and leaves "b" in
        // pending for the next call.
        auto end = pending.find('\n');
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{out_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        ssize_t got = ::read(out_fd, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        pending.append(buffer, static_cast<std::size_t>(got));
    }
}

void child_process::signal(int sig)
{
    // Once the child is reaped, its pid may belong to another process, so nothing is sent.
    if (exit_status < 0)
        ::kill(child, sig);
}

int child_process::wait(std::chrono::milliseconds timeout)
{
    auto until = std::chrono::steady_clock::now() + timeout;
    while (exit_status < 0) {
        int status;
        pid_t done = ::waitpid(child, &status, WNOHANG);
        // A child ended by SIGKILL (9) gives 137.
        if (done == child)
            exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        else if (std::chrono::steady_clock::now() >= until)
            return -1;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exit_status;
}

std::string child_process::error_output() const
{
    std::ifstream in(err_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace testsupport
