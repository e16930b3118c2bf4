// mvcp-server [-port N] [-host ADDR] [-profile NAME] [-max-clients N]
// [-line-timeout SECONDS] [-max-units N] [-sandbox FOLDER [-sandbox-degraded]]:
// serves the in-process video server over TCP.
#include "server/melted_server.h"
#include "guards/kernel_sandbox.h"
#include "server/mlt_setup.h"
#include "server/mvcp_tcp_server.h"
#include "guards/sandbox.h"
#include "server/server_options.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {
// Written by the signal handler and handed to tcp.run; volatile sig_atomic_t is a type the
// language lets a handler assign.
volatile std::sig_atomic_t stop_requested = 0;

void on_signal(int)
{
    stop_requested = 1;
}

} // namespace

int main(int argc, char** argv)
{
    server_options options;
    int status = 0;
    if (parse_server_options(std::vector<std::string>(argv + 1, argv + argc), options, std::cout, std::cerr, status)
        != server_start::run)
        return status;
    const std::string& host = options.host;
    const int port = options.port;
    std::string sandbox;
    // Applied in list order before the server is created, because a profile choice counts only for
    // a server started later. The first option that fails ends the process with 1.
    for (const auto& [option, value] : options.setup) {
        std::string error;
        if (option == "-sandbox" ? !melted_set_sandbox(value, error) : !melted_set_profile(value, error)) {
            std::fprintf(stderr, "mvcp-server: %s\n", error.c_str());
            return 1;
        }
        if (option == "-sandbox")
            sandbox = sandbox_folder();
    }
    // The empty braces zero sa_flags, so SA_RESTART is off: a blocking call cut short by SIGINT or
    // SIGTERM can return EINTR instead of resuming.
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Otherwise writing to a connection the client has closed would kill the process; now the
    // write fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    melted_server& server = melted_server::instance();
    server.set_max_units(options.max_units);
    {
        // The enclosing block destroys tcp before delete_all_units runs below.
        mvcp_tcp_server tcp(server, options.limits);
        std::string error;
        if (!tcp.listen(host, port, error)) {
            std::fprintf(stderr, "mvcp-server: cannot listen on %s:%d: %s\n", host.c_str(), port, error.c_str());
            status = 1;
        } else if (!sandbox.empty() && !start_kernel_sandbox("mvcp-server", sandbox, options.sandbox_degraded, {})) {
            // Set up, listening and then confined: from here on no thread
            // reads outside the folder, writes, connects or binds.
            status = 1;
        } else {
            std::printf("mvcp-server listening on %s\n", tcp.bound_address().c_str());
            // Into a pipe or file stdout is fully buffered, so a parent process waiting for this
            // line would not see it while the server runs.
            std::fflush(stdout);
            if (!tcp.bound_to_loopback())
                std::fprintf(stderr,
                             "mvcp-server: warning: %s can be reached from other machines, and MVCP has no "
                             "authentication: anyone who can connect controls the server\n",
                             tcp.bound_address().c_str());
            tcp.run(stop_requested);
        }
    }
    // Also reached when listening or confinement failed, with status 1.
    server.delete_all_units();
    return status;
}
