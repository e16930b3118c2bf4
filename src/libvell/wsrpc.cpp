#include "wsrpc.h"

#include <exception>

#include "wsclient_logging.h"

namespace {
constexpr std::chrono::duration<double> reconnect_interval(1.0);
} // namespace

wsrpc::wsrpc(unsigned char self_id) : self_id(self_id) {}

wsrpc::~wsrpc() = default;

void wsrpc::open(const std::string& uri)
{
    this->uri = uri;
    conn_id = endpoint.connect(uri);
    open_time = std::chrono::steady_clock::now();
    if (conn_id < 0)
        report_state("Cannot connect to " + uri + ": " + endpoint.last_connect_error() + ". Retrying every second.");
}

void wsrpc::report_state(const std::string& line)
{
    if (line == reported_state)
        return;
    reported_state = line;
    wsclient_on_logging("%s", line.c_str());
}

void wsrpc::handle()
{
    if (uri.empty())
        return;
    auto record = conn_id < 0 ? nullptr : endpoint.get_metadata(conn_id);
    if (!record || !record->is_ready()) {
        if (record && record->get_status() == status_failed)
            report_state("Cannot connect to " + uri + ": " + record->get_error_reason() + ". Retrying every second.");
        else if (record && record->get_status() == status_closed)
            report_state("Connection to " + uri + " closed (" + record->get_error_reason() + "). Reconnecting.");
        reconnect_if_due(record);
        return;
    }
    if (!record->is_initialized()) {
        // Said only after a failure was: a first connection stays quiet.
        if (!reported_state.empty())
            report_state("Connected to " + uri + ".");
        record->set_initialized(true);
        init_seq = endpoint.send_request(conn_id, self_id, handshake_peer_id, method_handshake, boost::json::object());
        return;
    }
    // Packets are taken until the queue is empty; one that arrives while we
    // dispatch is taken in this pass as well.
    while (auto pack = record->get_queue().get()) {
        dispatch(**pack);
        record->finished_one();
    }
}

bool wsrpc::idle() const
{
    if (conn_id < 0)
        return true;
    auto record = endpoint.get_metadata(conn_id);
    if (!record || !record->is_ready())
        return true;
    return record->is_initialized() && record->get_queue().empty();
}

void wsrpc::reconnect_if_due(const connection_metadata::ptr& record)
{
    if (record && record->get_status() == status_connecting)
        return;
    std::chrono::duration<double> since_open = std::chrono::steady_clock::now() - open_time;
    if (since_open < reconnect_interval)
        return;
    // Called only for a connection that is not open: it failed or closed.
    if (record)
        endpoint.forget(conn_id);
    open(uri);
}

void wsrpc::dispatch(const wspack_t& pack)
{
    // A hook that fails on a body it did not expect must not end the owner's loop.
    try {
        if (pack.head.kind == kind_request) {
            handle_request(pack.conn_id, pack.head, pack.body);
        } else if (pack.head.kind == kind_ackdone && pack.head.seq == init_seq) {
            ws_ready = true;
            on_ws_ready();
        } else {
            on_packet(pack);
        }
    } catch (const std::exception& e) {
        wsclient_on_logging("Packet handler error: %s", e.what());
    }
}

void wsrpc::do_notify(int dst, int method, const boost::json::value& args)
{
    if (ws_ready)
        endpoint.send_notify(conn_id, self_id, static_cast<unsigned char>(dst), method, args);
}

void wsrpc::close(int code, const std::string& reason)
{
    endpoint.close(conn_id, static_cast<unsigned short>(code), reason);
}
