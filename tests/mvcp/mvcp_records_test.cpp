/*
 * Checks the text and state classes of MVCP inside the test process, with no server or socket.
 * Literal lines go through the response, status, list and word parsers, and formatted records are
 * compared with the text they came from. Bad input must be refused without leaving half a result
 * behind. The notifier tests put statuses in by hand, one of them from a second thread, and look
 * at what readers, waiters and the hook receive.
 */
#include "protocol/mvcp_list.h"
#include "protocol/mvcp_notifier.h"
#include "protocol/mvcp_response.h"
#include "protocol/mvcp_status.h"
#include "protocol/mvcp_words.h"

#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <tuple>

namespace {

// The first line goes to the constructor and the others through add, in order. An empty vector
// makes at(0) throw, so callers pass at least one line.
mvcp_response response_of(const std::vector<std::string>& lines)
{
    mvcp_response r(lines.at(0));
    for (std::size_t i = 1; i < lines.size(); ++i)
        r.add(lines[i]);
    return r;
}

TEST(MvcpResponse, CodesAndText)
{
    struct Case {
        std::vector<std::string> lines;
        int code;
    };
    // The code is the number that opens the first line. Text without one gives 0, and 9999999999,
    // too big for a 32-bit int, gives 999999.
    const Case cases[] = {{{"200 OK"}, 200},  {{"404 Failed to locate or open clip"}, 404},
                          {{"OK then"}, 0},   {{""}, 0},
                          {{"201 OK", "U0"}, 201}, {{"9999999999 big"}, 999999}};
    for (const auto& c : cases) {
        auto r = response_of(c.lines);
        EXPECT_EQ(r.code(), c.code) << c.lines[0];
        EXPECT_EQ(r.lines(), c.lines);
    }
    // Each line gets its own line feed, so the empty third line shows as a second one at the end.
    EXPECT_EQ(response_of({"201 OK", "U0", ""}).text(), "201 OK\nU0\n\n");
}

TEST(MvcpStatus, FormatsAndParsesTheUstaLine)
{
    const std::string line = R"(0 playing "a.mp4" 58 1000 25.00 0 6999 7000 "a.mp4" 58 0 6999 7000 1 4 0)";
    // Whole records, field by field in USTA order.
    auto status = [](int unit, unit_status st, std::string clip, int position, int speed, double fps, int in, int out,
                     int length, std::string tail_clip, int tail_position, int tail_in, int tail_out, int tail_length,
                     int seekable, int generation, int clip_index) {
        mvcp_status_t s;
        s.unit = unit;
        s.status = st;
        s.clip = std::move(clip);
        s.position = position;
        s.speed = speed;
        s.fps = fps;
        s.in = in;
        s.out = out;
        s.length = length;
        s.tail_clip = std::move(tail_clip);
        s.tail_position = tail_position;
        s.tail_in = tail_in;
        s.tail_out = tail_out;
        s.tail_length = tail_length;
        s.seekable = seekable;
        s.generation = generation;
        s.clip_index = clip_index;
        return s;
    };
    mvcp_status_t s;
    ASSERT_TRUE(mvcp_status_parse(s, line));
    EXPECT_TRUE(s ==
                status(0, unit_playing, "a.mp4", 58, 1000, 25.0, 0, 6999, 7000, "a.mp4", 58, 0, 6999, 7000, 1, 4, 0));
    // Formatting must give back the very same text, including the quotes around names and two
    // decimals for 25.00.
    EXPECT_EQ(mvcp_status_format(s), line);

    mvcp_status_t named;
    // The quoted blank must not split the name, signs must survive, and an empty quoted name still
    // counts as a field.
    ASSERT_TRUE(mvcp_status_parse(named, R"(3 disconnected "a b" -5 -2000 29.97 1 2 3 "" 0 0 0 0 0 0 0)"));
    EXPECT_TRUE(named == status(3, unit_disconnected, "a b", -5, -2000, 29.97, 1, 2, 3, "", 0, 0, 0, 0, 0, 0, 0))
        << mvcp_status_format(named);

    // In order: an empty line, one field short, an unknown status word, an unclosed quote, a
    // position and a rate that are not numbers, and a position too big for an int.
    const char* malformed[] = {
        "",
        R"(0 playing "a.mp4" 58 1000 25.00 0 6999 7000 "a.mp4" 58 0 6999 7000 1 4)",
        R"(0 flying "a.mp4" 58 1000 25.00 0 6999 7000 "a.mp4" 58 0 6999 7000 1 4 0)",
        R"(0 playing "a.mp4 58 1000 25.00 0 6999 7000 "a.mp4" 58 0 6999 7000 1 4 0)",
        R"(0 playing "a.mp4" x 1000 25.00 0 6999 7000 "a.mp4" 58 0 6999 7000 1 4 0)",
        R"(0 playing "a.mp4" 58 1000 fast 0 6999 7000 "a.mp4" 58 0 6999 7000 1 4 0)",
        R"(0 playing "a.mp4" 99999999999 1000 25.00 0 6999 7000 "a.mp4" 58 0 6999 7000 1 4 0)",
    };
    for (const char* bad : malformed) {
        mvcp_status_t untouched;
        // The 7 is a marker. A parser that stored fields as it went would have put 58 here before
        // failing on a later one.
        untouched.position = 7;
        EXPECT_FALSE(mvcp_status_parse(untouched, bad)) << bad;
        EXPECT_EQ(untouched.position, 7);
    }
}

