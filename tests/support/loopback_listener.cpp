/*
 * Opens a non-blocking TCP socket on loopback and lets a test poll it for connections; the port is
 * stored only after each setup step has succeeded, so a nonzero port doubles as the sign of
 * success.
 */
#include "loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

loopback_listener::loopback_listener(std::uint16_t port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t length = sizeof addr;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 16) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
        port_ = ntohs(addr.sin_port);
}

loopback_listener::~loopback_listener()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool loopback_listener::connection_waiting()
{
    // The socket is non-blocking, so an empty queue gives -1 at once.
    const int accepted = ::accept(fd_, nullptr, nullptr);
    if (accepted < 0)
        return false;
    ::close(accepted);
    return true;
}

} // namespace testsupport
