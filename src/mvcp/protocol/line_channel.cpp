/*
 * Turns a socket's byte stream into lines and back, and frames whole responses on top of them.
 * Bytes received beyond the end of a line stay in the pending buffer for the next read, so one
 * channel must do all the reading on its socket. The status code alone tells both the writer and
 * the reader how a body ends.
 */
#include "protocol/line_channel.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

line_channel::result line_channel::read_line(std::string& line, int line_limit_ms)
{
    using clock = std::chrono::steady_clock;
    bool discarding = false;
    // Marks how much of the buffer has been searched, so each round looks for a line end only in
    // newly received bytes.
    std::size_t scanned = 0;
    // Bytes left from an earlier read already belong to this line, so its time limit starts with
    // this call.
    bool started = !pending.empty();
    clock::time_point deadline = clock::now() + std::chrono::milliseconds(line_limit_ms);
    for (;;) {
        auto end = pending.find('\n', scanned);
        if (end != std::string::npos) {
            // One character beyond the limit is let through because it may be the CR. The size is
            // tested again once that is removed, so 65537 characters without a CR are still too
            // long.
            if (discarding || end > max_line_length + 1) {
                pending.erase(0, end + 1);
                return result::too_long;
            }
            line.assign(pending, 0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() > max_line_length)
                return result::too_long;
            return result::line;
        }
        if (pending.size() > max_line_length + 1) {
            // Dropping the bytes keeps memory bounded on an endless line; the flag remembers that
            // the line end, once found, closes a line that is too long.
            discarding = true;
            pending.clear();
        }
        scanned = pending.size();
        if (line_limit_ms > 0 && started) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            // An expired deadline counts as not ready without polling. After an interrupted poll
            // the loop computes the remaining time afresh, so signals do not extend the limit.
            int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0)
                return result::timed_out;
        }
        char buffer[4096];
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // An unfinished last line is not delivered when the connection ends.
        if (got <= 0)
            return result::closed;
        if (!started)
            deadline = clock::now() + std::chrono::milliseconds(line_limit_ms);
        started = true;
        pending.append(buffer, static_cast<std::size_t>(got));
    }
}

bool line_channel::write_all(const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        // The socket may take only part of the text, hence the loop. The flag turns a closed
        // connection into an error return instead of a SIGPIPE.
        ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool line_channel::write_response(const mvcp_response& response)
{
    std::string text;
    for (const auto& line : response.lines())
        text += line + "\r\n";
    if (body_for_status(response.code()) == response_body::until_empty_line)
        text += "\r\n";
    return write_all(text);
}

std::optional<mvcp_response> line_channel::read_response()
{
    std::string line;
    if (read_line(line) != result::line)
        return std::nullopt;
    mvcp_response response(line);
    auto body = body_for_status(response.code());
    // A line that is too long within the body also gives up the whole response, not just a lost
    // connection.
    while (body != response_body::none) {
        if (read_line(line) != result::line)
            return std::nullopt;
        if (body == response_body::until_empty_line && line.empty())
            break;
        response.add(line);
        if (body == response_body::one_line)
            break;
    }
    return response;
}
