// brindel-console at a terminal, as a person uses it: typed short commands,
// text answers, one line per change of clip or state and the position on a
// line rewritten in place. Driven through a pseudo-terminal.
#include "child_process.h"
#include "player_session.h"
#include "programme_signal.h"
#include "pty_terminal.h"
#include "run_process.h"
#include "temp_dir.h"
#include "timecode.h"
#include "transport_keys.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using testsupport::pty_terminal;

// Checks typed-time parsing in both directions: text to frame number through the table, then frame
// number to text. The table mixes accepted and refused spellings, and a refusal must also explain
// itself.
TEST(ConsoleTime, TypedTimesNameFrames)
{
    struct Case {
        const char* typed;
        double fps;
        int frame; // -1: refused
    };
    // The seconds are multiplied by the rate and the fraction of a frame is dropped: "12.5" at 25
    // is 312.5, so 312, and "2" at 29.97 is 59.94, so 59. "1:02" is 62 seconds, so 1550. An "f"
    // number needs no rate, which is why "F7" passes at 0 fps while "3" does not. The field after
    // a colon must stay below 60, and a time whose frame would not fit an int is refused.
    const Case cases[] = {
        {"12.5", 25, 312},  {"0", 25, 0},      {"1:02", 25, 1550}, {"01:02:03.480", 25, 93087},
        {"2", 29.97, 59},   {"f250", 25, 250}, {"F7", 0, 7},       {"00:00.04", 25, 1},
        {"x", 25, -1},      {"-3", 25, -1},    {"1:60", 25, -1},   {"1:2:3:4", 25, -1},
        {"1.2.3", 25, -1},  {"f", 25, -1},     {"f-1", 25, -1},    {"f2.5", 25, -1},
        {"1.5:00", 25, -1}, {"", 25, -1},      {"3", 0, -1},       {"99999999999", 25, -1},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a message left by an earlier refusal can't satisfy the check
        // that this one gave a reason.
        std::string why;
        std::optional<int> frame = frame_of_time(c.typed, c.fps, why);
        if (c.frame < 0) {
            EXPECT_FALSE(frame) << c.typed;
            EXPECT_FALSE(why.empty()) << c.typed;
        } else {
            // Compared as optionals, so a wrongly refused time is reported as a failure and an
            // empty value is never dereferenced.
            EXPECT_EQ(frame, std::optional<int>(c.frame)) << c.typed;
        }
    }
    // 93087 frames at 25 a second are 3723.48 seconds, the reverse of the table's entry. One frame
    // at 30 is 33.3 ms, cut to .033, and without a rate no time can be given, hence the dashes.
    EXPECT_EQ(timecode_of(93087, 25), "01:02:03.480");
    EXPECT_EQ(timecode_of(1, 30), "00:00:00.033");
    EXPECT_EQ(timecode_of(5, 0), "--:--:--.---");
}

// The bottom line: [state timecode fPOSITION/LENGTH] > typing.
std::function<bool(const std::vector<std::string>&)> bottom_line_shows(const std::string& part)
{
    // The text is captured by copy because the returned function outlives the argument, which is
    // usually a temporary built from a literal. It may match anywhere in the last line.
    return [part](const std::vector<std::string>& lines) { return lines.back().find(part) != std::string::npos; };
}

int count_lines(const std::vector<std::string>& lines, const std::string& prefix)
{
    int n = 0;
    // A line shorter than the prefix compares unequal, so it is not counted; each match adds 1
    // through the bool.
    for (const std::string& line : lines)
        n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// The port the console at `console` says it listens on, or 0.
int listening_port(pty_terminal& console)
{
    int port = 0;
    // The predicate hands the port out through the captured variable. If the wait ends without a
    // match it is still 0, which callers must check before using it.
    console.wait_for([&port](const std::vector<std::string>& lines) {
        static const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+); start the player with: .*");
        std::smatch m;
        for (const std::string& line : lines)
            if (std::regex_match(line, m, listening))
                port = std::stoi(m[1]);
        return port != 0;
    });
    return port;
}

