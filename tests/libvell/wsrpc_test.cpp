#include "eventually.h"
#include "log_capture.h"
#include "recording_rpc.h"
#include "ws_test_peer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace std::chrono_literals;
const std::string handshake_body = R"({"m":1,"a":{}})";

bool record_open(recording_rpc& rpc)
{
    return testsupport::eventually([&] {
        auto record = rpc.transport().get_metadata(rpc.current_conn());
        return record && record->is_ready();
    });
}

// Opens, sends the handshake and has the peer answer it.
void connect_ready(recording_rpc& rpc, ws_test_peer& peer, std::size_t seen_before = 0)
{
    rpc.open(peer.uri());
    ASSERT_TRUE(rpc.pump([&] { return peer.messages().size() > seen_before; }));
    auto handshake = peer.messages()[seen_before].payload;
    std::int32_t seq;
    std::memcpy(&seq, handshake.data() + 4, 4);
    int before = rpc.ready_calls;
    peer.send_packet(1, 5, kind_ackdone, seq, R"({"c":0,"a":{}})");
    ASSERT_TRUE(rpc.pump([&] { return rpc.ready_calls > before; }));
}

TEST(Wsrpc, FirstPassAfterOpenSendsOnlyTheHandshake)
{
    ws_test_peer peer;
    recording_rpc rpc;
    rpc.open(peer.uri());
    ASSERT_TRUE(record_open(rpc));
    ASSERT_TRUE(peer.wait_opened(1));

    // A request that is already waiting stays queued through the handshake
    // pass; until that pass nothing is sent.
    peer.send_packet(1, 5, kind_request, 7, R"({"m":9,"a":{}})");
    ASSERT_TRUE(testsupport::eventually([&] {
        auto record = rpc.transport().get_metadata(rpc.current_conn());
        return record && record->get_queue().size() == 1;
    }));
    EXPECT_TRUE(peer.messages().empty());
    rpc.handle();
    auto got = peer.wait_messages(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].opcode, 2);
    EXPECT_EQ(got[0].payload, packet_bytes(5, 1, 2, 1) + handshake_body);
    EXPECT_TRUE(rpc.calls.empty());

    // Requests are dispatched before the handshake is answered.
    ASSERT_TRUE(rpc.pump([&] { return rpc.calls.size() == 1; }));
    EXPECT_EQ(rpc.calls[0].hook, "request");
    EXPECT_EQ(rpc.calls[0].head.seq, 7);
    EXPECT_FALSE(rpc.ready());
}

TEST(Wsrpc, HandshakeAnswerIsRecognisedBySeqAlone)
{
    ws_test_peer peer;
    recording_rpc rpc;
    rpc.open(peer.uri());
    ASSERT_TRUE(rpc.pump([&] { return !peer.messages().empty(); }));

    rpc.do_notify(3, 3, {{"unit", 0}}); // not ready: nothing goes out
    peer.send_packet(1, 5, kind_ackdone, 99, R"({"c":0,"a":{}})");
    peer.send_packet(8, 8, kind_ackdone, 1, R"({"c":-1,"a":"failed"})");
    ASSERT_TRUE(rpc.pump([&] { return rpc.ready(); }));
    EXPECT_EQ(rpc.ready_calls, 1);
    ASSERT_EQ(rpc.calls.size(), 1u);
    EXPECT_EQ(rpc.calls[0].hook, "ackdone");
    EXPECT_EQ(rpc.calls[0].head.seq, 99);

    peer.send_packet(1, 5, kind_ackdone, 1, "{}");
    ASSERT_TRUE(rpc.pump([&] { return rpc.ready_calls == 2; }));
    EXPECT_EQ(rpc.calls.size(), 1u);
    EXPECT_EQ(peer.messages().size(), 1u);
}