TEST(MvcpList, ParsesAResponseAndFormatsEntries)
{
    // After the reply line comes the generation, then one line per entry.
    mvcp_list list = mvcp_list_parse(
        response_of({"201 OK", "4", R"(0 "a.mp4" 0 6999 7000 7000 25.00)", R"(1 "b c" 10 19 50 10 30.00)", "garbage"}));
    EXPECT_EQ(list.generation, 4);
    auto fields = [](const mvcp_list_entry& e) {
        return std::make_tuple(e.clip, e.full, e.in, e.out, e.max, e.size, e.fps);
    };
    // The malformed line is left out.
    ASSERT_EQ(list.entries.size(), 2u);
    // Both ends count: 0 to 6999 is 7000 frames, and 10 to 19 below is 10 out of a possible 50.
    EXPECT_EQ(fields(list.entries[0]), std::make_tuple(0, std::string("a.mp4"), 0, 6999, 7000, 7000, 25.0));
    EXPECT_EQ(fields(list.entries[1]), std::make_tuple(1, std::string("b c"), 10, 19, 50, 10, 30.0));
    EXPECT_EQ(mvcp_list_entry_format(list.entries[1]), R"(1 "b c" 10 19 50 10 30.00)");

    // A name travels without its line ends and quotes, and comes back as it went.
    mvcp_list_entry odd = list.entries[1];
    // The carriage return and the line feed each become one blank, hence two blanks in the result,
    // and the double quote becomes a single one.
    odd.full = "x\r\ny\"z";
    auto back = mvcp_list_entry_parse(mvcp_list_entry_format(odd));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->full, "x  y'z");

    // An entry has exactly seven fields: six or eight are refused, as are an open quote and a clip
    // number that is not a number.
    for (const char* bad : {"", "0 a 1 2 3 4", "0 \"a 1 2 3 4 5", "x a 1 2 3 4 5.0", "0 a 1 2 3 4 5 6"})
        EXPECT_FALSE(mvcp_list_entry_parse(bad)) << bad;
    mvcp_list empty = mvcp_list_parse(response_of({"201 OK"}));
    EXPECT_EQ(empty.generation, 0);
    EXPECT_TRUE(empty.entries.empty());
}

