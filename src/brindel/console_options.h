#pragma once

#include <ostream>
#include <string>
#include <vector>

// What brindel-console's arguments ask for: the port to listen on (0 picks
// one), and whether to serve the control page.
struct console_options {
    int port = 0;
    bool web = false;
};

enum class console_start { run, answered };

// Reads the arguments (without the program's name). --help and --version,
// alone, are answered on `out` (status 0); a refusal is said on `err`: the
// refused argument on a line of its own, then the usage line (status 1).
console_start parse_console_options(const std::vector<std::string>& args, console_options& options, std::ostream& out,
                                    std::ostream& err, int& status);
