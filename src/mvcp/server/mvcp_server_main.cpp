// mvcp-server [-port N] [-host ADDR] [-profile NAME] [-max-clients N]
// [-line-timeout SECONDS] [-max-units N] [-sandbox FOLDER [-sandbox-degraded]]:
// serves the in-process video server over TCP.
#include "server/melted_server.h"
#include "guards/kernel_sandbox.h"
#include "server/mlt_setup.h"
#include "server/mvcp_tcp_server.h"
#include "guards/sandbox.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// The handler below sets this and the loop in tcp.run reads it through a reference. A volatile
// sig_atomic_t is a type that a signal handler may write without undefined behaviour.
volatile std::sig_atomic_t stop_requested = 0;

// Does nothing but set the flag: joining threads and freeing units is not allowed in a signal
// handler, so that work waits until tcp.run has returned in main.
void on_signal(int)
{
    stop_requested = 1;
}

const char usage_text[] = "Usage: mvcp-server [-port <port>] [-host <address>] [-profile <name>] [-max-clients <n>] [-max-units <n>]\n"
                          "\t[-line-timeout <seconds>] [-sandbox <folder> [-sandbox-degraded]]\n"
                          "       mvcp-server --help | --version\n";

// The refused argument named on a line of its own, then the usage text.
int usage(const std::string& why)
{
    std::fprintf(stderr, "mvcp-server: %s\n", why.c_str());
    std::fputs(usage_text, stderr);
    return 1;
}
} // namespace

// Options are parsed first, then signals are set up, then the server listens, and the sandbox, if
// asked for, starts last before clients are accepted. Bad options return 1 early; from the
// listening step on, failures set status instead, so that the units are still deleted.
int main(int argc, char** argv)
{
    std::string host = "127.0.0.1";
    int port = 5250;
    mvcp_tcp_server::limits limits;
    // A whole number in [lowest, highest], else the usage text.
    auto number = [](const char* text, long lowest, long highest, int& value) {
        // An empty text would parse as 0 and "80x" as 80, so both ends of the text are checked.
        // strtol clamps a number too big for long to its limits, which the range check then
        // refuses. With bounds 0 and 65535, "70000" gives false and leaves value untouched.
        char* end = nullptr;
        long parsed = std::strtol(text, &end, 10);
        if (*text == '\0' || *end != '\0' || parsed < lowest || parsed > highest)
            return false;
        value = static_cast<int>(parsed);
        return true;
    };
    auto bad_number = [](const char* option, const char* text, long lowest, long highest) {
        return usage(std::string(option) + " needs a whole number from " + std::to_string(lowest) + " to " +
                     std::to_string(highest) + ", \"" + text + "\" given");
    };
    // Options that consume the following argument. Keep this in step with the branches in the
    // loop: a name listed here without a branch would pass as known, and its value would then be
    // read as an option.
    static const char* const with_values[] = {"-port", "-sandbox", "-max-units", "-max-clients", "-line-timeout",
                                              "-host", "-profile"};
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("mvcp-server %s\n", VELL_VERSION);
        return 0;
    }
    std::string sandbox;
    // Passed on to start_kernel_sandbox, so it has no effect unless -sandbox is given too.
    bool sandbox_degraded = false;
    int max_units = melted_server::default_max_units;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-sandbox-degraded") == 0) {
            sandbox_degraded = true;
            continue;
        }
        bool known = false;
        for (const char* option : with_values)
            known = known || std::strcmp(argv[i], option) == 0;
        if (!known)
            return usage(std::string("unknown option \"") + argv[i] + "\"");
        // Checked once here so that the branches below can use argv[++i] without looking at argc.
        // The value is taken whatever it looks like: "-host -port" makes "-port" the host.
        if (i + 1 >= argc)
            return usage(std::string(argv[i]) + " needs a value");
        // Kept before i moves on: after argv[++i], bad_number needs the option's name from here
        // and the refused value from argv[i].
        const char* option = argv[i];
        if (std::strcmp(option, "-port") == 0) {
            // Port 0 is accepted: the system then picks a free port, and the line printed after
            // listening shows which.
            if (!number(argv[++i], 0, 65535, port))
                return bad_number(option, argv[i], 0, 65535);
        } else if (std::strcmp(argv[i], "-sandbox") == 0) {
            std::string error;
            if (!melted_set_sandbox(argv[++i], error)) {
                std::fprintf(stderr, "mvcp-server: %s\n", error.c_str());
                return 1;
            }
            sandbox = sandbox_folder();
        } else if (std::strcmp(argv[i], "-max-units") == 0) {
            if (!number(argv[++i], 1, 1000, max_units))
                return bad_number(option, argv[i], 1, 1000);
        } else if (std::strcmp(argv[i], "-max-clients") == 0) {
            if (!number(argv[++i], 1, 100000, limits.max_clients))
                return bad_number(option, argv[i], 1, 100000);
        } else if (std::strcmp(argv[i], "-line-timeout") == 0) {
            int seconds;
            if (!number(argv[++i], 1, 86400, seconds))
                return bad_number(option, argv[i], 1, 86400);
            // The upper bound of 86400 seconds gives 86,400,000 ms, which fits a 32-bit int.
            limits.line_timeout_ms = seconds * 1000;
        } else if (std::strcmp(argv[i], "-host") == 0) {
            host = argv[++i];
        } else if (std::strcmp(argv[i], "-profile") == 0) {
            std::string error;
            // This starts MLT while the options are still being parsed, so before the kernel
            // sandbox is in place.
            if (!melted_set_profile(argv[++i], error)) {
                std::fprintf(stderr, "mvcp-server: %s\n", error.c_str());
                return 1;
            }
        }
    }
    // Zero-initialised, so there are no flags and the signal mask is empty. A poll interrupted by
    // the signal returns early and the accept loop sees the flag; if another thread takes the
    // signal, the poll's timeout has the same effect a little later.
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Writing to a socket whose client has left would otherwise raise SIGPIPE and end the whole
    // process; ignored, the write fails and just that session ends.
    std::signal(SIGPIPE, SIG_IGN);

    melted_server& server = melted_server::instance();
    server.set_max_units(max_units);
    int status = 0;
    {
        // The inner block ends tcp's life before delete_all_units runs. Its destructor joins the
        // session threads, so none of them can still be executing a command on a unit that is
        // being deleted.
        mvcp_tcp_server tcp(server, limits);
        std::string error;
        if (!tcp.listen(host, port, error)) {
            std::fprintf(stderr, "mvcp-server: cannot listen on %s:%d: %s\n", host.c_str(), port, error.c_str());
            status = 1;
        } else if (!sandbox.empty() && !start_kernel_sandbox("mvcp-server", sandbox, sandbox_degraded, {})) {
            // Set up, listening and then confined: from here on no thread
            // reads outside the folder, writes, connects or binds.
            status = 1;
        } else {
            std::printf("mvcp-server listening on %s\n", tcp.bound_address().c_str());
            // Piped output is normally block-buffered and tcp.run blocks until shutdown, so
            // without the flush a program waiting for this line would not see it.
            std::fflush(stdout);
            if (!tcp.bound_to_loopback())
                std::fprintf(stderr,
                             "mvcp-server: warning: %s can be reached from other machines, and MVCP has no "
                             "authentication: anyone who can connect controls the server\n",
                             tcp.bound_address().c_str());
            tcp.run(stop_requested);
        }
    }
    server.delete_all_units();
    return status;
}
