// A running brindel measured as its users see it, beside what it is held to
// in the same run:
//  - request-to-answer times of MVCP command lines and small pushes sent one
//    at a time by a peer on loopback, against the transport's own echo round
//    trip, in three consecutive runs;
//  - the player's CPU use while its unit is stopped;
//  - playing a generated 720p25 clip: CPU, frames per wall second and the
//    frames MLT reports dropped, beside mvcp-server playing the same clip
//    with the same consumer; the player's status notifications counted
//    against the positions played, beside the statuses mvcp-server's STATUS
//    stream brings for the same clip.
// Usage: brindel_bench [COMMANDS [PUSHES [PLAY_SECONDS]]]
#include "child_process.h"
#include "client/mvcp_remote_parser.h"
#include "player_session.h"
#include "round_trip.h"
#include "run_process.h"
#include "temp_dir.h"

#include <boost/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;
const char profile[] = "atsc_720p_25";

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

const std::map<std::string, std::string> dummy_drivers{
    {"SDL_VIDEODRIVER", "dummy"}, {"SDL_RENDER_DRIVER", "software"}, {"SDL_AUDIODRIVER", "dummy"}};

// brindel on a peer that answers its handshake, taking requests in blocks.
class player_link {
public:
    player_link()
        : peer(0,
               [this](ws_test_peer& p, const ws_test_peer::message& m) {
                   if (m.payload.size() > 15 && m.payload[2] == 2 && m.payload.compare(8, 7, "{\"m\":1,") == 0) {
                       std::int32_t seq;
                       std::memcpy(&seq, m.payload.data() + 4, 4);
                       p.send_packet(1, 5, 4, seq, "{}");
                       connected = true;
                   } else if (auto* d = current.load()) {
                       d->on_message(p, m);
                   }
               }),
          player({BRINDEL_BINARY, "-uri", peer.uri(), "-e", "play u0"}, dummy_drivers)
    {
    }
    ~player_link()
    {
        player.signal(SIGTERM);
        player.wait();
    }

