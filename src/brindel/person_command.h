#pragma once

#include <string>
#include <vector>

class console_view;

// What a person types at the console, in words a person uses, turned into
// the input line a script would give for it ("play" is "exec play u0"),
// or answered at once (help, status, raw on|off).
struct person_command {
    std::string line;                // the script's input line to act on; empty for none
    std::vector<std::string> output; // lines to show now
    bool quit = false;               // the person is done with the console
    bool keys_mode = false;          // every key acts at once from now on (J/K/L, steps, in/out)
};

person_command person_command_for(const std::string& input, console_view& view);

// The console's help for people, one line each.
std::vector<std::string> person_help();
