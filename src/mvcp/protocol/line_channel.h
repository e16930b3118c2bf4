#pragma once

#include "protocol/mvcp_response.h"

#include <cstddef>
#include <optional>
#include <string>

// Longest command or response line accepted on a connection, line end
// excluded. Longer lines are discarded up to their line end.
constexpr std::size_t max_line_length = 64 * 1024;

// Line-based I/O on a connected socket. Lines end in LF, optionally after CR.
class line_channel {
public:
    enum class result { line, too_long, closed, timed_out };

    explicit line_channel(int fd) : fd(fd) {}
    int descriptor() const { return fd; }
    // With a limit above 0, a line must be complete within that many
    // milliseconds of its first byte (timed_out otherwise); waiting for a
    // line to start has no limit.
    result read_line(std::string& line, int line_limit_ms = 0);
    bool write_all(const std::string& text);
    // A response as it travels: status line, body, and for 201 an empty line.
    bool write_response(const mvcp_response& response);
    // Reads one response; none when the connection ends first.
    std::optional<mvcp_response> read_response();

private:
    int fd;
    std::string pending;
};
