// Round trip of requests through the RPC dispatcher, beside the same peer's
// round trip against a plain websocketpp echo client, in one run.
// Usage: wsrpc_bench [REQUESTS]
#include "ws_test_peer.h"
#include "wsrpc.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int wsclient_on_logging(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fputc('\n', stderr);
    return n;
}

namespace {

using clock_type = std::chrono::steady_clock;
const std::string request_body = R"({"m":5,"a":{"cmdline":"usta u0"}})";

// The peer side: sends one request at a time and times its answer.
struct driver {
    int total;
    int sent = 0;
    bool answer_handshake;
    std::vector<double> rtt_us;
    clock_type::time_point sent_at;
    std::atomic<bool> done{false};
    clock_type::time_point first, last;

    driver(int total, bool answer_handshake) : total(total), answer_handshake(answer_handshake) {}

    void send_next(ws_test_peer& peer)
    {
        ++sent;
        sent_at = clock_type::now();
        peer.send_packet(1, 5, kind_request, sent, request_body);
    }

    void on_message(ws_test_peer& peer, const ws_test_peer::message& m)
    {
        if (answer_handshake && m.payload.size() > 8 && m.payload[2] == kind_request) {
            std::int32_t seq;
            std::memcpy(&seq, m.payload.data() + 4, 4);
            peer.send_packet(1, 5, kind_ackdone, seq, "{}");
            first = clock_type::now();
            send_next(peer);
            return;
        }
        if (sent == 0) { // echo client: the first open starts the run
            first = clock_type::now();
            send_next(peer);
            return;
        }
        rtt_us.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - sent_at).count());
        if (sent < total) {
            send_next(peer);
        } else {
            last = clock_type::now();
            done = true;
        }
    }
};

class answering_rpc : public wsrpc {
public:
    answering_rpc() : wsrpc(5) {}

protected:
    void on_ws_ready() override {}
    void handle_notify(int, const wspack_head_struct&, const boost::json::value&) override {}
    void handle_request(int, const wspack_head_struct& head, const boost::json::value&) override
    {
        endpoint.send_done(conn_id, self_id, head, 0, {{"response", "202 OK\n"}});
    }
    void handle_reqcancel(int, const wspack_head_struct&, const boost::json::value&) override {}
    void handle_ackdone(int, const wspack_head_struct&, const boost::json::value&) override {}
    void handle_ackprogress(int, const wspack_head_struct&, const boost::json::value&) override {}
};

void report(const char* name, driver& d)
{
    std::sort(d.rtt_us.begin(), d.rtt_us.end());
    double median = d.rtt_us[d.rtt_us.size() / 2];
    double p99 = d.rtt_us[std::min(d.rtt_us.size() - 1, d.rtt_us.size() * 99 / 100)];
    double seconds = std::chrono::duration<double>(d.last - d.first).count();
    std::printf("%-8s median %8.1f us  p99 %8.1f us  %9.0f requests/s\n", name, median, p99, d.total / seconds);
}

double p99_of(const driver& d) { return d.rtt_us[std::min(d.rtt_us.size() - 1, d.rtt_us.size() * 99 / 100)]; }

void run_echo(driver& d)
{
    ws_test_peer peer(0, [&](ws_test_peer& p, const ws_test_peer::message& m) { d.on_message(p, m); });
    ws_client echo;
    echo.clear_access_channels(websocketpp::log::alevel::all);
    echo.clear_error_channels(websocketpp::log::elevel::all);
    echo.init_asio();
    echo.set_message_handler([&](websocketpp::connection_hdl hdl, ws_client::message_ptr msg) {
        echo.send(hdl, msg->get_payload(), msg->get_opcode());
    });
    echo.set_open_handler([&](websocketpp::connection_hdl hdl) { echo.send(hdl, "hello", websocketpp::frame::opcode::binary); });
    websocketpp::lib::error_code ec;
    auto con = echo.get_connection(peer.uri(), ec);
    echo.connect(con);
    std::thread loop([&] { echo.run(); });
    while (!d.done)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    echo.close(con->get_handle(), 1000, "", ec);
    loop.join();
}

void run_wsrpc(driver& d)
{
    ws_test_peer peer(0, [&](ws_test_peer& p, const ws_test_peer::message& m) { d.on_message(p, m); });
    answering_rpc rpc;
    rpc.open(peer.uri());
    while (!d.done)
        rpc.handle();
}

} // namespace

int main(int argc, char** argv)
{
    int total = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (total <= 0)
        return 2;
    driver echo_run(total, false);
    run_echo(echo_run);
    driver rpc_run(total, true);
    run_wsrpc(rpc_run);
    std::printf("%d requests, one at a time, over loopback\n", total);
    report("echo", echo_run);
    report("wsrpc", rpc_run);
    std::printf("p99 wsrpc/echo %.2f (goal: at most 2)\n", p99_of(rpc_run) / p99_of(echo_run));
    return 0;
}
