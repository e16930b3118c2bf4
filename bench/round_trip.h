#pragma once

// Times requests sent one at a time by a WebSocket peer on loopback, and the
// same peer's round trip against a plain websocketpp echo client.
#include "ws_test_peer.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

class round_trip_driver {
public:
    using clock_type = std::chrono::steady_clock;

    // `bodies` are sent in order, each as a request to peer 5.
    explicit round_trip_driver(std::vector<std::string> bodies, bool answer_handshake);

    // The peer's message handler.
    void on_message(ws_test_peer& peer, const ws_test_peer::message& m);
    bool done() const { return finished; }
    // Round trips in microseconds of the requests [first, last).
    std::vector<double> rtt_us(std::size_t first, std::size_t last) const;
    double seconds() const { return std::chrono::duration<double>(end_time - start_time).count(); }

private:
    void send_next(ws_test_peer& peer);

    std::vector<std::string> bodies;
    bool answer_handshake;
    std::size_t sent = 0;
    clock_type::time_point sent_at, start_time, end_time;
    std::vector<double> rtts;
    std::atomic<bool> finished{false};
};

struct percentiles {
    double median, p99;
};
percentiles percentiles_of(std::vector<double> values);
void print_round_trips(const char* name, const std::vector<double>& rtt_us, double seconds);

// Runs `requests` copies of a small request through an echo client.
std::vector<double> echo_baseline(int requests);
