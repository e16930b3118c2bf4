/*
 * Serves line-based commands over TCP, with one thread per accepted client and one shared server
 * object that executes the commands. listen must succeed before run, which accepts clients on the
 * calling thread until a stop is asked for. That same thread owns the session list: it adds
 * sessions, joins finished ones and closes their sockets, while a session's thread touches just
 * its own session and marks it done at the end. A client that sends STATUS leaves the command loop
 * and gets a one-way stream of unit states.
 */
#include "server/mvcp_tcp_server.h"

#include "protocol/line_channel.h"
#include "protocol/mvcp_words.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The timeout of the accept loop's poll and of the wait in a STATUS stream, and so roughly how
// long either may take to notice a stop.
constexpr int poll_interval_ms = 100;
constexpr int listen_backlog = 128;
// After a failed accept (no descriptors left, say) the listener stays
// readable; waiting this long keeps the loop from spinning.
constexpr int accept_backoff_ms = 100;

// Numeric form, so no name lookup can delay it. A failure gives "?", which affects the displayed
// address and not the listening socket.
std::string numeric_host(const sockaddr* addr, socklen_t len)
{
    char host[NI_MAXHOST];
    if (::getnameinfo(addr, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return "?";
    return host;
}

bool is_loopback(const sockaddr* addr)
{
    // The address is in network byte order, so ntohl must come before the shift: 0x7F000001 >> 24
    // is 127. The whole 127 block counts, not just one address.
    if (addr->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr) >> 24) == 127;
    if (addr->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr;
        // An IPv4-mapped address keeps its IPv4 part in bytes 12 to 15, so byte 12 is the first
        // octet.
        return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
    }
    return false;
}

} // namespace

mvcp_tcp_server::~mvcp_tcp_server()
{
    // Set before reap so that session loops see stopping() and end while they are being joined.
    // After a completed run the list is already empty and reap has nothing to do.
    ending = true;
    reap(true);
    if (listen_fd >= 0)
        ::close(listen_fd);
}

bool mvcp_tcp_server::listen(const std::string& host, int wanted_port, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (wanted_port < 0 || wanted_port > 65535 ||
        ::getaddrinfo(host.c_str(), std::to_string(wanted_port).c_str(), &hints, &found) != 0 || !found) {
        error = "invalid address " + host + ":" + std::to_string(wanted_port);
        return false;
    }
    // The reason given if no socket can even be created; a failed bind or listen replaces it. It
    // stays set on success, so error means something only when the result is false.
    error = "no address to listen on";
    for (addrinfo* a = found; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, listen_backlog) != 0) {
            // Read before the close, which may change errno.
            error = std::strerror(errno);
            ::close(fd);
            continue;
        }
        // The first address that works is used, so a name that resolves to both IPv4 and IPv6 gets
        // one listener.
        listen_fd = fd;
        break;
    }
    ::freeaddrinfo(found);
    if (listen_fd < 0)
        return false;
    // Asked back from the socket because with port 0 the real port is known only after bind. The
    // storage type has room for either address family.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&bound), &len);
    const sockaddr* addr = reinterpret_cast<const sockaddr*>(&bound);
    port = ntohs(addr->sa_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(addr)->sin6_port
                                             : reinterpret_cast<const sockaddr_in*>(addr)->sin_port);
    std::string name = numeric_host(addr, len);
    // Brackets keep an IPv6 address's own colons apart from the one before the port.
    address = (addr->sa_family == AF_INET6 ? "[" + name + "]" : name) + ":" + std::to_string(port);
    loopback = is_loopback(addr);
    return true;
}

bool mvcp_tcp_server::stopping() const
{
    return ending || server.shutdown_requested();
}

void mvcp_tcp_server::run(const volatile std::sig_atomic_t& stop)
{
    while (!stop && !stopping()) {
        pollfd p{listen_fd, POLLIN, 0};
        // Reaping every round frees the places of finished sessions even when nobody connects.
        reap(false);
        if (::poll(&p, 1, poll_interval_ms) <= 0)
            continue;
        accept_client();
    }
    // Session threads do not see the caller's stop flag, only stopping(), so a stop by signal has
    // to be passed on here before they are joined.
    ending = true;
    reap(true);
}

