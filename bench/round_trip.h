#pragma once

// Times requests sent one at a time by a WebSocket peer on loopback, and the
// same peer's round trip against a plain websocketpp echo client.
#include "child_process.h"
#include "connection_metadata.h"
#include "ws_test_peer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class round_trip_driver {
public:
    using clock_type = std::chrono::steady_clock;

    // `bodies` are sent in order, each as a request to peer 5.
    explicit round_trip_driver(std::vector<std::string> bodies, bool answer_handshake);

    // The peer's message handler.
    void on_message(ws_test_peer& peer, const ws_test_peer::message& m);
    // Sends the first request on a connection that is already open and
    // greeted (a later block on the same connection).
    void start(ws_test_peer& peer);
    bool done() const { return finished; }
    // Waits until every request is answered, or until `deadline`; the
    // waiting thread sleeps, so that it takes no turns from the measured ones.
    bool wait_until(clock_type::time_point deadline);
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
    std::mutex mutex;
    std::condition_variable finished_changed;
};

struct percentiles {
    double median, p99;
};
percentiles percentiles_of(std::vector<double> values);
void print_round_trips(const char* name, const std::vector<double>& rtt_us, double seconds);

// A plain websocketpp client that echoes every message of a peer on
// loopback: the transport's own round trip, with nothing behind it.
class echo_link {
public:
    // With `program`, the echo client is that program (given the URI), in a
    // process of its own, as a separate player would be.
    explicit echo_link(const char* program = nullptr);
    ~echo_link();
    // Round trips in microseconds of `requests` copies of a small request.
    std::vector<double> run(int requests);
    double last_seconds() const { return seconds; }

private:
    std::atomic<round_trip_driver*> current{nullptr};
    std::atomic<bool> greeted{false};
    ws_test_peer peer;
    ws_client echo;
    ws_client::connection_ptr connection;
    std::thread loop;
    std::unique_ptr<testsupport::child_process> process;
    double seconds = 0;
};

// Runs `requests` copies of a small request through an echo client.
std::vector<double> echo_baseline(int requests);
