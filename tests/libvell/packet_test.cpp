/*
 * Pins the byte layout that encode_packet writes and the rules by which decode_packet drops or
 * keeps input, then checks the order in which SafeQueue gives items back. Expected packets are
 * built with packet_bytes, whose own output is compared with literal bytes, so helper and encoder
 * cannot drift together unnoticed. The decoding tests also compare captured log lines, so the log
 * is cleared before the calls whose lines count.
 */
#include "log_capture.h"
#include "safe_queue.h"
#include "ws_test_peer.h"
#include "wspack.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(Packet, EncodesHeaderImageThenCompactBody)
{
    struct Case {
        wspack_head_struct head;
        const char* key;
        int number;
        boost::json::value args;
        std::string expected;
    };
    const Case cases[] = {
        {{5, 1, kind_request, 0, 1}, "m", 1, boost::json::object(), packet_bytes(5, 1, 2, 1) + R"({"m":1,"a":{}})"},
        {{5, 3, kind_notify, 0, 7}, "m", 3, {{"unit", 0}}, packet_bytes(5, 3, 1, 7) + R"({"m":3,"a":{"unit":0}})"},
        {{5, 9, kind_ackdone, 0, 41},
         "c",
         -2,
         {{"reason", "No content"}},
         packet_bytes(5, 9, 4, 41) + R"({"c":-2,"a":{"reason":"No content"}})"},
        {{5, 3, kind_notify, 0, -1}, "m", 2, nullptr, packet_bytes(5, 3, 1, -1) + R"({"m":2,"a":null})"},
    };
    // On a failure only the JSON is printed: substr(8) skips the eight header bytes, which are not
    // readable text.
    for (const auto& c : cases)
        EXPECT_EQ(encode_packet(c.head, c.key, c.number, c.args), c.expected) << c.expected.substr(8);
    // In order: src 5, dst 1, kind 2, reserved 0, then seq 1 in four bytes, lowest first. The
    // length is given because the literal holds zero bytes, at which a plain C string would end.
    EXPECT_EQ(packet_bytes(5, 1, 2, 1), std::string("\x05\x01\x02\x00\x01\x00\x00\x00", 8));
}

TEST(Packet, DecodingDropsWhatIsNotAPacketWithItsLogLine)
{
    struct Case {
        int opcode;
        std::string payload;
        std::string log;
    };
    const Case cases[] = {
        {1, packet_bytes(1, 5, 2, 1) + "{}", "Invalid websocket opcode 1"},
        {9, packet_bytes(1, 5, 2, 1) + "{}", "Invalid websocket opcode 9"},
        {2, packet_bytes(1, 5, 2, 1), "Dawf payload received"},
        {2, "", "Dawf payload received"},
    };
    for (const auto& c : cases) {
        clear_log();
        EXPECT_EQ(decode_packet(0, c.opcode, c.payload), nullptr);
        EXPECT_EQ(log_lines(), std::vector<std::string>{c.log});
    }
    // In turn: an object cut short, blanks only, two values in one body, a key without a value,
    // and a string that is not UTF-8.
    for (const char* body : {"{", " ", "1 2", "{\"m\":}", "\"\xff\""}) {
        // Not JSON: a notification is dropped; a request keeps its header,
        // with a null body, so that it can be answered.
        clear_log();
        EXPECT_EQ(decode_packet(0, 2, packet_bytes(1, 5, 1, 1) + body), nullptr) << body;
        auto request = decode_packet(0, 2, packet_bytes(1, 5, 2, 7) + body);
        ASSERT_NE(request, nullptr) << body;
        EXPECT_TRUE(request->body.is_null()) << body;
        EXPECT_EQ(request->head.seq, 7);
        auto lines = log_lines();
        // One line from each of the two decodes above, the dropped notification and the kept
        // request.
        ASSERT_EQ(lines.size(), 2u);
        for (const auto& line : lines)
            EXPECT_TRUE(std::regex_match(line, std::regex("Payload decode error [0-9]+:.+"))) << line;
    }
}

TEST(Packet, DecodingKeepsEveryHeaderAndAnyJsonValue)
{
    clear_log();
    auto one = decode_packet(3, 2, packet_bytes(1, 5, 2, 1) + "1");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->body, boost::json::value(1));
    EXPECT_EQ(one->conn_id, 3);

    // No header field is held to known values: kind 9, a negative seq and a reserved byte of 7 all
    // come through. Blanks around a JSON value are accepted, though a body of blanks alone is not.
    auto odd = decode_packet(0, 2, packet_bytes(200, 77, 9, -5, 7) + " \"x\" ");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->head.src, 200);
    EXPECT_EQ(odd->head.dst, 77);
    EXPECT_EQ(odd->head.kind, 9);
    EXPECT_EQ(odd->head.reserved, 7);
    EXPECT_EQ(odd->head.seq, -5);
    EXPECT_EQ(odd->body, boost::json::value("x"));
    EXPECT_TRUE(log_lines().empty());
}

TEST(SafeQueue, TakesOldestFirstAndNeverWaits)
{
    SafeQueue<int> q;
    EXPECT_TRUE(q.empty());
    EXPECT_FALSE(q.get());
    q.enq(1);
    q.enq(2);
    EXPECT_FALSE(q.empty());
    EXPECT_EQ(*q.get(), 1);
    EXPECT_EQ(*q.get(), 2);
    EXPECT_FALSE(q.get());
}

} // namespace