TEST(Wsrpc, NotificationsAndRequestsShareTheCounterAnswersDoNot)
{
    ws_test_peer peer;
    recording_rpc rpc;
    rpc.answer_requests = true;
    connect_ready(rpc, peer);

    rpc.do_notify(0x103, 3, {{"unit", 0}});
    peer.send_packet(9, 5, kind_request, 41, R"({"m":5,"a":{}})");
    ASSERT_TRUE(rpc.pump([&] { return peer.messages().size() == 3; }));
    // A request whose sending fails still uses up its number.
    EXPECT_EQ(rpc.transport().send_request(77, 5, 1, 4, boost::json::object()), -1);
    EXPECT_EQ(rpc.transport().send_request(rpc.current_conn(), 5, 1, 4, boost::json::object()), 4);
    rpc.do_notify(3, 2, boost::json::array());

    auto got = peer.wait_messages(5);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[1].payload, packet_bytes(5, 3, 1, 2) + R"({"m":3,"a":{"unit":0}})");
    EXPECT_EQ(got[2].payload, packet_bytes(5, 9, 4, 41) + R"({"c":0,"a":{"m":5,"a":{}}})");
    EXPECT_EQ(got[3].payload, packet_bytes(5, 1, 2, 4) + R"({"m":4,"a":{}})");
    EXPECT_EQ(got[4].payload, packet_bytes(5, 3, 1, 5) + R"({"m":2,"a":[]})");
    EXPECT_TRUE(wait_log("No connection found with id 77"));
}