    std::vector<double> run(const std::vector<std::string>& bodies)
    {
        auto until = clock_type::now() + std::chrono::minutes(5);
        while (!connected && clock_type::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        round_trip_driver d(bodies, true);
        current = &d;
        d.start(peer);
        d.wait_until(until);
        current = nullptr;
        if (!d.done()) {
            std::fprintf(stderr, "brindel_bench: the player stopped answering\n%s", player.error_output().c_str());
            std::exit(1);
        }
        return d.rtt_us(0, bodies.size());
    }
    int pid() const { return player.pid(); }
    void send(const std::string& body) { peer.send_packet(1, 5, 2, 999999, body); }

private:
    std::atomic<round_trip_driver*> current{nullptr};
    std::atomic<bool> connected{false};
    ws_test_peer peer;
    testsupport::child_process player;
};

// One run of the round trips: after a warm-up, blocks of `usta u0` alternate
// with blocks of the echo, so that both meet the same moments of a shared
// machine; then the pushes. Returns the ratio of the p99s.
double round_trip_run(int commands, int pushes, bool measure_idle)
{
    constexpr int blocks = 10;
    echo_link echo_side;
    // The same echo as a program of its own: its round trips cross between
    // processes as brindel's do (a costly switch on some virtual machines).
    echo_link echo_process(WS_ECHO_BINARY);
    player_link player;
    // Not counted: both sides' first requests, while the player may still be
    // starting its window and loading MLT's modules.
    echo_side.run(200);
    echo_process.run(200);
    player.run(std::vector<std::string>(200, R"({"m":5,"a":{"cmdline":"usta u0"}})"));
    // A block's first round trip follows the other side's block, when the
    // threads that serve it have gone to sleep: ten of them in 1,000 are
    // usually the slowest 1 % on both sides. They are counted (requests do
    // come after pauses), and the p99 without them is shown beside it.
    std::vector<double> echo, usta, echo_back_to_back, usta_back_to_back, process_echo;
    for (int b = 0; b < blocks; ++b) {
        int n = commands / blocks + (b < commands % blocks ? 1 : 0);
        if (n == 0)
            continue;
        auto e = echo_side.run(n);
        echo.insert(echo.end(), e.begin(), e.end());
        echo_back_to_back.insert(echo_back_to_back.end(), e.begin() + 1, e.end());
        auto pe = echo_process.run(n);
        process_echo.insert(process_echo.end(), pe.begin(), pe.end());
        auto u = player.run(std::vector<std::string>(n, R"({"m":5,"a":{"cmdline":"usta u0"}})"));
        usta.insert(usta.end(), u.begin(), u.end());
        usta_back_to_back.insert(usta_back_to_back.end(), u.begin() + 1, u.end());
    }
    std::vector<std::string> push_bodies;
    for (int i = 0; i < pushes; ++i)
        push_bodies.push_back(push_body(i));
    print_round_trips("echo", echo, 0);
    print_round_trips("echo proc", process_echo, 0);
    print_round_trips("usta u0", usta, 0);
    if (pushes > 0)
        print_round_trips("push", player.run(push_bodies), 0);
    double ratio = percentiles_of(usta).p99 / percentiles_of(echo).p99;
    std::printf("p99 usta/echo %.2f (goal: at most 2); without each block's first: %.2f; "
                "against the echo process: %.2f\n",
                ratio, percentiles_of(usta_back_to_back).p99 / percentiles_of(echo_back_to_back).p99,
                percentiles_of(usta).p99 / percentiles_of(process_echo).p99);
    // Two echoes that do the same work: how far apart the machine alone puts
    // two p99s in this run.
    std::printf("p99 echo process/echo %.2f (control: same work)\n",
                percentiles_of(process_echo).p99 / percentiles_of(echo).p99);

    if (measure_idle) {
        player.send(R"({"m":5,"a":{"cmdline":"stop u0"}})");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        double before = cpu_seconds(player.pid());
        std::this_thread::sleep_for(std::chrono::seconds(10));
        double idle = (cpu_seconds(player.pid()) - before) / 10.0;
        std::printf("idle CPU (unit stopped, 10 s): %.2f %% of one core (goal: at most 1)\n", idle * 100);
    }
    return ratio;
}

// A clip with motion in every frame and a tone, like a real programme.
std::string make_clip(const testsupport::TempDir& dir, int seconds)
{
    const std::string path = dir.file("clip-720p25.mp4");
    const std::string d = std::to_string(seconds);
    auto r = testsupport::run_process({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc2=s=1280x720:r=25:d=" + d, "-f", "lavfi", "-i",
                                       "sine=f=440:r=48000:d=" + d, "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                       "-c:a", "aac", "-ac", "2", "-shortest", path});
    if (r.status != 0) {
        std::fprintf(stderr, "brindel_bench: ffmpeg could not make the clip: %s", r.err.c_str());
        std::exit(1);
    }
    return path;
}

struct playing_figures {
    double cpu = 0;         // share of one core
    double frame_rate = 0;  // positions played per wall second
    long dropped = 0;       // MLT's drop_count over the window
    long positions = 0;     // positions played in the window
    long reports = 0;       // statuses reported in the window (notifications, STATUS lines)
    long repeats = 0;       // ... that repeat the position before
    long steps = 0;         // ... that move on by more than one frame
};

// Counts the reports of one window, given the position before it.
void count_reports(playing_figures& f, long previous, const std::vector<long>& positions)
{
    for (long position : positions) {
        ++f.reports;
        f.repeats += position == previous;
        f.steps += position > previous + 1;
        previous = position;
    }
}

void print_playing(const char* name, const playing_figures& f)
{
    std::printf("%-12s CPU %6.1f %% of one core  %6.2f frames/s  %4ld dropped", name, f.cpu * 100, f.frame_rate,
                f.dropped);
    std::printf("\n%-12s %ld statuses reported for %ld positions played: %ld repeated, %ld moved on by more "
                "than one frame\n",
                "", f.reports, f.positions, f.repeats, f.steps);
}

long number_in(const std::string& response)
{
    // "202 OK\nVALUE\n": the value is the second line.
    auto eol = response.find('\n');
    return eol == std::string::npos ? -1 : std::atol(response.c_str() + eol + 1);
}

const boost::json::value* argument(const player_session::packet& p, const char* key)
{
    if (!p.body.is_object())
        return nullptr;
    auto* a = p.body.as_object().if_contains("a");
    return a && a->is_object() ? a->as_object().if_contains(key) : nullptr;
}

std::string brindel_response(player_session& s, const std::string& cmdline)
{
    player_session::packet done;
    if (!s.answer(s.exec(cmdline), done)) {
        std::fprintf(stderr, "brindel_bench: no answer to \"%s\"\n%s", cmdline.c_str(),
                     s.player().error_output().c_str());
        std::exit(1);
    }
    auto* r = argument(done, "response");
    return r && r->is_string() ? std::string(r->as_string()) : "";
}

long last_position(const std::vector<player_session::packet>& notes)
{
    for (auto it = notes.rbegin(); it != notes.rend(); ++it)
        if (auto* p = argument(*it, "position"))
            return static_cast<long>(p->to_number<double>());
    return -1;
}

playing_figures brindel_playing(const std::string& clip, int seconds)
{
    player_session s;
    s.start({"-profile", profile});
    if (!s.wait_handshakes(1, std::chrono::seconds(30))) {
        std::fprintf(stderr, "brindel_bench: the player did not connect\n%s", s.player().error_output().c_str());
        std::exit(1);
    }
    brindel_response(s, "load u0 " + clip);
    brindel_response(s, "play u0");
    // Past the first second, so start-up is not measured.
    if (!s.wait_packets([&](const auto&) { return last_position(s.notifications(3)) >= 25; },
                        std::chrono::seconds(60))) {
        std::fprintf(stderr, "brindel_bench: the clip does not play\n%s", s.player().error_output().c_str());
        std::exit(1);
    }
    playing_figures f;
    const std::size_t first_note = s.notifications(3).size();
    const long first_position = last_position(s.notifications(3));
    const long first_dropped = number_in(brindel_response(s, "uget u0 drop_count"));
    const double first_cpu = cpu_seconds(s.player().pid());
    const auto start = clock_type::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = cpu_seconds(s.player().pid()) - first_cpu;
    const double wall = std::chrono::duration<double>(clock_type::now() - start).count();
    const long dropped = number_in(brindel_response(s, "uget u0 drop_count"));
    auto notes = s.notifications(3);
    notes.erase(notes.begin(), notes.begin() + first_note);
    std::vector<long> positions;
    for (const auto& n : notes)
        if (auto* p = argument(n, "position"))
            positions.push_back(static_cast<long>(p->to_number<double>()));
    count_reports(f, first_position, positions);
    f.cpu = cpu / wall;
    f.positions = (positions.empty() ? first_position : positions.back()) - first_position;
    f.frame_rate = f.positions / wall;
    f.dropped = dropped - first_dropped;
    s.player().signal(SIGTERM);
    s.player().wait();
    return f;
}

std::string server_response(mvcp_parser& parser, const std::string& command)
{
    std::optional<mvcp_response> r = parser.execute(command);
    return r ? r->text() : "";
}

int server_position(mvcp_parser& parser)
{
    return parser.notifier().get(0).position;
}

playing_figures server_playing(const std::string& clip, int seconds)
{
    testsupport::child_process server({MVCP_SERVER_BINARY, "-port", "0", "-profile", profile}, dummy_drivers);
    std::string line;
    if (!server.read_line(line, std::chrono::seconds(30)) || line.rfind(':') == std::string::npos) {
        std::fprintf(stderr, "brindel_bench: mvcp-server did not start\n%s", server.error_output().c_str());
        std::exit(1);
    }
    mvcp_remote_parser parser("127.0.0.1", std::stoi(line.substr(line.rfind(':') + 1)));
    parser.connect();
    server_response(parser, "uadd sdl2");
    server_response(parser, "load u0 " + clip);
    server_response(parser, "play u0");
    auto until = clock_type::now() + std::chrono::seconds(60);
    while (server_position(parser) < 25 && clock_type::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    playing_figures f;
    std::mutex reported_mutex;
    std::vector<long> reported;
    parser.notifier().on_change([&](const mvcp_status_t& status) {
        std::lock_guard<std::mutex> lock(reported_mutex);
        if (status.unit == 0)
            reported.push_back(status.position);
    });
    const int first_position = server_position(parser);
    const long first_dropped = number_in(server_response(parser, "uget u0 drop_count"));
    const double first_cpu = cpu_seconds(server.pid());
    const auto start = clock_type::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = cpu_seconds(server.pid()) - first_cpu;
    const double wall = std::chrono::duration<double>(clock_type::now() - start).count();
    parser.notifier().on_change(nullptr);
    f.positions = server_position(parser) - first_position;
    {
        std::lock_guard<std::mutex> lock(reported_mutex);
        count_reports(f, first_position, reported);
    }
    f.dropped = number_in(server_response(parser, "uget u0 drop_count")) - first_dropped;
    f.cpu = cpu / wall;
    f.frame_rate = f.positions / wall;
    server.signal(SIGTERM);
    server.wait();
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    int commands = argc > 1 ? std::atoi(argv[1]) : 1000;
    int pushes = argc > 2 ? std::atoi(argv[2]) : 100;
    int play_seconds = argc > 3 ? std::atoi(argv[3]) : 20;
    if (commands <= 0 || pushes < 0 || play_seconds <= 0)
        return 2;

    std::vector<double> ratios;
    for (int run = 1; run <= 3; ++run) {
        std::printf("run %d\n", run);
        ratios.push_back(round_trip_run(commands, pushes, run == 1));
    }
    std::printf("p99 usta/echo in 3 runs: %.2f, %.2f, %.2f (goal: each at most 2)\n", ratios[0], ratios[1],
                ratios[2]);

    testsupport::TempDir dir;
    const std::string clip = make_clip(dir, play_seconds + 20);
    std::printf("playing a 720p25 H.264 clip for %d s, sdl2 consumer with dummy drivers, profile %s\n",
                play_seconds, profile);
    playing_figures player = brindel_playing(clip, play_seconds);
    print_playing("brindel", player);
    playing_figures server = server_playing(clip, play_seconds);
    print_playing("mvcp-server", server);
    std::printf("CPU brindel/mvcp-server %.2f (goal: at most 1.25); frames/s %.2f vs %.2f, dropped %ld vs %ld "
                "(goal: no worse); status notifications %ld for %ld position changes (goal: one per change)\n",
                server.cpu > 0 ? player.cpu / server.cpu : 0.0, player.frame_rate, server.frame_rate, player.dropped,
                server.dropped, player.reports, player.reports - player.repeats);
    return 0;
}
