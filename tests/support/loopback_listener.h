#pragma once

#include <cstdint>

namespace testsupport {

// A TCP socket listening on 127.0.0.1 that never says a word: a peer that
// accepts and stays silent, or a place a program must not connect to.
class loopback_listener {
public:
    // Port 0 picks a free one; another that is taken leaves listening() false.
    explicit loopback_listener(std::uint16_t port = 0);
    ~loopback_listener();
    loopback_listener(const loopback_listener&) = delete;
    loopback_listener& operator=(const loopback_listener&) = delete;

    bool listening() const { return port_ != 0; }
    int port() const { return port_; }
    // Whether a connection is waiting to be accepted (takes it; never waits).
    bool connection_waiting();

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace testsupport
