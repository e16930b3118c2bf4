/*
 * Accepts TCP clients and gives each a thread that passes command lines to the server and writes
 * the responses back, or turns into a status stream on request. The session list belongs to the
 * accepting thread: a client thread only marks its session done, and reap() later joins it, closes
 * the socket and drops the entry. The loops end through the shared ending flag or the server's
 * shutdown request. listen() has to succeed before run() is called.
 */
#include "mvcp_tcp_server.h"

#include "line_channel.h"
#include "mvcp_words.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Bounds how long the accepting loop takes to notice a stop request, and how long an idle status
// stream takes to notice that its client has left.
constexpr int poll_interval_ms = 100;

} // namespace

// After run() the list is already empty and the join does nothing; it matters when sessions are
// still there.
mvcp_tcp_server::~mvcp_tcp_server()
{
    ending = true;
    reap(true);
    if (listen_fd >= 0)
        ::close(listen_fd);
}

bool mvcp_tcp_server::listen(const std::string& host, int wanted_port, std::string& error)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(wanted_port));
    // The range is tested on the original number, since the cast above would turn 70000 into 4464.
    // inet_pton takes dotted IPv4 addresses only, so a host name such as "localhost" is refused.
    if (wanted_port < 0 || wanted_port > 65535 || ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        error = "invalid address " + host + ":" + std::to_string(wanted_port);
        return false;
    }
    listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd, 16) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // Asks for the port actually bound, which differs from the wanted one when that was 0.
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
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
        // Done on every round so that the threads and descriptors of departed clients are given
        // back while the server runs.
        reap(false);
        // Covers the timeout as well as a signal interrupting the wait; both go back to the loop
        // condition, where the stop flag is read.
        if (::poll(&p, 1, poll_interval_ms) <= 0)
            continue;
        int fd = ::accept(listen_fd, nullptr, nullptr);
        if (fd < 0)
            continue;
        auto s = std::make_unique<session>();
        s->fd = fd;
        // The session lives on the heap, so this reference stays valid when the pointer moves into
        // the list and when other entries are erased.
        session& ref = *s;
        sessions.push_back(std::move(s));
        ref.thread = std::thread([this, &ref] { serve(ref); });
    }
    ending = true;
    reap(true);
}

void mvcp_tcp_server::reap(bool all)
{
    for (auto it = sessions.begin(); it != sessions.end();) {
        session& s = **it;
        // Wakes a thread blocked in a read or write on this socket; without it the join below
        // could wait for as long as the client stays silent.
        if (all && !s.done)
            ::shutdown(s.fd, SHUT_RDWR);
        if (all || s.done) {
            // The descriptor is closed only after the join, so the thread can never use a number
            // the system has already given to another connection.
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
        auto got = channel.read_line(line);
        if (got == line_channel::result::closed)
            break;
        // An overlong line costs the client an error reply, not the connection.
        if (got == line_channel::result::too_long) {
            open = channel.write_all("405 Argument value out of range\r\n");
            continue;
        }
        std::string name = command_name(line);
        if (name == "BYE")
            break;
        // The stream takes over the connection for good: once it ends, the session ends too and no
        // further commands are read.
        if (name == "STATUS") {
            stream_status(channel);
            break;
        }
        mvcp_response response = server.execute(line);
        open = channel.write_response(response);
        mvcp_response_close(response);
    }
    // Set last, so that the join in reap(false) has only the end of this function to wait for.
    s.done = true;
}

// One line per unit, then a line whenever a unit's status changes, until the
// client goes away or the server ends.
void mvcp_tcp_server::stream_status(line_channel& channel)
{
    mvcp_notifier n = server.notifier();
    std::map<int, mvcp_status_t> sent;
    // A start value the version does not have makes the first wait return at once, which sends the
    // current status of each known unit.
    std::uint64_t seen = ~std::uint64_t(0);
    while (!stopping()) {
        std::map<int, mvcp_status_t> now;
        {
            // The statuses are copied under the lock and sent after it is released, so a slow
            // client does not hold up whoever updates the notifier.
            std::unique_lock<std::mutex> lock(n->mutex);
            n->changed.wait_for(lock, std::chrono::milliseconds(poll_interval_ms), [&] { return n->version != seen; });
            if (n->version != seen) {
                seen = n->version;
                now = n->latest;
            }
        }
        for (const auto& [unit, status] : now) {
            // A new version says only that something changed, so each unit is compared with what
            // this client last got. Changes that come between two rounds collapse into the latest
            // one.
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
            char sink[256];
            if (::recv(channel.descriptor(), sink, sizeof sink, 0) <= 0)
                return;
        }
    }
}
