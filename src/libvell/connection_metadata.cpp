#include "connection_metadata.h"

#include "wsclient_logging.h"

#include <exception>

connection_metadata::connection_metadata(int id, websocketpp::connection_hdl hdl, std::string uri,
                                         std::shared_ptr<const std::function<void()>> activity,
                                         std::shared_ptr<instant_answer> answerer)
    : id(id), hdl(std::move(hdl)), uri(std::move(uri)), answerer(std::move(answerer)), activity(std::move(activity))
{
}

bool connection_metadata::send(ws_client* c, const std::string& payload)
{
    // websocketpp changes what waits to be sent under its write lock, on the
    // sending thread and the network thread, and reads it unlocked: every
    // send, and the check after it, happens on the network thread.
    auto& io = c->get_io_service();
    websocketpp::lib::error_code ec;
    auto con = c->get_con_from_hdl(hdl, ec);
    // Refused at once, as the library would, when it cannot be sent.
    if (ec || !con || con->get_state() != websocketpp::session::state::open) {
        if (!ec)
            ec = websocketpp::error::make_error_code(websocketpp::error::invalid_state);
        wsclient_on_logging(" Error sending message: %s", ec.message().c_str());
        return false;
    }
    if (io.get_executor().running_in_this_thread()) {
        send_here(c, hdl, id, closing_for_flood, payload);
        return true;
    }
    io.post([c, hdl = hdl, id = id, closing = closing_for_flood, payload] { send_here(c, hdl, id, closing, payload); });
    return true;
}

void connection_metadata::send_here(ws_client* c, const websocketpp::connection_hdl& hdl, int id,
                                    const std::shared_ptr<std::atomic<bool>>& closing, const std::string& payload)
{
    websocketpp::lib::error_code ec;
    auto con = c->get_con_from_hdl(hdl, ec);
    // Gone already: the close handler has said so.
    if (ec || !con)
        return;
    c->send(hdl, payload, websocketpp::frame::opcode::binary, ec);
    if (ec) {
        wsclient_on_logging(" Error sending message: %s", ec.message().c_str());
        return;
    }
    // A peer that does not read would let unsent answers grow without end.
    const std::size_t waiting = con->get_buffered_amount();
    if (waiting > max_waiting_send_bytes && !closing->exchange(true)) {
        wsclient_on_logging("Connection %d: %zu bytes waiting to be sent, closing it", id, waiting);
        c->close(hdl, close_policy_violation, "not reading", ec);
    }
}

void connection_metadata::report_activity() const
{
    // Both the shared pointer and the function it holds may be empty.
    if (activity && *activity)
        (*activity)();
}

// The library calls these on its own thread; nothing may escape into it.
namespace {
// Runs a callback's work and logs a standard exception under the name given in `what`, so the
// caller still goes on to its next step, such as report_activity.
template <typename Action>
void contained(const char* what, Action action)
{
    try {
        action();
    } catch (const std::exception& e) {
        wsclient_on_logging("%s: %s", what, e.what());
    }
}
} // namespace

void connection_metadata::on_open(ws_client* c, websocketpp::connection_hdl hdl)
{
    status = status_open;
    contained("Open handler error", [&] {
        websocketpp::lib::error_code ec;
        if (auto con = c->get_con_from_hdl(hdl, ec))
            server = con->get_response_header("Server");
    });
    report_activity();
}

void connection_metadata::on_fail(ws_client* c, websocketpp::connection_hdl hdl)
{
    contained("Fail handler error", [&] {
        websocketpp::lib::error_code ec;
        if (auto con = c->get_con_from_hdl(hdl, ec)) {
            server = con->get_response_header("Server");
            error_reason = con->get_ec().message();
        }
    });
    // Last: the main thread reads the reason once it sees the status.
    status = status_failed;
    report_activity();
}

void connection_metadata::on_close(ws_client* c, websocketpp::connection_hdl hdl)
{
    contained("Close handler error", [&] {
        websocketpp::lib::error_code ec;
        if (auto con = c->get_con_from_hdl(hdl, ec)) {
            auto code = con->get_remote_close_code();
            error_reason = "close code: " + std::to_string(code) + " (" + websocketpp::close::status::get_string(code) +
                           "), close reason: " + con->get_remote_close_reason();
        }
    });
    // Set after the reason, for the same cause as in on_fail.
    status = status_closed;
    report_activity();
}

// Call once for each queued packet, in order of arrival: the oldest size is the one taken off the
// total.
void connection_metadata::finished_one()
{
    {
        std::lock_guard<std::mutex> lock(sizes_mutex);
        // Without this check a surplus call would read the front of an empty deque.
        if (!unfinished_sizes.empty()) {
            unfinished_bytes -= unfinished_sizes.front();
            unfinished_sizes.pop_front();
        }
    }
    --unfinished;
}

void connection_metadata::on_message(ws_client* c, websocketpp::connection_hdl hdl, ws_client::message_ptr msg)
{
    contained("Message dropped", [&] {
        // A peer that sends faster than the main thread takes packets would
        // grow the queue without end: the connection is closed instead, and
        // the usual reconnection follows.
        const std::size_t size = msg->get_payload().size();
        std::size_t waiting_bytes;
        {
            std::lock_guard<std::mutex> lock(sizes_mutex);
            // Copied so that the lock is not held while logging or closing.
            waiting_bytes = unfinished_bytes;
        }
        // Large packets fill memory long before they are many.
        if (queue.size() >= max_waiting_packets || waiting_bytes + size > max_waiting_packet_bytes) {
            // Further messages may arrive while the close is under way; the log line and the close
            // depend on this call's result, but the message is dropped either way.
            if (begin_flood_close()) {
                if (queue.size() >= max_waiting_packets)
                    wsclient_on_logging("Connection %d: %zu packets waiting, closing it", id, queue.size());
                else
                    wsclient_on_logging("Connection %d: %zu bytes of packets waiting, closing it", id,
                                        waiting_bytes + size);
                websocketpp::lib::error_code ec;
                c->close(hdl, close_policy_violation, "too many packets", ec);
            }
            return;
        }
        if (auto pack = decode_packet(id, msg->get_opcode(), msg->get_payload())) {
            // An answer given here would overtake packets still waiting, so it needs every earlier
            // one to be finished, not merely taken from the queue.
            if (answerer && initialized.load() && unfinished.load() == 0) {
                std::string answer = answerer->answer(*pack);
                // An empty answer means the packet was declined, and it is queued like any other.
                if (!answer.empty()) {
                    send(c, answer);
                    // The packet was never counted, so no finished_one call is due for it.
                    return;
                }
            }
            {
                // Counted before it is queued, or the main thread could finish the packet before
                // its size and count were added.
                std::lock_guard<std::mutex> lock(sizes_mutex);
                unfinished_sizes.push_back(size);
                unfinished_bytes += size;
            }
            ++unfinished;
            queue.enq(std::move(pack));
            // Reported after queueing, so that whoever it wakes finds the packet there.
            report_activity();
        }
    });
}
