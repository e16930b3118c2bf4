#pragma once

#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The controlling application's side for tests: a WebSocket server on
// 127.0.0.1 that records every message and can send any bytes back.
class ws_test_peer {
public:
    struct message {
        int opcode;
        std::string payload;
    };
    using server = websocketpp::server<websocketpp::config::asio>;
    // Called on the peer's thread for every message; may send answers.
    using responder = std::function<void(ws_test_peer&, const message&)>;

    // Port 0 picks a free port; port() tells which.
    explicit ws_test_peer(std::uint16_t port = 0, responder respond = nullptr);
    ~ws_test_peer();
    ws_test_peer(const ws_test_peer&) = delete;
    ws_test_peer& operator=(const ws_test_peer&) = delete;

    std::uint16_t port() const { return bound_port; }
    std::string uri() const { return "ws://127.0.0.1:" + std::to_string(bound_port); }

    // Sends to the most recently opened connection.
    bool send(const std::string& payload, websocketpp::frame::opcode::value op = websocketpp::frame::opcode::binary);
    bool send_packet(std::uint8_t src, std::uint8_t dst, std::uint8_t kind, std::int32_t seq, const std::string& body,
                     std::uint8_t reserved = 0);

    // Waits until at least n messages have arrived; returns them all.
    std::vector<message> wait_messages(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::vector<message> messages() const;
    int opened() const;
    int closed() const;
    // Waits until at least n connections have been opened.
    bool wait_opened(int n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool wait_closed(int n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::vector<std::uint16_t> close_codes() const;
    std::vector<std::string> close_reasons() const;
    void drop_connections();

private:
    server srv;
    std::thread thread;
    std::uint16_t bound_port = 0;
    responder respond;
    mutable std::mutex mutex;
    std::condition_variable changed;
    websocketpp::connection_hdl latest;
    std::vector<websocketpp::connection_hdl> live;
    std::vector<message> received;
    std::vector<std::uint16_t> codes;
    std::vector<std::string> reasons;
    int open_count = 0;
    int close_count = 0;
};

// Header bytes of a packet as they travel.
std::string packet_bytes(std::uint8_t src, std::uint8_t dst, std::uint8_t kind, std::int32_t seq,
                         std::uint8_t reserved = 0);
