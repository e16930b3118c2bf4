/*
 * Runs a WebSocket server on loopback in its own thread and records what its clients do. The
 * handlers run on that thread, update the shared lists and counters under the mutex and signal
 * `changed`; the test's thread takes copies or waits on that condition. Replies go out either from
 * the test through send or from the optional responder as each message arrives.
 */
#include "ws_test_peer.h"

#include <cstring>
#include <future>

std::string packet_bytes(std::uint8_t src, std::uint8_t dst, std::uint8_t kind, std::int32_t seq, std::uint8_t reserved)
{
    // The header is eight bytes, with `reserved` fourth although it is the last parameter. The
    // sequence number follows, lowest byte first: 258 becomes 02 01 00 00, and -1 four ff bytes.
    std::string bytes{char(src), char(dst), char(kind), char(reserved)};
    for (int i = 0; i < 4; ++i)
        bytes += char((std::uint32_t(seq) >> (8 * i)) & 0xff);
    return bytes;
}

ws_test_peer::ws_test_peer(std::uint16_t port, responder respond) : respond(std::move(respond))
{
    srv.clear_access_channels(websocketpp::log::alevel::all);
    srv.clear_error_channels(websocketpp::log::elevel::all);
    srv.init_asio();
    srv.set_reuse_addr(true);
    srv.set_open_handler([this](websocketpp::connection_hdl hdl) {
        std::lock_guard<std::mutex> lock(mutex);
        latest = hdl;
        live.push_back(hdl);
        ++open_count;
        changed.notify_all();
    });
    srv.set_close_handler([this](websocketpp::connection_hdl hdl) {
        std::lock_guard<std::mutex> lock(mutex);
        // The handle stays in `live` after the close; drop_connections may pass it to close again,
        // where the error lands in an ignored code.
        auto con = srv.get_con_from_hdl(hdl);
        codes.push_back(con->get_remote_close_code());
        reasons.push_back(con->get_remote_close_reason());
        ++close_count;
        changed.notify_all();
    });
    srv.set_message_handler([this](websocketpp::connection_hdl, server::message_ptr msg) {
        message m{int(msg->get_opcode()), msg->get_payload()};
        {
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(m);
            changed.notify_all();
        }
        // Called after the lock is released, because a responder that calls send takes the same
        // mutex and would deadlock. `this->` is needed since the plain name means the
        // constructor's parameter.
        if (this->respond)
            this->respond(*this, m);
    });
    websocketpp::lib::asio::ip::tcp::endpoint where(websocketpp::lib::asio::ip::make_address("127.0.0.1"), port);
    srv.listen(where);
    srv.start_accept();
    websocketpp::lib::asio::error_code ec;
    // Read back after listen, so that port 0 yields the port the system picked.
    bound_port = srv.get_local_endpoint(ec).port();
    // Started last, once the handlers are set and the port is known.
    thread = std::thread([this] { srv.run(); });
}

ws_test_peer::~ws_test_peer()
{
    // The acceptor belongs to the server's thread; stop it there.
    std::promise<void> closed_acceptor;
    // The reference to the promise stays valid even if the wait below times out, because the
    // thread is joined before this function's locals are destroyed.
    srv.get_io_service().post([this, &closed_acceptor] {
        websocketpp::lib::error_code ec;
        srv.stop_listening(ec);
        closed_acceptor.set_value();
    });
    closed_acceptor.get_future().wait_for(std::chrono::seconds(1));
    drop_connections();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Gives the close handshakes up to two seconds to be counted; a client that does not answer
    // cannot hold up the test for longer, since stop then ends the loop and lets join return.
    while (!srv.stopped() && closed() < opened() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    srv.stop();
    thread.join();
}

void ws_test_peer::drop_connections()
{
    std::vector<websocketpp::connection_hdl> all;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Taken out under the lock but closed outside it, as the handlers need the mutex. A second
        // call sees only connections opened since.
        all.swap(live);
    }
    for (auto& hdl : all) {
        websocketpp::lib::error_code ec;
        srv.close(hdl, websocketpp::close::status::going_away, "", ec);
    }
}

bool ws_test_peer::send(const std::string& payload, websocketpp::frame::opcode::value op)
{
    websocketpp::connection_hdl hdl;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The most recently opened connection, even if it has closed and an older one is still up.
        // Before the first one the handle is empty and the send fails.
        hdl = latest;
    }
    websocketpp::lib::error_code ec;
    srv.send(hdl, payload, op, ec);
    // True means the message was accepted for sending, not that the client has it.
    return !ec;
}

bool ws_test_peer::send_packet(std::uint8_t src, std::uint8_t dst, std::uint8_t kind, std::int32_t seq,
                               const std::string& body, std::uint8_t reserved)
{
    return send(packet_bytes(src, dst, kind, seq, reserved) + body);
}

std::vector<ws_test_peer::message> ws_test_peer::wait_messages(std::size_t n, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Counts messages since the start, not new ones. After a timeout the list is shorter than n,
    // so callers must check its size.
    changed.wait_for(lock, timeout, [&] { return received.size() >= n; });
    return received;
}

std::vector<ws_test_peer::message> ws_test_peer::messages() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

int ws_test_peer::opened() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return open_count;
}

int ws_test_peer::closed() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return close_count;
}

bool ws_test_peer::wait_opened(int n, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex);
    // The count only grows: a client that connects, drops and reconnects makes it 2.
    return changed.wait_for(lock, timeout, [&] { return open_count >= n; });
}

bool ws_test_peer::wait_closed(int n, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return close_count >= n; });
}

std::vector<std::uint16_t> ws_test_peer::close_codes() const
{
    // One entry per closed connection, in the order they closed, matching close_reasons index by
    // index.
    std::lock_guard<std::mutex> lock(mutex);
    return codes;
}

std::vector<std::string> ws_test_peer::close_reasons() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return reasons;
}
