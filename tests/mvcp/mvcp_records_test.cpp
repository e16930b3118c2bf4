#include "protocol/mvcp_list.h"
#include "protocol/mvcp_notifier.h"
#include "protocol/mvcp_response.h"
#include "protocol/mvcp_status.h"
#include "protocol/mvcp_words.h"

#include <gtest/gtest.h>

#include <atomic>

#include <cstdlib>
#include <thread>
#include <tuple>

namespace {

mvcp_response response_of(std::vector<std::string> lines)
{
    auto r = mvcp_response_init();
    r->lines = std::move(lines);
    return r;
}

TEST(MvcpResponse, ErrorCodes)
{
    EXPECT_EQ(mvcp_response_get_error_code(nullptr), -1);
    struct Case {
        std::vector<std::string> lines;
        int code;
    };
    const Case cases[] = {{{}, -2},         {{"200 OK"}, 200}, {{"404 Failed to locate or open clip"}, 404},
                          {{"OK then"}, 0}, {{""}, 0},         {{"201 OK", "U0"}, 201}};
    for (const auto& c : cases) {
        auto r = response_of(c.lines);
        EXPECT_EQ(mvcp_response_get_error_code(r), c.code);
        EXPECT_EQ(mvcp_response_count(r), static_cast<int>(c.lines.size()));
        mvcp_response_close(r);
    }
    EXPECT_EQ(mvcp_response_count(nullptr), 0);
    EXPECT_EQ(mvcp_response_get_line(nullptr, 0), nullptr);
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
    EXPECT_EQ(mvcp_status_format(s), line);

    mvcp_status_t named;
    ASSERT_TRUE(mvcp_status_parse(named, R"(3 disconnected "a b" -5 -2000 29.97 1 2 3 "" 0 0 0 0 0 0 0)"));
    EXPECT_TRUE(named == status(3, unit_disconnected, "a b", -5, -2000, 29.97, 1, 2, 3, "", 0, 0, 0, 0, 0, 0, 0))
        << mvcp_status_format(named);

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
        untouched.position = 7;
        EXPECT_FALSE(mvcp_status_parse(untouched, bad)) << bad;
        EXPECT_EQ(untouched.position, 7);
    }
}

TEST(MvcpList, CountsAndParsesClipLines)
{
    // A list record as a caller builds it: zero-filled, then its response.
    auto list = static_cast<mvcp_list>(std::calloc(1, sizeof(mvcp_list_t)));
    EXPECT_EQ(mvcp_list_count(list), 0);
    list->response =
        response_of({"201 OK", "4", R"(0 "a.mp4" 0 6999 7000 7000 25.00)", R"(1 "b c" 10 19 50 10 30.00)", "garbage"});
    EXPECT_EQ(mvcp_list_count(list), 3);
    auto fields = [](const mvcp_list_entry_t& e) {
        return std::make_tuple(e.clip, e.full, e.in, e.out, e.max, e.size, e.fps);
    };
    mvcp_list_entry_t e;
    ASSERT_EQ(mvcp_list_get(list, 1, &e), 0);
    EXPECT_EQ(fields(e), std::make_tuple(1, std::string("b c"), 10, 19, 50, 10, 30.0));
    EXPECT_EQ(mvcp_list_entry_format(e), R"(1 "b c" 10 19 50 10 30.00)");
    EXPECT_EQ(mvcp_list_get(list, 2, &e), -1);
    EXPECT_EQ(mvcp_list_get(list, 3, &e), -1);
    EXPECT_EQ(mvcp_list_get(list, -1, &e), -1);
    EXPECT_EQ(e.clip, 1);
    mvcp_response_close(list->response);
    std::free(list);
}

TEST(MvcpNotifier, LatestPerUnitAndWaitForTheNext)
{
    mvcp_notifier_t n;
    mvcp_status_t s;
    mvcp_notifier_get(&n, &s, 2);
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
            mvcp_notifier_put(&n, playing);
            std::this_thread::yield();
        }
    });
    mvcp_status_t waited;
    EXPECT_EQ(mvcp_notifier_wait(&n, &waited), 0);
    seen = true;
    player.join();
    EXPECT_EQ(waited.status, unit_playing);
    EXPECT_GE(waited.position, 10);
    EXPECT_EQ(mvcp_notifier_wait(&n, &waited), -1); // nothing new within the second
    mvcp_status_t last;
    mvcp_notifier_get(&n, &last, 0);
    EXPECT_GE(last.position, waited.position);

    mvcp_notifier_disconnected(&n);
    mvcp_notifier_get(&n, &s, 0);
    EXPECT_EQ(s.status, unit_disconnected);
    EXPECT_EQ(s.position, last.position);
}

// A reader that cannot read between two changes still learns of each one:
// the hook gets every new status, in order, and nothing for a repeat.
TEST(MvcpNotifier, TheHookSeesEveryChangeInOrder)
{
    mvcp_notifier_t n;
    std::vector<std::pair<int, int>> seen; // unit, position
    std::vector<unit_status> statuses;
    mvcp_notifier_on_change(&n, [&](const mvcp_status_t& s) {
        seen.emplace_back(s.unit, s.position);
        statuses.push_back(s.status);
    });
    mvcp_status_t s;
    s.status = unit_playing;
    for (int position : {5, 6, 6, 8}) {
        s.position = position;
        mvcp_notifier_put(&n, s);
    }
    s.unit = 1;
    mvcp_notifier_put(&n, s);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 5}, {0, 6}, {0, 8}, {1, 8}}));

    seen.clear();
    statuses.clear();
    mvcp_notifier_disconnected(&n);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 8}, {1, 8}}));
    EXPECT_EQ(statuses, (std::vector<unit_status>{unit_disconnected, unit_disconnected}));

    mvcp_notifier_on_change(&n, nullptr);
    s.position = 9;
    mvcp_notifier_put(&n, s);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(MvcpWords, SplitsOnBlanksAndQuotes)
{
    std::vector<std::string> w;
    ASSERT_TRUE(split_words("  LOAD u0 \"my clip.mp4\"\t0 99 ", w));
    EXPECT_EQ(w, (std::vector<std::string>{"LOAD", "u0", "my clip.mp4", "0", "99"}));
    ASSERT_TRUE(split_words("", w));
    EXPECT_TRUE(w.empty());
    EXPECT_FALSE(split_words("load u0 \"open", w));
    int v;
    EXPECT_TRUE(parse_int("-12", v));
    EXPECT_EQ(v, -12);
    for (const char* bad : {"", "12a", "1.5", "99999999999", "ten"})
        EXPECT_FALSE(parse_int(bad, v)) << bad;
}

} // namespace
