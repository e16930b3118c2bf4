#pragma once

#include "wsrpc.h"

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A dispatcher that records its hook calls. A body of "throw" makes the
// hook fail, as a handler might on a body it did not expect.
class recording_rpc : public wsrpc {
public:
    struct call {
        std::string hook;
        int conn_id;
        wspack_head_struct head;
        boost::json::value body;
    };

    explicit recording_rpc(unsigned char self_id = 5) : wsrpc(self_id) {}

    std::vector<call> calls;
    int ready_calls = 0;
    // Answers every request with a done packet carrying its "m" back.
    bool answer_requests = false;

    int current_conn() const { return conn_id; }
    websocket_endpoint& transport() { return endpoint; }

    // Calls handle() until done() holds or the time runs out.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            handle();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

protected:
    void on_ws_ready() override { ++ready_calls; }
    void handle_request(int c, const wspack_head_struct& h, const boost::json::value& b) override
    {
        record("request", c, h, b);
        if (answer_requests)
            endpoint.send_done(conn_id, self_id, h, 0, b);
    }
    void on_packet(const wspack_t& p) override
    {
        static const char* const hooks[] = {nullptr, "notify", nullptr, "reqcancel", "ackdone", "ackprogress"};
        if (p.head.kind < sizeof hooks / sizeof hooks[0] && hooks[p.head.kind])
            record(hooks[p.head.kind], p.conn_id, p.head, p.body);
    }

private:
    void record(const char* hook, int c, const wspack_head_struct& h, const boost::json::value& b)
    {
        calls.push_back({hook, c, h, b});
        if (b == boost::json::value("throw"))
            throw std::runtime_error("unexpected body");
    }
};
