#pragma once

#include "melted_server.h"

#include <atomic>
#include <csignal>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class line_channel;

// Serves the in-process server over TCP, one thread per client.
class mvcp_tcp_server {
public:
    explicit mvcp_tcp_server(melted_server& server) : server(server) {}
    ~mvcp_tcp_server();

    // Binds and listens; false with a reason when it cannot.
    bool listen(const std::string& host, int port, std::string& error);
    int bound_port() const { return port; }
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

    melted_server& server;
    int listen_fd = -1;
    int port = 0;
    std::atomic<bool> ending{false};
    std::list<std::unique_ptr<session>> sessions;
};