void mvcp_tcp_server::accept_client()
{
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        // These errors are passing, so the loop may retry at once. For others, a poll without
        // descriptors serves as a sleep.
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
            ::poll(nullptr, 0, accept_backoff_ms);
        return;
    }
    // Finished sessions count until they are reaped. A client over the limit is answered and
    // closed here without getting a thread.
    if (static_cast<int>(sessions.size()) >= limit.max_clients) {
        line_channel(fd).write_all("500 Server Error\r\n");
        ::close(fd);
        return;
    }
    auto s = std::make_unique<session>();
    s->fd = fd;
    // The session lives on the heap, so this reference stays valid when the pointer is moved into
    // the list and when the list changes later.
    session& ref = *s;
    sessions.push_back(std::move(s));
    ref.thread = std::thread([this, &ref] { serve(ref); });
}

// With all false, joins just the sessions marked done, whose threads are at their end, so the
// accept loop is hardly held up. With all true, waits for every session.
void mvcp_tcp_server::reap(bool all)
{
    for (auto it = sessions.begin(); it != sessions.end();) {
        session& s = **it;
        if (all && !s.done)
            ::shutdown(s.fd, SHUT_RDWR);
        if (all || s.done) {
            // Join before close: once closed, the descriptor number could be given to a new
            // connection while the old thread still used it.
            s.thread.join();
            ::close(s.fd);
            it = sessions.erase(it);
        } else {
            ++it;
        }
    }
}

void mvcp_tcp_server::serve(session& s)
{
    line_channel channel(s.fd);
    bool open = channel.write_all("100 VTR Ready\r\n");
    std::string line;
    while (open && !stopping()) {
        auto got = channel.read_line(line, limit.line_timeout_ms);
        // Leaving by break rather than return matters: a session that did not reach the done mark
        // below would keep its place until the server ends.
        if (got == line_channel::result::closed || got == line_channel::result::timed_out)
            break;
        if (got == line_channel::result::too_long) {
            open = channel.write_all("405 Argument value out of range\r\n");
            continue;
        }
        // BYE and STATUS concern the connection itself, so they are handled here and not passed to
        // execute. BYE closes without a reply.
        std::string name = command_name(line);
        if (name == "BYE")
            break;
        if (name == "STATUS") {
            stream_status(channel);
            break;
        }
        open = channel.write_response(server.execute(line));
    }
    s.done = true;
}

// One line per unit, then a line whenever a unit's status changes, until the
// client goes away or the server ends.
void mvcp_tcp_server::stream_status(line_channel& channel)
{
    mvcp_notifier& notifier = server.notifier();
    // The last status written per unit. It starts empty, so each unit's first status is sent;
    // later, if unit 0 is unchanged and unit 1 differs, one line goes out.
    std::map<int, mvcp_status_t> sent;
    std::uint64_t seen = mvcp_notifier::none_seen;
    while (!stopping()) {
        std::map<int, mvcp_status_t> now =
            notifier.wait_for_change(seen, std::chrono::milliseconds(poll_interval_ms));
        for (const auto& [unit, status] : now) {
            auto it = sent.find(unit);
            if (it != sent.end() && it->second == status)
                continue;
            if (!channel.write_all(mvcp_status_format(status) + "\r\n"))
                return;
            sent[unit] = status;
        }
        // Input is not read in this mode; a readable socket that gives 0 bytes means the client left.
        pollfd p{channel.descriptor(), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            // Whatever the client sends is read and dropped, so that the end of the stream behind
            // it can be noticed. The shutdown in reap also makes recv return 0.
            char sink[256];
            if (::recv(channel.descriptor(), sink, sizeof sink, 0) <= 0)
                return;
        }
    }
}
