#pragma once

#include <ostream>
#include <string>
#include <vector>

// What brindel's arguments ask for.
struct player_options {
    std::string uri;     // the controlling application
    std::string proxy;   // a remote video server, else the in-process one
    int port = 5250;     // the remote server's
    std::string profile; // the in-process server's
    std::string sandbox;
    bool sandbox_degraded = false;
    // -r FILE and -e LINE in the order given: the option, then its value.
    std::vector<std::string> actions;
};

enum class player_start { run, answered };

// What the controlling application has always been told for a start that
// failed (-1 as a process status).
constexpr int failed_start_status = 255;

// Reads the arguments (without the program's name). --help and --version,
// alone, are answered on `out` (status 0). A refused argument is said on
// `err` on a line of its own, then the usage text; no -uri is said as it
// always was (status failed_start_status for either).
player_start parse_player_options(const std::vector<std::string>& args, player_options& options, std::ostream& out,
                                  std::ostream& err, int& status);
