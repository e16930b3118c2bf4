// Round trip of requests through the RPC dispatcher, beside the same peer's
// round trip against a plain websocketpp echo client, in one run.
// Usage: wsrpc_bench [REQUESTS]
#include "round_trip.h"
#include "wsrpc.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

class answering_rpc : public wsrpc {
public:
    answering_rpc() : wsrpc(player_peer_id) {}

protected:
    void handle_request(int, const wspack_head_struct& head, const boost::json::value&) override
    {
        endpoint.send_done(conn_id, self_id, head, 0, {{"response", "202 OK\n"}});
    }
};

} // namespace

int main(int argc, char** argv)
{
    int total = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (total <= 0)
        return 2;
    std::printf("%d requests, one at a time, over loopback\n", total);
    auto echo = echo_baseline(total);

    round_trip_driver d(std::vector<std::string>(total, R"({"m":5,"a":{"cmdline":"usta u0"}})"), true);
    {
        ws_test_peer peer(0, [&](ws_test_peer& p, const ws_test_peer::message& m) { d.on_message(p, m); });
        answering_rpc rpc;
        rpc.open(peer.uri());
        while (!d.done())
            rpc.handle();
    }
    auto rpc = d.rtt_us(0, total);
    print_round_trips("wsrpc", rpc, d.seconds());
    std::printf("p99 wsrpc/echo %.2f (goal: at most 2)\n", percentiles_of(rpc).p99 / percentiles_of(echo).p99);
    return 0;
}
