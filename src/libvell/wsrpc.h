#pragma once

#include "connection_metadata.h"
#include "safe_queue.h"
#include "websocket_endpoint.h"
#include "wsclient_logging.h"
#include "wspack.h"

#include <chrono>
#include <string>

// The RPC layer over one WebSocket connection to a fixed URI: keeps it alive,
// does the handshake on each new connection and routes packets to the hooks.
// Everything here runs on the owner's (main) thread.
class wsrpc {
public:
    explicit wsrpc(unsigned char self_id);
    virtual ~wsrpc();
    wsrpc(const wsrpc&) = delete;
    wsrpc& operator=(const wsrpc&) = delete;

    void open(const std::string& uri);
    void handle();
    // True when a handle() now would do nothing but wait for the network:
    // no packet is waiting and no handshake is due. A reconnection becomes
    // due by time alone, so an owner that waits wakes at least every second.
    bool idle() const;
    // See websocket_endpoint::set_activity_hook; before open().
    void set_activity_hook(std::function<void()> hook) { endpoint.set_activity_hook(std::move(hook)); }
    bool ready() const { return ws_ready; }
    void do_notify(int dst, int method, const boost::json::value& args);
    void close(int code, const std::string& reason);

protected:
    virtual void handle_request(int conn_id, const wspack_head_struct& head, const boost::json::value& body) = 0;
    // Every other packet (notifications, cancellations, answers other than
    // the handshake's, progress); none by default.
    virtual void on_packet(const wspack_t&) {}
    // The peer has answered this connection's handshake.
    virtual void on_ws_ready() {}

    // Passes a request to handle_request and anything else to on_packet,
    // containing what the hook throws.
    void dispatch(const wspack_t& pack);

    unsigned char self_id;
    websocket_endpoint endpoint;
    int conn_id = -1;

private:
    void reconnect_if_due(const connection_metadata::ptr& record);
    // Logs a line about the connection only when it says something new, so
    // a peer that stays away costs one line, not one per attempt.
    void report_state(const std::string& line);

    std::string uri;
    bool ws_ready = false;
    int init_seq = -1;
    std::chrono::steady_clock::time_point open_time{};
    std::string reported_state;
};
