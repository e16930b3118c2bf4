/*
 * Parses the command line, runs the one mode it selects and turns the outcome into the exit
 * status. Standard output is checked after the run, because buffered text may fail only when it is
 * flushed, and such a failure turns a success into status 1.
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <thread>

#include "alignment_run.h"
#include "interrupt_cleanup.h"
#include "message_writer.h"
#include "noise_test.h"
#include "options.h"

namespace {

int run(const std::vector<std::string>& args) {
    varnow::Options options;
    // hardware_concurrency() may return 0 when the number of threads can't be told.
    if (!varnow::parse_options(args, std::thread::hardware_concurrency(), options, std::cerr)) {
        varnow::usage(std::cerr);
        return 1;
    }
    // These early exits come before validation, so help and version work without the options a
    // real run needs.
    if (options.return_only) return 0;
    if (options.help) {
        varnow::usage(std::cout);
        return 0;
    }
    if (options.version) {
        varnow::print_version(std::cout);
        return 0;
    }
    if (!varnow::validate_options(options, std::cerr)) {
        varnow::usage(std::cerr);
        return 1;
    }

    varnow::MessageWriter messages(std::cout, options.send_messages);
    if (options.test) return varnow::do_test(options, std::cout, std::cerr);
    if (options.can_open_mode) return varnow::file_info(options, messages, std::cerr);
    return varnow::process_audio(options, messages, std::cerr);
}

}  // namespace

// A caller that reads our results must not take a lost standard output
// (a full disk, a closed pipe) for success.
bool standard_output_written() {
    // The C++ stream is flushed first, since it may pass its text on to the C buffer that fflush()
    // then empties.
    std::cout.flush();
    bool ok = !std::cout.fail();
    // Cleared so that an old error isn't given as the reason; if errno stays 0, the text is "write
    // error".
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) ok = false;
    if (!ok) {
        const char* reason = errno ? std::strerror(errno) : "write error";
        std::cerr << "ERROR: Cannot write standard output: " << reason << "\n";
    }
    return ok;
}

int main(int argc, char** argv) {
    media::install_interrupt_cleanup();
    // A closed pipe is a write that fails and is reported, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    int status;
    try {
        status = run(args);
    } catch (const std::bad_alloc&) {
        std::cerr << "ERROR: Out of memory.\n";
        status = 1;
    }
    if (!standard_output_written()) status = 1;
    std::cerr.flush();
    return status;
}