TEST(Wsrpc, ReceivedMessagesAreDecodedDispatchedByKindOrDropped)
{
    ws_test_peer peer;
    recording_rpc rpc;
    connect_ready(rpc, peer);
    clear_log();

    peer.send(packet_bytes(1, 5, 1, 2) + "{}", websocketpp::frame::opcode::text);
    peer.send(packet_bytes(1, 5, 1, 3));
    peer.send_packet(1, 5, kind_notify, 4, "1");
    peer.send_packet(1, 5, kind_request, 5, "{");
    peer.send_packet(1, 5, 9, 6, "{}", 7);
    peer.send_packet(1, 5, 0, 7, "{}");
    peer.send_packet(1, 5, 6, 8, "{}");
    peer.send_packet(1, 5, kind_reqcancel, 9, "null");
    peer.send_packet(1, 5, kind_ackprogress, 10, "[1,2]");
    peer.send_packet(1, 5, kind_notify, 11, R"("throw")");
    peer.send_packet(1, 5, kind_notify, 12, R"({"after":true})");
    ASSERT_TRUE(rpc.pump([&] { return rpc.calls.size() == 6; }));

    std::vector<std::string> hooks;
    std::vector<int> seqs;
    for (const auto& c : rpc.calls) {
        hooks.push_back(c.hook);
        seqs.push_back(c.head.seq);
        EXPECT_EQ(c.conn_id, rpc.current_conn());
    }
    // The request that is not JSON is passed on, with a null body, to be answered.
    EXPECT_EQ(hooks, (std::vector<std::string>{"notify", "request", "reqcancel", "ackprogress", "notify", "notify"}));
    EXPECT_EQ(seqs, (std::vector<int>{4, 5, 9, 10, 11, 12}));
    EXPECT_EQ(rpc.calls[0].body, boost::json::value(1));

    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Invalid websocket opcode 1");
    EXPECT_EQ(lines[1], "Dawf payload received");
    EXPECT_EQ(lines[2].rfind("Payload decode error ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "Packet handler error: unexpected body");
    EXPECT_EQ(peer.closed(), 0);
}

TEST(Wsrpc, ReconnectsAboutOnceASecondAndHandshakesAgain)
{
    auto peer = std::make_unique<ws_test_peer>();
    auto port = peer->port();
    recording_rpc rpc;
    connect_ready(rpc, *peer);
    peer.reset();

    // Three new connections, however slowly the machine runs, never two
    // within a second.
    std::vector<std::chrono::steady_clock::time_point> opens;
    int seen = rpc.current_conn();
    ASSERT_TRUE(rpc.pump(
        [&] {
            if (rpc.current_conn() != seen) {
                EXPECT_EQ(rpc.current_conn(), seen + 1);
                seen = rpc.current_conn();
                opens.push_back(std::chrono::steady_clock::now());
            }
            return opens.size() == 3;
        },
        30s));
    for (std::size_t i = 1; i < opens.size(); ++i)
        EXPECT_GE(opens[i] - opens[i - 1], 990ms);
    // Three failed attempts, and a line per change of state: lost once,
    // unreachable once, nothing more.
    const std::string uri = "ws://127.0.0.1:" + std::to_string(port);
    auto state_lines = [&] {
        std::vector<std::string> lines;
        for (const auto& line : log_lines())
            if (line.find(uri) != std::string::npos || line.rfind("Error initiating close", 0) == 0)
                lines.push_back(line.substr(0, line.find(uri) + uri.size()));
        return lines;
    };
    EXPECT_EQ(state_lines(), (std::vector<std::string>{"Connection to " + uri, "Cannot connect to " + uri}));

    ws_test_peer back(port);
    ASSERT_TRUE(rpc.pump([&] { return !back.messages().empty(); }, 3s));
    EXPECT_EQ(state_lines(),
              (std::vector<std::string>{"Connection to " + uri, "Cannot connect to " + uri, "Connected to " + uri}));
    auto handshake = back.messages()[0].payload;
    EXPECT_EQ(handshake.substr(0, 4), std::string("\x05\x01\x02\x00", 4));
    EXPECT_EQ(handshake.substr(8), handshake_body);
    std::int32_t seq;
    std::memcpy(&seq, handshake.data() + 4, 4);
    EXPECT_GE(seq, 2);
    back.send_packet(1, 5, kind_ackdone, seq, "{}");
    ASSERT_TRUE(rpc.pump([&] { return rpc.ready_calls == 2; }));
}

TEST(Wsrpc, CloseByeByeDropsTheRecordThenReopensAfterASecond)
{
    ws_test_peer peer;
    recording_rpc rpc;
    connect_ready(rpc, peer);
    int first = rpc.current_conn();
    rpc.close(0, "bye bye");
    EXPECT_EQ(rpc.transport().get_metadata(first), nullptr);
    EXPECT_TRUE(peer.wait_closed(1));
    ASSERT_TRUE(rpc.pump([&] { return peer.opened() == 2; }, 3s));
    EXPECT_EQ(rpc.current_conn(), first + 1);
    EXPECT_TRUE(rpc.ready());
}

// A URI that cannot be used is said once, then tried again quietly every
// second (it may be a name that resolves later).
TEST(Wsrpc, RefusedUriIsReportedOnceAndRetriedQuietly)
{
    for (const char* uri : {"wss://127.0.0.1:9/", "not a uri"}) {
        clear_log();
        recording_rpc rpc;
        rpc.open(uri);
        EXPECT_EQ(rpc.current_conn(), -1);
        rpc.pump([] { return false; }, 2300ms); // two retries at least
        auto lines = log_lines();
        ASSERT_EQ(lines.size(), 1u) << uri;
        EXPECT_EQ(lines[0].rfind(std::string("Cannot connect to ") + uri + ": ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(". Retrying every second."), std::string::npos) << lines[0];
        EXPECT_EQ(rpc.current_conn(), -1);
        EXPECT_FALSE(rpc.ready());
    }
}

} // namespace

namespace {

// A peer whose packets are large fills memory long before there are many of
// them: while the owner takes none, the connection is closed once 64 MiB
// wait (the usual reconnection follows).
TEST(Wsrpc, LargePacketsWaitingCloseTheConnection)
{
    ws_test_peer peer;
    recording_rpc rpc;
    clear_log();
    rpc.open(peer.uri());
    ASSERT_TRUE(record_open(rpc));
    ASSERT_TRUE(peer.wait_opened(1));
    const std::string body = R"({"m":9,"a":{"pad":")" + std::string(1 << 20, 'x') + R"("}})";
    for (int seq = 1; seq <= 70; ++seq)
        peer.send_packet(1, 5, kind_request, seq, body);
    ASSERT_TRUE(peer.wait_closed(1, std::chrono::seconds(30)));
    // The player closes with "policy violation"; a peer still writing
    // megabytes may see the connection end before it reads that close frame
    // (seen on a loaded machine), as an abnormal closure. The log says why.
    const int code = peer.close_codes().at(0);
    EXPECT_TRUE(code == close_policy_violation || code == 1006) << code;
    bool logged = false;
    for (const std::string& line : log_lines())
        logged = logged || line.find("bytes of packets waiting, closing it") != std::string::npos;
    EXPECT_TRUE(logged);
}

} // namespace
