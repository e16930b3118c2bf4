// Bounded soak: 50,000 packets of every sort to one player while the peer
// drops and reopens its server between batches.
#include "player_session.h"
#include "process_memory.h"

#include "eventually.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <websocketpp/base64/base64.hpp>
#include <websocketpp/sha1/sha1.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::resident_kib;

const std::string small_document =
    "<mlt title=\"soak\"><producer id=\"c\" in=\"0\" out=\"99\"><property name=\"length\">100</property>"
    "<property name=\"mlt_service\">color</property></producer><playlist id=\"p\"><entry producer=\"c\"/></playlist>"
    "</mlt>";

TEST(BrindelSoak, FiftyThousandMixedPacketsWithPeerRestarts)
{
    constexpr int batches = 5;
    constexpr int per_batch = 10000;
    player_session s;
    s.start({"-e", "play u0"});
    ASSERT_TRUE(s.wait_packets([&](const auto&) { return s.notifications(3).size() >= 1; }));

    std::mt19937 random(7);
    std::map<int, int> expected_code; // seq of each request that must be answered
    std::vector<int> unanswered;      // seq of requests that must not be
    long start_kib = -1;
    auto answers_so_far = [&] {
        std::map<int, int> count;
        for (const auto& p : s.packets())
            if (p.kind == 4 && p.seq > 100)
                ++count[p.seq];
        return count;
    };
    for (int batch = 0; batch < batches; ++batch) {
        for (int i = 0; i < per_batch; ++i) {
            int pick = static_cast<int>(random() % 100);
            if (pick < 55) {
                expected_code[s.exec("usta u0")] = 0;
            } else if (pick < 60) {
                expected_code[s.exec(pick % 2 ? "list u0" : "frob")] = 0;
            } else if (pick < 61) {
                expected_code[s.exec("push u0\n" + small_document)] = 0;
            } else if (pick < 70) {
                expected_code[s.request(pick % 2 ? R"({"m":5,"a":[]})" : "[1,2,3]")] = -1;
            } else if (pick < 75) {
                unanswered.push_back(s.request(R"({"m":9,"a":{}})"));
            } else if (pick < 85) {
                s.peer().send("\x01\x05\x02", websocketpp::frame::opcode::binary); // too short
            } else if (pick < 92) {
                s.peer().send(packet_bytes(1, 5, 2, 1) + "{\"m\":", websocketpp::frame::opcode::binary);
            } else {
                s.peer().send("text", websocketpp::frame::opcode::text);
            }
            // Keep a bounded number of answers outstanding.
            if (i % 500 == 499) {
                std::size_t want = expected_code.size();
                ASSERT_TRUE(s.wait_packets([&](const auto&) { return answers_so_far().size() >= want; }, 60s))
                    << "batch " << batch << " packet " << i;
            }
        }
        std::size_t want = expected_code.size();
        ASSERT_TRUE(s.wait_packets([&](const auto&) { return answers_so_far().size() >= want; }, 60s));
        if (batch == 0)
            start_kib = resident_kib(s.player().pid());
        if (batch + 1 < batches) {
            s.restart_peer();
            ASSERT_TRUE(s.wait_handshakes(batch + 2, 10s));
        }
    }
    long end_kib = resident_kib(s.player().pid());

    auto answers = answers_so_far();
    for (const auto& [seq, code] : expected_code) {
        ASSERT_EQ(answers[seq], 1) << "request " << seq;
    }
    for (int seq : unanswered)
        EXPECT_EQ(answers.count(seq), 0u) << "request " << seq;
    for (const auto& p : s.packets()) {
        if (p.kind == 4 && expected_code.count(p.seq)) {
            EXPECT_EQ(p.body.as_object().at("c"), boost::json::value(expected_code[p.seq])) << p.seq;
        }
    }
    std::printf("brindel resident memory: %ld KiB after the first batch, %ld KiB at the end\n", start_kib, end_kib);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory in quarantine, so only the plain build judges growth.
    EXPECT_LT(end_kib - start_kib, 64 * 1024);
#endif
    EXPECT_EQ(s.player().wait(0ms), -1) << "the player ended";
}

} // namespace

