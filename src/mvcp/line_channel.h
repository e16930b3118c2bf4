#pragma once

#include "mvcp_response.h"

#include <cstddef>
#include <string>

// Longest command or response line accepted on a connection, line end
// excluded. Longer lines are discarded up to their line end.
constexpr std::size_t max_line_length = 64 * 1024;

// Line-based I/O on a connected socket. Lines end in LF, optionally after CR.
class line_channel {
public:
    enum class result { line, too_long, closed };

    explicit line_channel(int fd) : fd(fd) {}
    int descriptor() const { return fd; }
    result read_line(std::string& line);
    bool write_all(const std::string& text);
    // A response as it travels: status line, body, and for 201 an empty line.
    bool write_response(mvcp_response response);
    // Reads one response; NULL when the connection ends first.
    mvcp_response read_response();

private:
    int fd;
    std::string pending;
};