// The status line a WebSocket handshake to 127.0.0.1:`port` is answered with.
std::string handshake_answer(int port, const std::string& origin_header)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Stays empty when connecting or writing fails, so a caller's comparison with a status line
    // fails and doesn't pass by accident.
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        // origin_header is either empty or one whole header line with its own line ending; the
        // "\r\n" added after it is the blank line that ends the request.
        const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                    "Sec-WebSocket-Version: 13\r\n" +
                                    origin_header + "\r\n";
        // Limits each read to 30 seconds, so a server that accepts and says nothing can't hang the
        // test.
        timeval patience{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        // Reading stops at the first carriage return, which keeps the status line alone; the
        // remaining headers are dropped with the socket.
        if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char c;
            while (::read(fd, &c, 1) == 1 && c != '\r')
                answer += c;
        }
    }
    ::close(fd);
    return answer;
}

// Without --web as with it, a page of another site open in a browser may
// not take the player's place (a browser sends its Origin; the player none).
TEST(BrindelConsoleOrigin, OnlyThePlayerOrTheConsolesOwnPageIsAccepted)
{
    for (const bool web : {false, true}) {
        std::vector<std::string> argv{BRINDEL_CONSOLE_BINARY, "0"};
        if (web)
            argv.push_back("--web");
        // At a terminal, so that its input stays open while the test knocks.
        pty_terminal console(argv);
        const int p = listening_port(console);
        ASSERT_GT(p, 0) << console.screen_text();
        // The console's own origin includes its port, so it can be built only once the listening
        // line has been read.
        const std::string own = "Origin: http://127.0.0.1:" + std::to_string(p) + "\r\n";
        // A page on another site is refused, and so is "null", which browsers send for pages with
        // an opaque origin, such as sandboxed frames.
        EXPECT_EQ(handshake_answer(p, "Origin: http://evil.example\r\n"), "HTTP/1.1 403 Forbidden") << web;
        EXPECT_EQ(handshake_answer(p, "Origin: null\r\n"), "HTTP/1.1 403 Forbidden") << web;
        EXPECT_EQ(handshake_answer(p, own), "HTTP/1.1 101 Switching Protocols") << web;
        EXPECT_EQ(handshake_answer(p, ""), "HTTP/1.1 101 Switching Protocols") << web;
    }
}

// What each transport key sends, from the speed the player is at.
TEST(TransportKeys, EachKeySendsWhatEditorsExpect)
{
    // Speeds are in thousandths of normal. Shuttling doubles the speed in the direction already
    // playing and stops at 4000: 1000 gives 2000, 4000 stays. From the opposite direction, or from
    // 500, it starts at normal speed. Stepping while playing needs a pause sent first, and going
    // to a point leaves the speed as it was.
    const struct {
        transport_key key;
        int speed;
        std::vector<std::string> lines;
        int after;
    } cases[] = {
        {transport_key::shuttle_forward, 0, {"exec play u0 1000"}, 1000},
        {transport_key::shuttle_forward, 1000, {"exec play u0 2000"}, 2000},
        {transport_key::shuttle_forward, 4000, {"exec play u0 4000"}, 4000},
        {transport_key::shuttle_forward, -2000, {"exec play u0 1000"}, 1000},
        {transport_key::shuttle_forward, 500, {"exec play u0 1000"}, 1000},
        {transport_key::shuttle_back, 1000, {"exec play u0 -1000"}, -1000},
        {transport_key::shuttle_back, -1000, {"exec play u0 -2000"}, -2000},
        {transport_key::shuttle_back, -4000, {"exec play u0 -4000"}, -4000},
        {transport_key::pause, -2000, {"exec pause u0"}, 0},
        {transport_key::play_pause, 0, {"exec play u0 1000"}, 1000},
        {transport_key::play_pause, 2000, {"exec pause u0"}, 0},
        {transport_key::step_back, 0, {"exec step u0 -1"}, 0},
        {transport_key::step_forward, 1000, {"exec pause u0", "exec step u0 1"}, 0},
        {transport_key::to_in, 2000, {"exec goto u0 25"}, 2000},
        {transport_key::to_out, 0, {"exec goto u0 499"}, 0},
    };
    for (const auto& c : cases) {
        // 25 and 499 are the in and out points, the frames the two goto rows expect.
        const transport_action a = transport_action_for(c.key, c.speed, 25, 499);
        EXPECT_EQ(a.lines, c.lines) << c.lines.front() << " from " << c.speed;
        EXPECT_EQ(a.speed, c.after) << c.lines.front() << " from " << c.speed;
    }
    // Only whether a name is recognised is checked here, not which key it yields. Letters work in
    // upper case too, and "jj" shows that the whole name must match.
    transport_key key;
    for (const char* name : {"j", "K", "l", ",", ".", "left", "right", "i", "o", " "})
        EXPECT_TRUE(transport_key_named(name, key)) << name;
    for (const char* name : {"x", "", "up", "jj"})
        EXPECT_FALSE(transport_key_named(name, key)) << name;
    // A second press within a second starts from what the first asked for.
    shuttle_speed shuttle;
    // With nothing asked for yet, the reported speed counts. After 2000 is asked for at 10.0, it
    // outweighs a reported 1000 at 10.5, but by 11.5 the report is believed again.
    EXPECT_EQ(shuttle.now(1000, 10.0), 1000);
    shuttle.asked_for(2000, 10.0);
    EXPECT_EQ(shuttle.now(1000, 10.5), 2000);
    EXPECT_EQ(shuttle.now(1000, 11.5), 1000);
    EXPECT_EQ(speed_word(-2000), "-2x");
    EXPECT_EQ(speed_word(500), "0.5x");
}

