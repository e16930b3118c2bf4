// Bounded soaks of mvcp-server: 20 clients at once, some streaming STATUS,
// connections dropped in the middle of a line; transport cycles that start and
// stop a unit's consumer.
#include "child_process.h"
#include "protocol/line_channel.h"
#include "client/mvcp_remote_parser.h"
#include "process_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::resident_kib;

TEST(MvcpServerSoak, TwentyClientsWithStatusStreamsAndDroppedConnections)
{
    testsupport::child_process server({MVCP_SERVER_BINARY, "-port", "0"});
    std::string line;
    ASSERT_TRUE(server.read_line(line));
    int port = std::stoi(line.substr(line.rfind(':') + 1));
    auto command = [&](line_channel& c, const std::string& text) {
        c.write_all(text + "\n");
        std::optional<mvcp_response> r = c.read_response();
        return r ? r->code() : -1;
    };
    auto client = [&] {
        auto c = std::make_unique<line_channel>(connect_tcp("127.0.0.1", port, 20));
        std::string greeting;
        c->read_line(greeting);
        return c;
    };
    {
        auto setup = client();
        ASSERT_EQ(command(*setup, "uadd null"), 201);
        ASSERT_EQ(command(*setup, "load u0 color:red"), 200);
        ::close(setup->descriptor());
    }
    long start_kib = resident_kib(server.pid());

    const std::pair<const char*, int> script[] = {{"usta u0", 202},  {"list u0", 201},  {"uls", 201},
                                                  {"frob", 400},     {"usta u9", 403},  {"goto u0 5", 200},
                                                  {"pause u0", 200}, {"step u0 1", 200}};
    std::atomic<int> failures{0};
    std::atomic<int> status_lines{0};
    std::atomic<bool> commands_done{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < 20; ++i) {
        clients.emplace_back([&, i] {
            if (i % 5 == 0) {
                auto c = client();
                c->write_all("STATUS\n");
                std::string status;
                while (!commands_done && c->read_line(status) == line_channel::result::line)
                    ++status_lines;
                ::close(c->descriptor()); // leaves without a word
                return;
            }
            auto c = client();
            for (int n = 0; n < 300; ++n) {
                const auto& [text, code] = script[(n + i) % 8];
                if (command(*c, text) != code)
                    ++failures;
                if (n % 100 == 99) { // another connection dies half-way through a line
                    int fd = connect_tcp("127.0.0.1", port, 20);
                    ::send(fd, "usta u", 6, MSG_NOSIGNAL);
                    ::close(fd);
                }
            }
            ::close(c->descriptor());
        });
    }
    for (int i = 0; i < 20; ++i)
        if (i % 5 != 0)
            clients[i].join();
    commands_done = true;
    {
        auto nudge = client(); // a change wakes the status streams so they notice the end
        command(*nudge, "goto u0 7");
        ::close(nudge->descriptor());
    }
    for (int i = 0; i < 20; i += 5)
        clients[i].join();

    EXPECT_EQ(failures, 0);
    EXPECT_GT(status_lines, 0);
    auto last = client();
    EXPECT_EQ(command(*last, "usta u0"), 202);
    ::close(last->descriptor());
    long end_kib = resident_kib(server.pid());
    std::printf("mvcp-server resident memory: %ld KiB before the clients, %ld KiB after\n", start_kib, end_kib);
    EXPECT_EQ(server.wait(std::chrono::milliseconds(0)), -1);
}

// A consumer started and then paused, reversed into the start or run into the
// end of its clip before its first frames were shown used to leave MLT's
// threads waiting for each other, so the next STOP never answered (within a
// few hundred cycles). Every command must answer within 10 s.
TEST(MvcpServerSoak, TransportCyclesAlwaysAnswer)
{
    testsupport::child_process server({MVCP_SERVER_BINARY, "-port", "0"});
    std::string line;
    ASSERT_TRUE(server.read_line(line));
    line_channel c(connect_tcp("127.0.0.1", std::stoi(line.substr(line.rfind(':') + 1)), 20));
    timeval limit{10, 0};
    ASSERT_EQ(::setsockopt(c.descriptor(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
    ASSERT_EQ(c.read_line(line), line_channel::result::line);
    auto command = [&](const std::string& text) {
        c.write_all(text + "\n");
        std::optional<mvcp_response> r = c.read_response();
        return r ? r->code() : -1;
    };
    ASSERT_EQ(command("uadd null"), 201);

    const std::vector<std::vector<std::string>> cycles = {
        {"load u0 color:red", "play u0", "pause u0", "stop u0"},
        {"load u0 color:red", "play u0", "play u0 0", "stop u0"},
        {"load u0 color:red", "play u0 -1000", "stop u0"},
        {"load u0 color:red 0 4", "goto u0 0", "play u0 5000", "stop u0"},
    };
    for (const auto& cycle : cycles) {
        for (int n = 0; n < 500; ++n)
            for (const auto& text : cycle)
                ASSERT_EQ(command(text), 200) << "\"" << text << "\" in cycle " << n << " of " << cycle[1];
    }
    EXPECT_EQ(command("usta u0"), 202);
    ::close(c.descriptor());
}

} // namespace
