#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "connection_metadata.h"
#include "wspack.h"

#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>

// The WebSocket client: its event loop on a network thread of its own, one
// record per connection by id, and the RPC packet senders.
class websocket_endpoint {
public:
    websocket_endpoint();
    ~websocket_endpoint();
    websocket_endpoint(const websocket_endpoint&) = delete;
    websocket_endpoint& operator=(const websocket_endpoint&) = delete;

    // The new connection's id, or -1 when the URI cannot be used; the
    // reason is then in last_connect_error().
    int connect(const std::string& uri);
    const std::string& last_connect_error() const { return connect_error; }
    // Called on the network thread whenever a connection made from now on
    // changes state or queues a packet, so that an owner can wait instead of
    // polling. Set it before connecting.
    void set_activity_hook(std::function<void()> hook)
    {
        activity = std::make_shared<const std::function<void()>>([this, hook = std::move(hook)] {
            ++handed_over;
            if (hook)
                hook();
        });
    }
    // See instant_answer; any time.
    void set_instant_answer(instant_answer::hook_type hook) { answerer->set(std::move(hook)); }
    connection_metadata::ptr get_metadata(int id) const;
    bool send(int id, std::string payload);
    bool send_notify(int conn_id, unsigned char src, unsigned char dst, int method, const boost::json::value& args);
    int send_request(int conn_id, unsigned char src, unsigned char dst, int method, const boost::json::value& args);
    bool send_done(int conn_id, unsigned char src, const wspack_head_struct& request_head, int code,
                   const boost::json::value& result);
    void close(int id, unsigned short code, std::string reason);
    // Drops the record of a connection that failed or was closed already.
    void forget(int id) { connections.erase(id); }

private:
    void run_network_loop();
    int next_seq();

    ws_client client;
    std::shared_ptr<std::thread> network_thread;
    std::map<int, connection_metadata::ptr> connections;
    int next_id = 0;
    std::shared_ptr<const std::function<void()>> activity;
    std::shared_ptr<instant_answer> answerer = std::make_shared<instant_answer>();
    // Packets and changes handed to the owner so far (network thread only).
    std::uint64_t handed_over = 0;
    int last_seq = 0;
    std::string connect_error;
    std::future<void> loop_finished;
};
