#pragma once

#include "protocol/mvcp_response.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// Scripts may run scripts, this many deep.
constexpr std::size_t max_script_nesting = 8;

// Runs the command lines of a script file in order, skipping empty lines and
// lines starting with '#', and stops after the first response outside 2xx.
// The response is "201 OK", then each command line followed by its response
// lines; "404 Failed to locate or open clip" when the file cannot be read;
// "405 Argument value out of range" for a script already running on this
// thread (a script that runs itself) or one nested deeper than
// max_script_nesting. Without `echo_unknown_lines`, a line answered "400
// Unknown command" is not repeated, only its answer: the server's RUN of any
// readable file would otherwise show the file's first line to its client.
// A line that gets no response ends the script after being repeated.
using script_line_runner = std::function<std::optional<mvcp_response>(const std::string&)>;
mvcp_response run_script(const std::string& path, const script_line_runner& execute, bool echo_unknown_lines);
