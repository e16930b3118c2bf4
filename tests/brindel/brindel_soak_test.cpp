// Bounded soak: 50,000 packets of every sort to one player while the peer
// drops and reopens its server between batches.
#include "player_session.h"
#include "process_memory.h"

#include <gtest/gtest.h>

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