namespace {

// The controlling application's side gone wrong: it completes the WebSocket
// handshake, then sends "uls" requests as fast as it can and never reads a
// byte, on every connection the player makes.
class flooding_peer {
public:
    flooding_peer()
    {
        listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_fd, 4);
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        thread = std::thread([this] { run(); });
    }
    ~flooding_peer()
    {
        stop = true;
        thread.join();
        ::close(listen_fd);
    }
    int port = 0;
    std::atomic<int> connections{0};
    std::atomic<long> sent{0};

private:
    static std::string frame(const std::string& payload)
    {
        std::string f(1, '\x82'); // final binary frame, unmasked from a server
        if (payload.size() < 126) {
            f += static_cast<char>(payload.size());
        } else {
            f += static_cast<char>(126);
            f += static_cast<char>(payload.size() >> 8);
            f += static_cast<char>(payload.size() & 0xFF);
        }
        return f + payload;
    }

    static bool handshake(int fd)
    {
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string field = "Sec-WebSocket-Key: ";
        auto at = request.find(field);
        if (at == std::string::npos)
            return false;
        std::string key = request.substr(at + field.size(), request.find("\r\n", at) - at - field.size());
        key += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char digest[20];
        websocketpp::sha1::calc(key.data(), key.size(), digest);
        std::string response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Accept: " +
                               websocketpp::base64_encode(digest, 20) + "\r\n\r\n";
        return ::send(fd, response.data(), response.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(response.size());
    }

    void run()
    {
        while (!stop) {
            pollfd p{listen_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            int fd = ::accept(listen_fd, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++connections;
            timeval tv{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            if (handshake(fd)) {
                for (std::int32_t seq = 1; !stop; ++seq) {
                    std::string head{1, 5, 2, 0};
                    for (int i = 0; i < 4; ++i)
                        head += static_cast<char>((static_cast<std::uint32_t>(seq) >> (8 * i)) & 0xFF);
                    std::string f = frame(head + R"({"m":5,"a":{"cmdline":"uls"}})");
                    ssize_t n = ::send(fd, f.data(), f.size(), MSG_NOSIGNAL);
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        continue; // the player is busy: try again
                    if (n != static_cast<ssize_t>(f.size()))
                        break; // closed (a partial frame also ends this connection)
                    ++sent;
                }
            }
            ::close(fd);
        }
    }

    int listen_fd = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
};

TEST(BrindelSoak, APeerThatNeverReadsCannotGrowThePlayer)
{
    flooding_peer peer;
    auto env = player_session::dummy_drivers();
    testsupport::child_process player({BRINDEL_BINARY, "-uri", "ws://127.0.0.1:" + std::to_string(peer.port)}, env);
    ASSERT_TRUE(testsupport::eventually([&] { return peer.sent > 1000; }, 30s)) << player.error_output();
    const long start_kib = resident_kib(player.pid());
    long peak_kib = start_kib;
    // Until the player has given up on a connection and made a new one.
    bool reconnected = testsupport::eventually(
        [&] {
            peak_kib = std::max(peak_kib, resident_kib(player.pid()));
            return peer.connections >= 2 && peer.sent > 150000;
        },
        180s);
    EXPECT_TRUE(reconnected) << peer.sent << " requests sent";
    std::printf("resident memory %ld KiB after 1,000 requests, peak %ld KiB over %ld requests and %d connections\n",
                start_kib, peak_kib, peer.sent.load(), peer.connections.load());
    // Then the flood goes on for a while on the new connections.
    const long later = peer.sent + 150000;
    bool flooded_on = testsupport::eventually(
        [&] {
            peak_kib = std::max(peak_kib, resident_kib(player.pid()));
            return peer.sent > later;
        },
        120s);
    EXPECT_TRUE(flooded_on) << peer.sent << " requests sent";
    std::printf("peak %ld KiB over %ld requests and %d connections\n", peak_kib, peer.sent.load(),
                peer.connections.load());
#if !defined(__SANITIZE_ADDRESS__)
    // Judged as growth over the player's size once started, whatever MLT
    // build it loaded: at most what its queues may hold (64 MiB of packets
    // waiting, 16 MiB of answers unsent) and the allocator's slack, which
    // reached 19 MiB on a loaded machine (79-88 MiB grown on an idle one,
    // 99 MiB there); unbounded, this flood added more than 180 MiB.
    // (AddressSanitizer keeps freed memory aside, so memory is judged in
    // the plain build only.)
    EXPECT_LT(peak_kib - start_kib, 128 * 1024);
#endif
    const std::string log = player.error_output();
    EXPECT_TRUE(log.find("bytes waiting to be sent, closing it") != std::string::npos ||
                log.find("packets waiting, closing it") != std::string::npos)
        << log;
    player.signal(SIGTERM);
    player.wait(20s);
}

} // namespace
