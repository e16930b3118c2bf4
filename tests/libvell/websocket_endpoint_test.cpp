#include "eventually.h"
#include "log_capture.h"
#include "websocket_endpoint.h"
#include "ws_test_peer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool wait_status(websocket_endpoint& ep, int id, int status)
{
    return testsupport::eventually([&] {
        auto record = ep.get_metadata(id);
        return record && record->get_status() == status;
    });
}

// A loopback port held by this test: listening but never answering the
// WebSocket handshake (a client stays connecting), or bound without
// listening (connections are refused, and no other program can take it).
struct held_port {
    int fd = -1;
    std::uint16_t port = 0;
    explicit held_port(bool listening)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (listening)
            ::listen(fd, 4);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~held_port() { ::close(fd); }
    // Whether a connection waits to be accepted (it never is).
    bool connection_pending() const
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    held_port(const held_port&) = delete;
    held_port& operator=(const held_port&) = delete;
};

struct silent_listener : held_port {
    silent_listener() : held_port(true) {}
};

struct refusing_port : held_port {
    refusing_port() : held_port(false) {}
};

TEST(WebsocketEndpoint, IdsRecordsAndTheirRemoval)
{
    ws_test_peer peer;
    websocket_endpoint ep;
    clear_log();
    EXPECT_EQ(ep.connect(peer.uri()), 0);
    EXPECT_EQ(ep.connect("wss://127.0.0.1:1/"), -1);
    refusing_port refusing;
    EXPECT_EQ(ep.connect("ws://127.0.0.1:" + std::to_string(refusing.port)), 1);
    EXPECT_EQ(ep.get_metadata(2), nullptr);
    ASSERT_TRUE(wait_status(ep, 0, status_open));
    ASSERT_TRUE(wait_status(ep, 1, status_failed));
    EXPECT_TRUE(ep.get_metadata(0)->is_ready());
    EXPECT_FALSE(ep.get_metadata(1)->is_ready());
    EXPECT_EQ(ep.get_metadata(1)->get_id(), 1);

    ep.close(1, 1000, "x");
    EXPECT_EQ(ep.get_metadata(1), nullptr);
    ep.close(0, 1000, "done");
    EXPECT_EQ(ep.get_metadata(0), nullptr);
    EXPECT_FALSE(ep.send(0, "abcdefghi"));
    ep.close(0, 1000, "again");
    ASSERT_TRUE(peer.wait_closed(1));
    EXPECT_EQ(peer.close_codes(), std::vector<std::uint16_t>{1000});
    EXPECT_EQ(peer.close_reasons(), std::vector<std::string>{"done"});

    // A URI that cannot be used is not logged here (the owner reports it
    // once); its reason is kept.
    EXPECT_FALSE(ep.last_connect_error().empty());
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Error initiating close: ", 0), 0u);
    EXPECT_EQ(lines[1], "No connection found with id 0");
    EXPECT_EQ(lines[2], "No connection found with id 0");
}

TEST(WebsocketEndpoint, SendOnAConnectionThatIsNotOpenFails)
{
    silent_listener silent;
    websocket_endpoint ep;
    int id = ep.connect("ws://127.0.0.1:" + std::to_string(silent.port));
    clear_log();
    EXPECT_FALSE(ep.send(id, "abcdefghi"));
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(" Error sending message: ", 0), 0u) << lines[0];
}

TEST(WebsocketEndpoint, DestructorClosesOnlyOpenConnections)
{
    ws_test_peer peer;
    {
        websocket_endpoint ep;
        ep.connect(peer.uri());
        refusing_port refusing;
        ep.connect("ws://127.0.0.1:" + std::to_string(refusing.port));
        ASSERT_TRUE(wait_status(ep, 0, status_open));
        ASSERT_TRUE(wait_status(ep, 1, status_failed));
        clear_log();
    }
    EXPECT_EQ(log_lines(), std::vector<std::string>{"Closing connection 0"});
    ASSERT_TRUE(peer.wait_closed(1));
    EXPECT_EQ(peer.close_codes(), std::vector<std::uint16_t>{1001});
}

TEST(WebsocketEndpoint, DestructorDoesNotWaitForAConnectionStillConnecting)
{
    silent_listener silent;
    connection_metadata::ptr record;
    {
        websocket_endpoint ep;
        int id = ep.connect("ws://127.0.0.1:" + std::to_string(silent.port));
        record = ep.get_metadata(id);
        // The TCP connection is made; the WebSocket handshake never will be.
        ASSERT_TRUE(testsupport::eventually([&] { return silent.connection_pending(); }));
        EXPECT_EQ(record->get_status(), status_connecting);
    }
    // Gone without waiting for the attempt to fail (its handshake time-out
    // would have marked it failed).
    EXPECT_EQ(record->get_status(), status_connecting);
}

} // namespace
