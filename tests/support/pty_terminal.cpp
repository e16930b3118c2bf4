/*
 * Runs a program on a pseudo-terminal and rebuilds its screen from the bytes it writes. Output is
 * read only inside wait_for and wait, which both pass it to take; the screen therefore stands
 * still between those calls. The lines, the cursor column and any half-received escape sequence
 * carry over from one read to the next.
 */
#include "pty_terminal.h"

#include "exec_child.h"

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

pty_terminal::pty_terminal(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           int columns)
{
    struct winsize size {};
    size.ws_row = 40;
    size.ws_col = static_cast<unsigned short>(columns);
    // forkpty puts the terminal on the child's descriptors 0 to 2, which exec_child leaves open.
    child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0)
        std::abort();
    if (child == 0)
        exec_child(argv, env);
}

pty_terminal::~pty_terminal()
{
    // A zero timeout checks once and reaps a child that has already ended. Otherwise the child is
    // killed and reaped, while master is still open because wait reads from it.
    if (wait(std::chrono::milliseconds(0)) < 0) {
        ::kill(child, SIGKILL);
        wait();
    }
    ::close(master);
}

void pty_terminal::type(const std::string& keys)
{
    // A write may take only part of the keys, so the rest is sent in further rounds; an error
    // drops what is left.
    std::size_t done = 0;
    while (done < keys.size()) {
        ssize_t n = ::write(master, keys.data() + done, keys.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// Only what a line-based program sends: CR, LF, ESC [ K and text.
void pty_terminal::take(const char* bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (!escape.empty()) {
            escape += c;
            // A byte from 0x40 to 0x7E ends a sequence, except the '[' that introduces it: in ESC
            // [ 3 1 m the 'm' ends it. Sequences other than ESC [ K are swallowed without effect.
            if (escape.size() > 1 && c >= 0x40 && c <= 0x7E && c != '[') {
                if (escape == "\x1b[K")
                    lines.back().resize(std::min(lines.back().size(), column));
                escape.clear();
            }
            continue;
        }
        if (c == '\x1b') {
            escape = "\x1b";
        } else if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            // A carriage return rewinds without erasing, so "100%", CR, "5" leaves "500%". The
            // column never passes the end of the line, so the other branch appends.
            std::string& line = lines.back();
            if (column < line.size())
                line[column] = c;
            else
                line += c;
            ++column;
        }
    }
}

bool pty_terminal::wait_for(const std::function<bool(const std::vector<std::string>&)>& wanted,
                            std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (wanted(lines))
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{master, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the condition is tested
        // again before the deadline.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        // Linux reports EIO rather than end of file once the program's side is closed, so both
        // count as the end.
        if (got <= 0)
            return wanted(lines);
        take(buffer, static_cast<std::size_t>(got));
    }
}

bool pty_terminal::wait_for_line(const std::string& line, std::chrono::milliseconds timeout)
{
    return wait_for(
        [&line](const std::vector<std::string>& all) {
            for (const std::string& l : all)
                if (l == line)
                    return true;
            return false;
        },
        timeout);
}

std::string pty_terminal::screen_text() const
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

int pty_terminal::wait(std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    // The status is kept once known, so later calls return it without waiting on a pid that has
    // been reaped.
    while (exit_status < 0) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= until)
            break;
        // Drain the screen so a child writing to it never blocks on us.
        pollfd p{master, POLLIN, 0};
        // Sleeps at most 20 ms before asking again whether the child has ended. Output still
        // unread when it is reaped stays there for a later wait_for.
        if (::poll(&p, 1, 20) > 0) {
            char buffer[4096];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0)
                take(buffer, static_cast<std::size_t>(got));
        }
    }
    return exit_status;
}

} // namespace testsupport
