/*
 * Plays the controlling side for a player process and keeps what the player sent as decoded
 * packets. The server's callback answers handshakes by itself, while a test sends requests and
 * finds their answers by seq. Waiting is polling: packets() decodes the server's whole message
 * list again on each call, behind the packets saved from replaced servers. Sending needs a live
 * server, so no request may fall between stop_peer() and restart_peer().
 */
#include "player_session.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace {
// A packet has eight header bytes, with the kind at offset 2 and seq at 4 to 7 in host byte order,
// then JSON. Only kind 2 with "m" equal to 1 is answered, by a kind 4 packet with the same seq.
void answer_handshakes(ws_test_peer& peer, const ws_test_peer::message& m)
{
    if (m.payload.size() <= 8 || m.payload[2] != 2)
        return;
    boost::json::error_code ec;
    auto body = boost::json::parse(m.payload.substr(8), ec);
    if (ec || !body.is_object() || body.as_object().if_contains("m") == nullptr ||
        body.as_object().at("m") != boost::json::value(1))
        return;
    std::int32_t seq;
    std::memcpy(&seq, m.payload.data() + 4, 4);
    peer.send_packet(1, 5, 4, seq, R"({"c":0,"a":{}})");
}
} // namespace

player_session::player_session(std::uint16_t port)
    : port(port), server(std::make_unique<ws_test_peer>(port, answer_handshakes))
{
    // The port the server reports replaces the argument, so start() and restart_peer() get the
    // real one even when 0 was passed.
    this->port = server->port();
}

std::map<std::string, std::string> player_session::dummy_drivers()
{
    return {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_RENDER_DRIVER", "software"}, {"SDL_AUDIODRIVER", "dummy"}};
}

void player_session::start(std::vector<std::string> args, std::map<std::string, std::string> env)
{
    args.insert(args.begin(), {BRINDEL_BINARY, "-uri", "ws://127.0.0.1:" + std::to_string(port)});
    // emplace leaves existing keys alone, so the caller's env wins over the dummy drivers.
    for (const auto& [k, v] : dummy_drivers())
        env.emplace(k, v);
    process = std::make_unique<testsupport::child_process>(args, env);
}

void player_session::restart_peer()
{
    // The packets are read before reset() because the messages go with the server. They already
    // include `earlier`, so repeated restarts accumulate. The old server must be gone before the
    // new one takes the same port.
    auto old = packets();
    earlier = old;
    server.reset();
    server = std::make_unique<ws_test_peer>(port, answer_handshakes);
}

std::vector<player_session::packet> player_session::packets() const
{
    std::vector<packet> result = earlier;
    if (!server)
        return result;
    for (const auto& m : server->messages()) {
        if (m.payload.size() <= 8)
            continue;
        packet p;
        p.src = static_cast<unsigned char>(m.payload[0]);
        p.dst = static_cast<unsigned char>(m.payload[1]);
        p.kind = static_cast<unsigned char>(m.payload[2]);
        std::int32_t seq;
        std::memcpy(&seq, m.payload.data() + 4, 4);
        p.seq = seq;
        boost::json::error_code ec;
        // A body that doesn't parse becomes null and its packet is still kept, so readers check
        // is_object() first.
        p.body = boost::json::parse(m.payload.substr(8), ec);
        result.push_back(std::move(p));
    }
    return result;
}

bool player_session::wait_packets(const std::function<bool(const std::vector<packet>&)>& done,
                                  std::chrono::milliseconds timeout)
{
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (done(packets()))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look catches packets that came during the final sleep, and gives a zero timeout one
    // check.
    return done(packets());
}

int player_session::request(const std::string& body_json)
{
    int seq = ++next_seq;
    server->send_packet(1, 5, 2, seq, body_json);
    return seq;
}

int player_session::exec(const std::string& cmdline)
{
    boost::json::object body{{"m", 5}, {"a", {{"cmdline", cmdline}}}};
    return request(boost::json::serialize(body));
}

bool player_session::answer(int seq, packet& done, std::chrono::milliseconds timeout)
{
    return wait_packets(
        [&](const std::vector<packet>& all) {
            for (const auto& p : all)
                if (p.kind == 4 && p.seq == seq) {
                    done = p;
                    return true;
                }
            return false;
        },
        timeout);
}

bool player_session::wait_handshakes(int count, std::chrono::milliseconds timeout)
{
    return wait_packets(
        [&](const std::vector<packet>& all) {
            // The count must match exactly: with two such packets present, waiting for 1 runs to
            // the timeout and returns false.
            return std::count_if(all.begin(), all.end(), [](const packet& p) { return p.kind == 2; }) == count;
        },
        timeout);
}

std::vector<player_session::packet> player_session::notifications(int method) const
{
    std::vector<packet> result;
    for (const auto& p : packets())
        if (p.kind == 1 && p.body.is_object() && p.body.as_object().if_contains("m") &&
            p.body.as_object().at("m") == boost::json::value(method))
            result.push_back(p);
    return result;
}
