#pragma once

#include "child_process.h"
#include "ws_test_peer.h"

#include <boost/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The controlling application's side of a test: a WebSocket server that
// answers the player's handshakes, and the player started against it.
class player_session {
public:
    struct packet {
        int src, dst, kind, seq;
        boost::json::value body;
    };

    explicit player_session(std::uint16_t port = 0);

    void start(std::vector<std::string> args, std::map<std::string, std::string> env = {});
    testsupport::child_process& player() { return *process; }
    ws_test_peer& peer() { return *server; }
    // Replaces the server by a new one on the same port (or by none).
    void restart_peer();
    void stop_peer() { server.reset(); }

    std::vector<packet> packets() const;
    bool wait_packets(const std::function<bool(const std::vector<packet>&)>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until the player has sent `count` requests (kind 2) in all: its
    // handshakes, one per connection.
    bool wait_handshakes(int count, std::chrono::milliseconds timeout);
    // Sends a request (kind 2) with the next seq; returns that seq.
    int request(const std::string& body_json);
    int exec(const std::string& cmdline);
    // Waits for the done packet that answers `seq`.
    bool answer(int seq, packet& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The notifications with method `m`, in arrival order.
    std::vector<packet> notifications(int method) const;

    static std::map<std::string, std::string> dummy_drivers();

private:
    std::uint16_t port;
    std::unique_ptr<ws_test_peer> server;
    std::unique_ptr<testsupport::child_process> process;
    int next_seq = 100;
    std::vector<packet> earlier; // packets of replaced servers
};