TEST(MvcpNotifier, LatestPerUnitAndWaitForTheNext)
{
    mvcp_notifier n;
    // Asking for a unit that was never put still gives a status, carrying the number asked for.
    mvcp_status_t s = n.get(2);
    EXPECT_EQ(s.unit, 2);
    EXPECT_EQ(s.status, unit_not_loaded);

    // Positions keep coming until the waiter has seen one, whenever it
    // started waiting.
    std::atomic<bool> seen{false};
    std::thread player([&] {
        mvcp_status_t playing;
        playing.unit = 0;
        playing.status = unit_playing;
        for (playing.position = 10; !seen; ++playing.position) {
            n.put(playing);
            std::this_thread::yield();
        }
    });
    std::optional<mvcp_status_t> waited = n.wait(0);
    // Must come before join, since the player loops until it sees the flag. The ASSERT waits until
    // after join because leaving the test with a running thread would end the program.
    seen = true;
    player.join();
    ASSERT_TRUE(waited);
    EXPECT_EQ(waited->status, unit_playing);
    EXPECT_GE(waited->position, 10);
    mvcp_status_t last = n.get(0);
    EXPECT_GE(last.position, waited->position);

    // A stream of changes: everything so far at once, then nothing new.
    std::uint64_t version = mvcp_notifier::none_seen;
    auto all = n.wait_for_change(version, std::chrono::milliseconds(0));
    ASSERT_EQ(all.count(0), 1u);
    EXPECT_EQ(all[0], last);
    EXPECT_TRUE(n.wait_for_change(version, std::chrono::milliseconds(0)).empty());
    last.position += 1;
    n.put(last);
    EXPECT_EQ(n.wait_for_change(version, std::chrono::milliseconds(0)).at(0), last);

    n.disconnected();
    s = n.get(0);
    EXPECT_EQ(s.status, unit_disconnected);
    // Only the status changes on a disconnect; the last known position stays.
    EXPECT_EQ(s.position, last.position);
}

// A reader that cannot read between two changes still learns of each one:
// the hook gets every new status, in order, and nothing for a repeat.
TEST(MvcpNotifier, TheHookSeesEveryChangeInOrder)
{
    mvcp_notifier n;
    std::vector<std::pair<int, int>> seen; // unit, position
    std::vector<unit_status> statuses;
    // The vectors are read straight after put, without waiting, so the hook has to run before put
    // returns.
    n.on_change([&](const mvcp_status_t& s) {
        seen.emplace_back(s.unit, s.position);
        statuses.push_back(s.status);
    });
    mvcp_status_t s;
    s.status = unit_playing;
    // The second 6 repeats the whole status and is dropped: four puts, three calls.
    for (int position : {5, 6, 6, 8}) {
        s.position = position;
        n.put(s);
    }
    // Repeats are judged per unit, so the same values under a new unit number are a change.
    s.unit = 1;
    n.put(s);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 5}, {0, 6}, {0, 8}, {1, 8}}));

    seen.clear();
    statuses.clear();
    // Each known unit is reported once, in unit order.
    n.disconnected();
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 8}, {1, 8}}));
    EXPECT_EQ(statuses, (std::vector<unit_status>{unit_disconnected, unit_disconnected}));

    // An empty hook turns reporting off, so the new position 9 adds nothing to the two entries.
    n.on_change(nullptr);
    s.position = 9;
    n.put(s);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(MvcpWords, SplitsOnBlanksAndQuotes)
{
    std::vector<std::string> w;
    ASSERT_TRUE(split_words("  LOAD u0 \"my clip.mp4\"\t0 99 ", w));
    EXPECT_EQ(w, (std::vector<std::string>{"LOAD", "u0", "my clip.mp4", "0", "99"}));
    // The words replace what the vector held: empty input succeeds and clears the five from
    // before.
    ASSERT_TRUE(split_words("", w));
    EXPECT_TRUE(w.empty());
    EXPECT_FALSE(split_words("load u0 \"open", w));
    int v;
    EXPECT_TRUE(parse_int("-12", v));
    EXPECT_EQ(v, -12);
    // The whole text must be a number that fits an int, so a valid start such as 12 in "12a" is
    // not enough.
    for (const char* bad : {"", "12a", "1.5", "99999999999", "ten"})
        EXPECT_FALSE(parse_int(bad, v)) << bad;
}

} // namespace
