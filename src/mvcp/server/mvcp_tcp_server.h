#pragma once

#include "server/melted_server.h"

#include <atomic>
#include <csignal>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class line_channel;

struct mvcp_tcp_limits {
    // Sessions at once; a client beyond them is told "500 Server Error" and
    // disconnected.
    int max_clients = 64;
    // A command line must be complete within this long of its first byte,
    // else the session ends (STATUS streams send no lines).
    int line_timeout_ms = 30000;
};

// Serves the in-process server over TCP, one thread per client.
class mvcp_tcp_server {
public:
    using limits = mvcp_tcp_limits;

    explicit mvcp_tcp_server(melted_server& server, limits l = limits()) : server(server), limit(l) {}
    ~mvcp_tcp_server();

    // Binds and listens on a host name or an IPv4 or IPv6 address; false
    // with a reason when it cannot.
    bool listen(const std::string& host, int port, std::string& error);
    int bound_port() const { return port; }
    // The address bound, as host:port ([host]:port for IPv6).
    std::string bound_address() const { return address; }
    bool bound_to_loopback() const { return loopback; }
    // Serves until SHUTDOWN or until `stop` becomes non-zero; then ends every client.
    void run(const volatile std::sig_atomic_t& stop);

private:
    struct session {
        int fd;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void serve(session& s);
    void stream_status(line_channel& channel);
    void reap(bool all);
    bool stopping() const;

    void accept_client();

    melted_server& server;
    limits limit;
    int listen_fd = -1;
    int port = 0;
    std::string address;
    bool loopback = true;
    std::atomic<bool> ending{false};
    std::list<std::unique_ptr<session>> sessions;
};
