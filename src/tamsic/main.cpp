#include <cstdlib>
#include <iostream>

#include "command_line.h"
#include "moment_analyser.h"
#include "result_writer.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    auto env = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    };
    tamsic::ParseResult parsed = tamsic::parse_command_line(args, env);
    if (!parsed.settings) {
        std::cerr << "tamsic: " << parsed.error << '\n';
        return tamsic::exit_failure;
    }
    tamsic::ResultWriter writer(std::cout);
    tamsic::MomentAnalyser analyser(*parsed.settings, writer, std::cerr);
    int status = writer.finish(analyser.run());
    // Lost results (a full disk, a closed pipe) are a failure, not success.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "tamsic: cannot write standard output\n";
        return tamsic::exit_failure;
    }
    return status;
}
