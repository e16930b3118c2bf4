#pragma once

#include "instant_answer.h"
#include "safe_queue.h"

#include <deque>
#include <mutex>
#include "wspack.h"

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

using ws_client = websocketpp::client<websocketpp::config::asio_client>;

enum connection_status : int {
    status_connecting = 0,
    status_open = 1,
    status_closed = 2,
    status_failed = 3,
};

// One connection's record. Its callbacks run on the network thread; the
// main thread reads status and takes packets from the queue.
// Packets received and not yet taken by the main thread, per connection,
// and bytes waiting to be sent: beyond these the connection is closed.
constexpr std::size_t max_waiting_packets = 10000;
constexpr std::size_t max_waiting_packet_bytes = 64u << 20;
constexpr std::size_t max_waiting_send_bytes = 16u << 20;
constexpr unsigned short close_policy_violation = 1008;

class connection_metadata {
public:
    using ptr = std::shared_ptr<connection_metadata>;

    // `activity` (may be empty) is called on the network thread after every
    // change of state and every packet queued.
    // `answerer` (may be empty) may answer a packet before it is queued.
    connection_metadata(int id, websocketpp::connection_hdl hdl, std::string uri,
                        std::shared_ptr<const std::function<void()>> activity = nullptr,
                        std::shared_ptr<instant_answer> answerer = nullptr);

    int get_id() const { return id; }
    websocketpp::connection_hdl get_hdl() const { return hdl; }
    int get_status() const { return status.load(); }
    bool is_ready() const { return status.load() == status_open; }
    // Why the connection failed or closed; read it only once get_status()
    // says so (it is written before the status).
    const std::string& get_error_reason() const { return error_reason; }
    bool is_initialized() const { return initialized.load(); }
    void set_initialized(bool value) { initialized = value; }
    SafeQueue<std::shared_ptr<wspack_t>>& get_queue() { return queue; }
    // The owner has dealt with a packet it took from the queue.
    void finished_one();
    // Sends one binary message, on the network thread (queued there from
    // any other); closes the connection when the peer leaves too much
    // unsent. A message the library refuses is logged.
    bool send(ws_client* c, const std::string& payload);
    // True the first time only: the connection is being closed for a flood.
    bool begin_flood_close() { return !closing_for_flood->exchange(true); }

    void on_open(ws_client* c, websocketpp::connection_hdl hdl);
    void on_fail(ws_client* c, websocketpp::connection_hdl hdl);
    void on_close(ws_client* c, websocketpp::connection_hdl hdl);
    void on_message(ws_client* c, websocketpp::connection_hdl hdl, ws_client::message_ptr msg);

private:
    static void send_here(ws_client* c, const websocketpp::connection_hdl& hdl, int id,
                          const std::shared_ptr<std::atomic<bool>>& closing, const std::string& payload);

    int id;
    std::atomic<bool> initialized{false};
    websocketpp::connection_hdl hdl;
    std::atomic<int> status{status_connecting};
    std::string uri;
    std::string server = "N/A";
    std::string error_reason;
    SafeQueue<std::shared_ptr<wspack_t>> queue;
    // Packets queued and not yet dealt with by the owner: an instant answer
    // is given only while there are none, so answers keep the requests' order.
    std::atomic<std::size_t> unfinished{0};
    // Sizes of the messages of those packets, in queue order (the owner
    // deals with them in that order), and their sum.
    std::mutex sizes_mutex;
    std::deque<std::size_t> unfinished_sizes;
    std::size_t unfinished_bytes = 0;
    std::shared_ptr<instant_answer> answerer;
    // Shared with the checks queued on the network thread (see send).
    std::shared_ptr<std::atomic<bool>> closing_for_flood = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<const std::function<void()>> activity;
    void report_activity() const;
};
