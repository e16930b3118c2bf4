// mvcp-server [-port N] [-host ADDR] [-profile NAME]: serves the in-process video server over TCP.
#include "melted_server.h"
#include "mlt_setup.h"
#include "mvcp_tcp_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// A signal handler may portably write only this type or a lock-free atomic, and volatile makes the
// serving loop read it anew on each round.
volatile std::sig_atomic_t stop_requested = 0;

void on_signal(int)
{
    stop_requested = 1;
}

int usage()
{
    std::fprintf(stderr, "Usage: mvcp-server [-port <port>] [-host <address>] [-profile <name>]\n");
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    std::string host = "127.0.0.1";
    int port = 5250;
    for (int i = 1; i < argc; ++i) {
        // Each option takes a value, so one standing last is an error. This check also keeps every
        // argv[++i] below within the arguments.
        if (i + 1 >= argc)
            return usage();
        if (std::strcmp(argv[i], "-port") == 0) {
            char* end = nullptr;
            long value = std::strtol(argv[++i], &end, 10);
            // Rejects trailing characters, as in "5250x", and values such as 70000. Port 0 is
            // accepted and lets the system choose, which is why the message below prints
            // bound_port() and not this value.
            if (*end != '\0' || value < 0 || value > 65535)
                return usage();
            port = static_cast<int>(value);
        } else if (std::strcmp(argv[i], "-host") == 0) {
            host = argv[++i];
        } else if (std::strcmp(argv[i], "-profile") == 0) {
            std::string error;
            if (!melted_set_profile(argv[++i], error)) {
                std::fprintf(stderr, "mvcp-server: %s\n", error.c_str());
                return 1;
            }
        } else {
            return usage();
        }
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Without this, writing to a connection the client has closed could end the whole process.
    std::signal(SIGPIPE, SIG_IGN);

    melted_server& server = melted_server::instance();
    int status = 0;
    {
        // The inner block ends the TCP server, and with it joins all client threads, before the
        // units those threads may be using are deleted.
        mvcp_tcp_server tcp(server);
        std::string error;
        if (!tcp.listen(host, port, error)) {
            std::fprintf(stderr, "mvcp-server: cannot listen on %s:%d: %s\n", host.c_str(), port, error.c_str());
            status = 1;
        } else {
            std::printf("mvcp-server listening on %s:%d\n", host.c_str(), tcp.bound_port());
            // Output to a pipe or file is buffered, so without the flush a program waiting for
            // this line would not see it.
            std::fflush(stdout);
            tcp.run(stop_requested);
        }
    }
    server.delete_all_units();
    return status;
}
