/*
 * Turns typed calls into command lines on one TCP connection and parses the replies, while a
 * second connection feeds status lines to the notifier from a background thread. connect() comes
 * first, since it creates the command channel and starts that thread. When a write or read in
 * execute() fails, the command channel is dropped and later commands return none; the status
 * connection is separate and ends on its own.
 */
#include "client/mvcp_remote_parser.h"

#include "protocol/mvcp_replies.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {
// A command that takes longer than this is taken as a lost server.
constexpr int command_timeout_seconds = 30;
} // namespace

// Tries the addresses getaddrinfo finds, IPv4 or IPv6, until one connects; the caller owns the
// descriptor returned. The timeout is set after connecting, so it limits reads and not the connect
// itself, and 0 lets reads wait without limit.
int connect_tcp(const std::string& host, int port, int timeout_seconds)
{
    if (port < 0 || port > 65535)
        return -1;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            // Back to -1, so the loop moves on to the next address and a failure of the last one
            // reaches the caller.
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd >= 0 && timeout_seconds > 0) {
        timeval tv{timeout_seconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    return fd;
}

mvcp_remote_parser::mvcp_remote_parser(std::string host, int port) : host(std::move(host)), port(port) {}

mvcp_remote_parser::~mvcp_remote_parser()
{
    drop_command_connection();
    // shutdown() wakes the thread from its blocking read so that join() can return. The descriptor
    // is closed only after that: closed earlier, its number could be reused while the thread still
    // reads from it.
    if (status_fd >= 0)
        ::shutdown(status_fd, SHUT_RDWR);
    if (status_thread.joinable())
        status_thread.join();
    if (status_fd >= 0)
        ::close(status_fd);
}

std::optional<mvcp_response> mvcp_remote_parser::connect()
{
    // An open command connection is not replaced: a second call gets none, and the first
    // connection stays in use.
    if (commands)
        return std::nullopt;
    int fd = connect_tcp(host, port, command_timeout_seconds);
    if (fd < 0)
        return std::nullopt;
    commands = std::make_unique<line_channel>(fd);
    std::optional<mvcp_response> greeting = commands->read_response();
    if (!greeting) {
        drop_command_connection();
        return std::nullopt;
    }
    // No read timeout on this connection, because silence there is no sign of a lost server.
    status_fd = connect_tcp(host, port, 0);
    if (status_fd >= 0)
        status_thread = std::thread([this] { follow_status(status_fd); });
    else
        status_notifier.disconnected();
    return greeting;
}

std::optional<mvcp_response> mvcp_remote_parser::execute(const std::string& line)
{
    if (!commands)
        return std::nullopt;
    // A line end inside the text would smuggle a second command in.
    if (line.find_first_of("\r\n") != std::string::npos)
        return unknown_command();
    std::optional<mvcp_response> response;
    if (commands->write_all(line + "\n"))
        response = commands->read_response();
    // A timeout also ends the connection: a reply arriving late would otherwise be taken as the
    // answer to the next command.
    if (!response)
        drop_command_connection();
    return response;
}

std::optional<mvcp_status_t> mvcp_remote_parser::status(int unit)
{
    auto response = execute("USTA U" + std::to_string(unit));
    mvcp_status_t status;
    // The size is checked before lines()[1] is read; the status is in the second line of the
    // reply.
    if (!response || response->code() != 202 || response->lines().size() != 2 ||
        !mvcp_status_parse(status, response->lines()[1]))
        return std::nullopt;
    return status;
}

std::optional<mvcp_list> mvcp_remote_parser::list(int unit)
{
    auto response = execute("LIST U" + std::to_string(unit));
    if (!response || response->code() != 201)
        return std::nullopt;
    return mvcp_list_parse(*response);
}

void mvcp_remote_parser::drop_command_connection()
{
    // The descriptor is reached through the channel, so it is closed before the channel is
    // released.
    if (commands) {
        ::close(commands->descriptor());
        commands.reset();
    }
}

void mvcp_remote_parser::follow_status(int fd)
{
    line_channel channel(fd);
    std::string line;
    bool greeted = false;
    // STATUS is sent before the greeting has been read, which is why the first line is skipped
    // below. Lines that do not parse as a status are ignored, and a failed write ends in
    // disconnected() just as a closed connection does.
    if (channel.write_all("STATUS\n")) {
        while (channel.read_line(line) != line_channel::result::closed) {
            if (!greeted) { // the greeting comes first
                greeted = true;
                continue;
            }
            mvcp_status_t status;
            if (mvcp_status_parse(status, line))
                status_notifier.put(status);
        }
    }
    status_notifier.disconnected();
}
