#pragma once

#include "server/melted_server.h"
#include "server/mvcp_tcp_server.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// What mvcp-server's arguments ask for.
struct server_options {
    std::string host = "127.0.0.1";
    int port = 5250;
    mvcp_tcp_limits limits;
    int max_units = melted_server::default_max_units;
    // -profile NAME and -sandbox FOLDER, set up in the order given.
    std::vector<std::pair<std::string, std::string>> setup;
    bool sandbox_degraded = false;
};

enum class server_start { run, answered };

// Reads the arguments (without the program's name). --help and --version,
// alone, are answered on `out` (status 0); a refused argument is said on
// `err` on a line of its own, then the usage text (status 1).
server_start parse_server_options(const std::vector<std::string>& args, server_options& options, std::ostream& out,
                                  std::ostream& err, int& status);
