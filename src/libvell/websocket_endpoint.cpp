#include "websocket_endpoint.h"

#include "wsclient_logging.h"

#include <chrono>
#include <climits>

namespace {
constexpr unsigned short close_going_away = 1001;
// A connection still connecting, or a peer that never answers our close,
// must not keep the destructor waiting for the library's own timeouts.
constexpr std::chrono::seconds shutdown_grace(2);
// The library's error categories are function-local statics. Made here, they
// outlive the endpoint, whose network thread still compares error codes while
// a static endpoint is destroyed at exit.
void make_error_categories()
{
    websocketpp::error::get_category();
    websocketpp::transport::error::get_category();
    websocketpp::transport::asio::error::get_category();
    websocketpp::transport::asio::socket::get_socket_category();
    websocketpp::processor::error::get_processor_category();
    boost::asio::error::get_misc_category();
    boost::asio::error::get_netdb_category();
    boost::asio::error::get_addrinfo_category();
}
} // namespace

websocket_endpoint::websocket_endpoint()
{
    make_error_categories();
    client.clear_access_channels(websocketpp::log::alevel::all);
    client.clear_error_channels(websocketpp::log::elevel::all);
    client.init_asio();
    // Packets are small and each one is awaited: send them at once rather
    // than hold one back until the peer acknowledges the one before.
    client.set_socket_init_handler([](websocketpp::connection_hdl, boost::asio::ip::tcp::socket& socket) {
        boost::system::error_code ignored;
        socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    });
    client.start_perpetual();
    std::promise<void> finished;
    loop_finished = finished.get_future();
    network_thread = std::make_shared<std::thread>([this, finished = std::move(finished)]() mutable {
        try {
            run_network_loop();
        } catch (const std::exception& e) {
            wsclient_on_logging("Network loop ended: %s", e.what());
        }
        finished.set_value();
    });
}

// The network loop. When a handler has handed something to the owner, its
// answer usually follows within microseconds: the loop then looks for it
// without sleeping for a moment, so that the answer leaves without a thread
// wake-up. Otherwise it sleeps until the next event, leaving the processor
// to the peer and the owner.
void websocket_endpoint::run_network_loop()
{
    using clock_type = std::chrono::steady_clock;
    constexpr std::chrono::microseconds watch(300);
    std::uint64_t seen = handed_over;
    while (client.run_one() > 0) {
        while (handed_over != seen) {
            seen = handed_over;
            const auto until = clock_type::now() + watch;
            while (client.poll() == 0) {
                if (client.stopped())
                    return;
                if (clock_type::now() >= until)
                    break;
                std::this_thread::yield();
            }
        }
    }
}

websocket_endpoint::~websocket_endpoint()
{
    client.stop_perpetual();
    for (auto& [id, record] : connections) {
        if (record->get_status() != status_open)
            continue;
        wsclient_on_logging("Closing connection %d", id);
        // After the messages sent before it, which wait on the network thread.
        client.get_io_service().post([this, hdl = record->get_hdl(), id = id] {
            websocketpp::lib::error_code ec;
            client.close(hdl, close_going_away, "", ec);
            if (ec)
                wsclient_on_logging("Error closing connection %d: %s", id, ec.message().c_str());
        });
    }
    if (loop_finished.wait_for(shutdown_grace) != std::future_status::ready)
        client.stop();
    network_thread->join();
}

int websocket_endpoint::connect(const std::string& uri)
{
    websocketpp::lib::error_code ec;
    ws_client::connection_ptr con = client.get_connection(uri, ec);
    if (ec) {
        connect_error = ec.message();
        return -1;
    }
    int id = next_id++;
    auto record = std::make_shared<connection_metadata>(id, con->get_handle(), uri, activity, answerer);
    connections[id] = record;

    using websocketpp::lib::placeholders::_1;
    using websocketpp::lib::placeholders::_2;
    con->set_open_handler(websocketpp::lib::bind(&connection_metadata::on_open, record, &client, _1));
    con->set_fail_handler(websocketpp::lib::bind(&connection_metadata::on_fail, record, &client, _1));
    con->set_close_handler(websocketpp::lib::bind(&connection_metadata::on_close, record, &client, _1));
    con->set_message_handler(websocketpp::lib::bind(&connection_metadata::on_message, record, &client, _1, _2));
    client.connect(con);
    return id;
}

connection_metadata::ptr websocket_endpoint::get_metadata(int id) const
{
    auto it = connections.find(id);
    return it == connections.end() ? nullptr : it->second;
}

bool websocket_endpoint::send(int id, std::string payload)
{
    auto it = connections.find(id);
    if (it == connections.end()) {
        wsclient_on_logging("No connection found with id %d", id);
        return false;
    }
    return it->second->send(&client, payload);
}

// After 2^31-1 packets the counter starts again at 1 rather than overflowing:
// -1 stays reserved for a failed request.
int websocket_endpoint::next_seq()
{
    last_seq = last_seq == INT_MAX ? 1 : last_seq + 1;
    return last_seq;
}

bool websocket_endpoint::send_notify(int conn_id, unsigned char src, unsigned char dst, int method,
                                     const boost::json::value& args)
{
    wspack_head_struct head{src, dst, kind_notify, 0, next_seq()};
    return send(conn_id, encode_packet(head, "m", method, args));
}

int websocket_endpoint::send_request(int conn_id, unsigned char src, unsigned char dst, int method,
                                     const boost::json::value& args)
{
    wspack_head_struct head{src, dst, kind_request, 0, next_seq()};
    return send(conn_id, encode_packet(head, "m", method, args)) ? head.seq : -1;
}

bool websocket_endpoint::send_done(int conn_id, unsigned char src, const wspack_head_struct& request_head, int code,
                                   const boost::json::value& result)
{
    return send(conn_id, encode_done(src, request_head, code, result));
}

void websocket_endpoint::close(int id, unsigned short code, std::string reason)
{
    auto it = connections.find(id);
    if (it == connections.end()) {
        wsclient_on_logging("No connection found with id %d", id);
        return;
    }
    auto close = [this, hdl = it->second->get_hdl(), code, reason] {
        websocketpp::lib::error_code ec;
        client.close(hdl, code, reason, ec);
        if (ec)
            wsclient_on_logging("Error initiating close: %s", ec.message().c_str());
    };
    // An open connection closes after the messages sent before it, which
    // wait on the network thread; any other is refused at once.
    if (it->second->get_status() == status_open)
        client.get_io_service().post(close);
    else
        close();
    connections.erase(it);
}
