/*
 * Measures round trips with one request in flight at a time: send_next stamps the time and sends,
 * and on_message records the time of the matching answer and sends the next body. The last answer
 * sets the finished flag, which wakes the thread in wait_until. An echo_link passes its messages
 * to the driver that `current` points to, so one connection serves block after block, each with a
 * driver of its own.
 */
#include "round_trip.h"

#include "connection_metadata.h"
#include "echo_client.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

round_trip_driver::round_trip_driver(std::vector<std::string> bodies, bool answer_handshake)
    : bodies(std::move(bodies)), answer_handshake(answer_handshake)
{
}

void round_trip_driver::send_next(ws_test_peer& peer)
{
    // After the increment `sent` is also the seq of the request in flight: the first body goes out
    // as seq 1, and on_message compares answers with it.
    const std::string& body = bodies[sent++];
    sent_at = clock_type::now();
    peer.send_packet(1, 5, 2, static_cast<std::int32_t>(sent), body);
}

void round_trip_driver::on_message(ws_test_peer& peer, const ws_test_peer::message& m)
{
    // Longer payloads have the bytes read below; the five-byte "hello" ends here and can start the
    // first request.
    if (finished || m.payload.size() <= 8) {
        if (!answer_handshake && sent == 0) { // the echo client says hello when it opens
            start_time = clock_type::now();
            send_next(peer);
        }
        return;
    }
    std::int32_t seq;
    std::memcpy(&seq, m.payload.data() + 4, 4);
    bool handshake = answer_handshake && m.payload[2] == 2 && m.payload.compare(8, 7, "{\"m\":1,") == 0;
    if (handshake) {
        peer.send_packet(1, 5, 4, seq, "{}");
        // A repeated handshake is answered too, but must not send a second request while one is in
        // flight.
        if (sent == 0) {
            start_time = clock_type::now();
            send_next(peer);
        }
        return;
    }
    // Answers (or echoes) carry the request's seq; notifications are skipped.
    bool answer = (m.payload[2] == 4 || !answer_handshake) && seq == static_cast<std::int32_t>(sent);
    if (!answer)
        return;
    rtts.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - sent_at).count());
    if (sent < bodies.size()) {
        send_next(peer);
    } else {
        end_time = clock_type::now();
        // Notifying under the lock keeps the waiter from returning, and destroying this driver,
        // before the call is over.
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        finished_changed.notify_all();
    }
}

bool round_trip_driver::wait_until(clock_type::time_point deadline)
{
    std::unique_lock<std::mutex> lock(mutex);
    return finished_changed.wait_until(lock, deadline, [this] { return finished.load(); });
}

void round_trip_driver::start(ws_test_peer& peer)
{
    start_time = clock_type::now();
    send_next(peer);
}

std::vector<double> round_trip_driver::rtt_us(std::size_t first, std::size_t last) const
{
    return std::vector<double>(rtts.begin() + first, rtts.begin() + std::min(last, rtts.size()));
}

percentiles percentiles_of(std::vector<double> values)
{
    if (values.empty())
        return {0, 0};
    std::sort(values.begin(), values.end());
    // 1,000 values give the indexes 500 and 990; 100 give 50 and 99, so the p99 is then the
    // maximum.
    return {values[values.size() / 2], values[std::min(values.size() - 1, values.size() * 99 / 100)]};
}

void print_round_trips(const char* name, const std::vector<double>& rtt_us, double seconds)
{
    auto p = percentiles_of(rtt_us);
    std::printf("%-10s %6zu requests  median %9.1f us  p99 %9.1f us", name, rtt_us.size(), p.median, p.p99);
    if (seconds > 0)
        std::printf("  %9.0f requests/s", rtt_us.size() / seconds);
    std::printf("\n");
}

echo_link::echo_link(const char* program)
    : peer(0, [this](ws_test_peer& p, const ws_test_peer::message& m) {
          if (auto* d = current.load())
              d->on_message(p, m);
          else
              greeted = true; // the client says hello when it opens
      })
{
    if (program) {
        process = std::make_unique<testsupport::child_process>(std::vector<std::string>{program, peer.uri()});
        return;
    }
    make_echo_client(echo);
    websocketpp::lib::error_code ec;
    connection = echo.get_connection(peer.uri(), ec);
    echo.connect(connection);
    loop = std::thread([this] { echo.run(); });
}

echo_link::~echo_link()
{
    if (process) {
        process->signal(SIGTERM);
        process->wait();
        return;
    }
    websocketpp::lib::error_code ec;
    // Once its only connection is closed, the asio loop runs out of work and run() returns, which
    // join() waits for.
    echo.close(connection->get_handle(), 1000, "", ec);
    loop.join();
}

std::vector<double> echo_link::run(int requests)
{
    round_trip_driver d(std::vector<std::string>(requests, R"({"m":5,"a":{"cmdline":"usta u0"}})"), false);
    // The greeting is noted only while `current` is null, so this wait has to come before the
    // driver is set.
    while (!greeted)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    current = &d;
    d.start(peer);
    d.wait_until(round_trip_driver::clock_type::time_point::max());
    // The driver lives on this stack, so the handler must lose its pointer before the function
    // returns.
    current = nullptr;
    seconds = d.seconds();
    return d.rtt_us(0, requests);
}

std::vector<double> echo_baseline(int requests)
{
    echo_link link;
    auto all = link.run(requests);
    print_round_trips("echo", all, link.last_seconds());
    return all;
}