// Runs the real console and player as two processes. What is typed takes effect later, so nearly
// every step waits for its result on the screen before the next is typed.
TEST(BrindelConsoleAtATerminal, APersonDrivesThePlayer)
{
    // Declared first so that it is destroyed last, after the player and console that use the file
    // in it.
    testsupport::TempDir dir;
    // Twenty seconds of sound: 500 frames at 25 a second.
    const std::string tone = dir.file("tone.wav");
    testsupport::write_wav16(tone, 1, 8000, std::vector<float>(160000, 0.25f));

    pty_terminal console({BRINDEL_CONSOLE_BINARY, "0"});
    // The console is started with port 0, so the player can be started only after the actual port
    // is read from the screen.
    const int port = listening_port(console);
    ASSERT_GT(port, 0) << console.screen_text();
    testsupport::child_process player({BRINDEL_BINARY, "-uri", "ws://127.0.0.1:" + std::to_string(port)},
                                      player_session::dummy_drivers());
    ASSERT_TRUE(console.wait_for_line("player connected")) << console.screen_text();
    ASSERT_TRUE(console.wait_for(bottom_line_shows("[stopped 00:00:00.000 f0/0] > "))) << console.screen_text();

    console.type("help\r");
    EXPECT_TRUE(console.wait_for_line(
        "seek TIME              go to a time: 12.5 (seconds), 1:02, 01:02:03.480, or f250 for a frame"))
        << console.screen_text();

    console.type("load " + tone + "\r");
    EXPECT_TRUE(console.wait_for_line("load " + tone + ": Push accepted")) << console.screen_text();
    EXPECT_TRUE(console.wait_for_line("  0  tone.wav  00:00:20.000 (500 frames)")) << console.screen_text();
    EXPECT_TRUE(console.wait_for_line("tone.wav  stopped  00:00:00.000 (f0) / 00:00:20.000 (500 frames)"))
        << console.screen_text();

    // 1.2 seconds at 25 frames a second is frame 30.
    console.type("seek 0:01.2\r");
    EXPECT_TRUE(console.wait_for_line("seek 0:01.2: 200 OK")) << console.screen_text();
    EXPECT_TRUE(console.wait_for(bottom_line_shows("[stopped 00:00:01.200 f30/500] > "))) << console.screen_text();

    console.type("play\r");
    EXPECT_TRUE(console.wait_for_line("play: 200 OK")) << console.screen_text();
    EXPECT_TRUE(console.wait_for([](const std::vector<std::string>& lines) {
        return count_lines(lines, "tone.wav  playing  ") == 1;
    })) << console.screen_text();
    // Typing while the position moves: the bottom line is rewritten with
    // what is typed kept at its end.
    console.type("sta");
    // Collects positions that differ from the one before. Two of them, each on a bottom line still
    // ending in "sta", prove that the line was redrawn around the unfinished word.
    std::vector<int> positions;
    EXPECT_TRUE(console.wait_for([&positions](const std::vector<std::string>& lines) {
        static const std::regex bottom("\\[playing [0-9:.]+ f([0-9]+)/500\\] > sta");
        std::smatch m;
        if (std::regex_match(lines.back(), m, bottom) && (positions.empty() || std::stoi(m[1]) != positions.back()))
            positions.push_back(std::stoi(m[1]));
        return positions.size() >= 2;
    })) << console.screen_text();
    // Completes "status"; its answer is the second line beginning with the playing state.
    console.type("tus\r");
    EXPECT_TRUE(console.wait_for([](const std::vector<std::string>& lines) {
        return count_lines(lines, "tone.wav  playing  ") == 2;
    })) << console.screen_text();
    console.type("pause\r");
    EXPECT_TRUE(console.wait_for([](const std::vector<std::string>& lines) {
        return count_lines(lines, "tone.wav  paused  ") == 1;
    })) << console.screen_text();
    // Playing printed one status line for its change (and one asked for),
    // not one per frame.
    EXPECT_EQ(count_lines(console.screen(), "tone.wav  playing  "), 2) << console.screen_text();

    // The arrows on an empty line step; in keys mode J/K/L shuttle (L
    // again twice as fast, the speed on the bottom line), i goes to the in
    // point, Enter types again.
    console.type("seek f100\r");
    EXPECT_TRUE(console.wait_for(bottom_line_shows(" f100/500] > "))) << console.screen_text();
    // The terminal's escape sequence for the right arrow; the one ending in D is the left arrow.
    console.type("\x1b[C");
    EXPECT_TRUE(console.wait_for(bottom_line_shows(" f101/500] > "))) << console.screen_text();
    console.type("\x1b[D");
    EXPECT_TRUE(console.wait_for(bottom_line_shows(" f100/500] > "))) << console.screen_text();
    console.type("keys\r");
    EXPECT_TRUE(console.wait_for(bottom_line_shows("] keys (Enter to type)> "))) << console.screen_text();
    console.type("l");
    EXPECT_TRUE(console.wait_for(bottom_line_shows("[playing 00:"))) << console.screen_text();
    console.type("l");
    EXPECT_TRUE(console.wait_for(bottom_line_shows("[playing 2x 00:"))) << console.screen_text();
    console.type("k");
    EXPECT_TRUE(console.wait_for(bottom_line_shows("[paused 00:"))) << console.screen_text();
    console.type("j");
    EXPECT_TRUE(console.wait_for(bottom_line_shows("[playing -1x 00:"))) << console.screen_text();
    // The pause has to come first: going to the in point keeps the speed, so the player would
    // otherwise not come to rest at frame 0.
    console.type("ki");
    EXPECT_TRUE(console.wait_for(bottom_line_shows("[paused 00:00:00.000 f0/500] keys (Enter to type)> ")))
        << console.screen_text();
    console.type("\r");
    EXPECT_TRUE(console.wait_for(bottom_line_shows("[paused 00:00:00.000 f0/500] > "))) << console.screen_text();

    console.type("seek x\r");
    EXPECT_TRUE(console.wait_for_line(
        "seek: \"x\" is not a time: a time is seconds (12.5), mm:ss, hh:mm:ss.mmm or fN for a frame"))
        << console.screen_text();
    console.type("frob\r");
    EXPECT_TRUE(console.wait_for_line("error: unknown input: frob")) << console.screen_text();
    console.type("raw on\rexec uls\r");
    // The start of the packet and its response are matched separately, leaving the fields between
    // them open. The line breaks in the response are JSON escapes, so the screen shows a backslash
    // and an n.
    EXPECT_TRUE(console.wait_for([](const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
            if (line.rfind("{\"src\":5,\"dst\":1,\"kind\":4,", 0) == 0 &&
                line.find("\"response\":\"201 OK\\nU0 00 sdl2 1\\n\"") != std::string::npos)
                return true;
        return false;
    })) << console.screen_text();
    console.type("raw off\rbye\r");
    EXPECT_TRUE(console.wait_for_line("player disconnected")) << console.screen_text();
    // "bye" ends the player with status 0, while the console stays open.
    EXPECT_EQ(player.wait(), 0);
    // Ctrl-D, the terminal's end of input, then ends the console.
    console.type("\x04");
    EXPECT_EQ(console.wait(), 0) << console.screen_text();
}

} // namespace
