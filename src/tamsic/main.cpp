/*
 * Turns the command line into settings, runs the analysis over the input files and maps the
 * outcome to an exit status. --version and --help are answered before parsing, and only when they
 * are the sole argument. The analyser feeds the writer slice by slice, and the writer then ends
 * the output from the returned result.
 */
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "command_line.h"
#include "moment_analyser.h"
#include "result_writer.h"

int main(int argc, char** argv) {
    // A closed pipe is a write that fails and is reported, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "tamsic " << VELL_VERSION << '\n';
        return tamsic::exit_success;
    }
    if (args.size() == 1 && args[0] == "--help") {
        std::cout << "Usage: tamsic [--any-depth] [SLICE_SECONDS [TOP_PERCENT [FILE.wav ...]]]\n"
                     "       tamsic --help | --version\n"
                     "Prints the level of every SLICE_SECONDS-second slice (default 5) of 16-bit "
                     "WAV files,\n"
                     "the extremes, and the loudest TOP_PERCENT (default 30) of the slices.\n"
                     "Without files it reads $HOME/OstrafelV4/cache/AndroidPixel/clip_audio.wav.\n"
                     "--any-depth also reads 8-, 24- and 32-bit PCM and 32- and 64-bit float WAV files,\n"
                     "with levels in the same 16-bit units.\n";
        return tamsic::exit_success;
    }
    // An unset variable gives nullopt and an empty one an empty string, so the two stay distinct
    // for the parser.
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
    // The analyser keeps references to the settings and the writer, so both must outlive it.
    tamsic::MomentAnalyser analyser(*parsed.settings, writer, std::cerr);
    int status = writer.finish(analyser.run());
    // Lost results (a full disk, a closed pipe) are a failure, not success.
    std::cout.flush();
    // Buffered text may fail only when it is written out, so the stream state is tested after the
    // flush.
    if (!std::cout) {
        std::cerr << "tamsic: cannot write standard output\n";
        return tamsic::exit_failure;
    }
    return status;
}
