// Request-to-answer times of a running brindel: MVCP command lines and small
// pushes sent one at a time by a peer on loopback, beside the transport's own
// echo round trip in the same run, and the player's CPU use while idle.
// Usage: brindel_bench [COMMANDS [PUSHES]]
#include "child_process.h"
#include "round_trip.h"

#include <boost/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

double cpu_seconds(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i)
        fields >> skip;
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    return double(utime + stime) / sysconf(_SC_CLK_TCK);
}

std::string push_body(int n)
{
    std::string doc = "<mlt title=\"bench" + std::to_string(n) +
                      "\"><producer id=\"c\" in=\"0\" out=\"999\"><property name=\"length\">1000</property>"
                      "<property name=\"mlt_service\">color</property><property name=\"resource\">red</property>"
                      "</producer><playlist id=\"p\"><entry producer=\"c\"/></playlist></mlt>";
    return boost::json::serialize(boost::json::object{{"m", 5}, {"a", {{"cmdline", "push u0\n" + doc}}}});
}

} // namespace

int main(int argc, char** argv)
{
    int commands = argc > 1 ? std::atoi(argv[1]) : 1000;
    int pushes = argc > 2 ? std::atoi(argv[2]) : 100;
    if (commands <= 0 || pushes < 0)
        return 2;
    std::vector<std::string> bodies(commands, R"({"m":5,"a":{"cmdline":"usta u0"}})");
    for (int i = 0; i < pushes; ++i)
        bodies.push_back(push_body(i));

    auto echo = echo_baseline(commands);
    round_trip_driver d(bodies, true);
    ws_test_peer peer(0, [&](ws_test_peer& p, const ws_test_peer::message& m) { d.on_message(p, m); });
    testsupport::child_process player(
        {BRINDEL_BINARY, "-uri", peer.uri(), "-e", "play u0"},
        {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_RENDER_DRIVER", "software"}, {"SDL_AUDIODRIVER", "dummy"}});
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!d.done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!d.done()) {
        std::fprintf(stderr, "brindel_bench: the player stopped answering\n%s", player.error_output().c_str());
        return 1;
    }
    auto command_rtts = d.rtt_us(0, commands);
    print_round_trips("usta u0", command_rtts, 0);
    print_round_trips("push", d.rtt_us(commands, commands + pushes), 0);

    peer.send_packet(1, 5, 2, 999999, R"({"m":5,"a":{"cmdline":"stop u0"}})");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double before = cpu_seconds(player.pid());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    double idle = (cpu_seconds(player.pid()) - before) / 10.0;
    std::printf("idle CPU (unit stopped, 10 s): %.2f %% of one core (goal: at most 1)\n", idle * 100);
    std::printf("p99 usta/echo %.2f (goal: at most 2)\n", percentiles_of(command_rtts).p99 / percentiles_of(echo).p99);
    player.signal(SIGTERM);
    return 0;
}
