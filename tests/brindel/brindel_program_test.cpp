#include "child_process.h"
#include "eventually.h"
#include "player_session.h"
#include "programme_signal.h"
#include "run_process.h"
#include "temp_dir.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using packet = player_session::packet;
using testsupport::run_process;

// What a controlling application may match after a bad argument: the
// documented command line, not the newer options --help lists.
const std::string usage = "Usage: brindel -uri <websocket-uri> [-proxy <melted-addr> [-port <melted-port>]]\n"
                          "\t[-r <script-file>] [-e <command>]\n";

// Builds a one-clip document with a colour producer, so no media file is needed. In and out points
// are inclusive, so the last frame is frames - 1: the default 100000 gives out 99999. The title is
// what reports and status lines later show as the clip's name, which lets a test tell one push
// from another.
std::string document(const std::string& title, int frames = 100000)
{
    return "<?xml version=\"1.0\"?>\n<mlt title=\"" + title + "\">\n  <producer id=\"c\" in=\"0\" out=\"" +
           std::to_string(frames - 1) + "\">\n    <property name=\"length\">" + std::to_string(frames) +
           "</property>\n    <property name=\"mlt_service\">color</property>\n"
           "    <property name=\"resource\">#ff808080</property>\n  </producer>\n"
           "  <playlist id=\"main\"><entry producer=\"c\" in=\"0\" out=\"" +
           std::to_string(frames - 1) + "\"/></playlist>\n</mlt>\n";
}

// The at calls throw on a missing key, so a packet of another shape ends the test instead of
// passing as a default value. The reference points into p's body, so p has to outlive it.
const boost::json::value& arg(const packet& p, const char* key)
{
    return p.body.as_object().at("a").as_object().at(key);
}

// Returns a copy, so the text may be kept after the packet is gone. A refusal carries "reason" and
// no "response", so calling this on one throws.
std::string response_of(const packet& done)
{
    return std::string(arg(done, "response").as_string());
}

// Waits for the answer and checks its code and answer object.
void expect_answer(player_session& s, int seq, int code, const boost::json::object& answer)
{
    packet done;
    // A failed ASSERT only leaves this helper; the calling test carries on with its next
    // statement.
    ASSERT_TRUE(s.answer(seq, done)) << "no answer to " << seq;
    EXPECT_EQ(done.src, 5);
    EXPECT_EQ(done.dst, 1);
    // The whole body is compared, so an extra or missing key fails as well as a wrong value. The
    // outer parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(done.body, (boost::json::value{{"c", code}, {"a", answer}}));
}

// Started with the dummy SDL drivers; the first handshake answered.
class BrindelProgram : public ::testing::Test {
protected:
    // The handshake stays in the packet list at index 0, so the first report of a test is at index
    // 1. As this returns void, a failed ASSERT here does not stop the test that called it.
    void start(std::vector<std::string> args = {})
    {
        session.start(std::move(args));
        // Without this wait the list could still be empty when its first element is read below.
        ASSERT_TRUE(session.wait_packets([](const auto& all) { return !all.empty(); }))
            << session.player().error_output();
        auto handshake = session.packets()[0];
        EXPECT_EQ(handshake.src, 5);
        EXPECT_EQ(handshake.dst, 1);
        EXPECT_EQ(handshake.kind, 2);
        EXPECT_EQ(handshake.seq, 1);
        EXPECT_EQ(handshake.body, (boost::json::value{{"m", 1}, {"a", boost::json::object()}}));
    }
    // The command is the first line and the document is everything after the line break. Returns
    // the sequence number to wait for.
    int push(const std::string& first_line, const std::string& doc) { return session.exec(first_line + "\n" + doc); }
    player_session session;
};

TEST(BrindelCommandLine, UsageAndMissingUri)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
        bool mlt_started = false; // MLT's modules may print their own lines first
    };
    // A missing -uri gives its message without the usage text, whatever other options are there.
    // An option that ends the line counts as lacking its value, even a second -uri, and an unknown
    // option is refused whether it stands before or after a valid -uri.
    const Case cases[] = {
        {{}, "Websocket uri not specified.\n"},
        {{"-e", "uls", "-port", "x"}, "Websocket uri not specified.\n"},
        // The refused argument is named before the usage text.
        {{"-uri"}, "brindel: -uri needs a value\n" + usage},
        {{"-uri", "ws://127.0.0.1:1", "-uri"}, "brindel: -uri needs a value\n" + usage},
        {{"-uri", "ws://127.0.0.1:1", "-frob", "1"}, "brindel: unknown option \"-frob\"\n" + usage},
        {{"-frob", "-uri", "ws://127.0.0.1:1"}, "brindel: unknown option \"-frob\"\n" + usage},
        {{"-uri", "ws://127.0.0.1:1", "-e"}, "brindel: -e needs a value\n" + usage},
        {{"-uri", "ws://127.0.0.1:1", "-profile"}, "brindel: -profile needs a value\n" + usage},
        {{"-uri", "ws://127.0.0.1:1", "-profile", "no_such_profile"},
         "brindel: unknown profile \"no_such_profile\" (not in " MLT_DATA_FOLDER "/profiles, nor a profile file)\n",
         true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{BRINDEL_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run_process(argv, player_session::dummy_drivers());
        EXPECT_EQ(r.status, 255) << argv.size();
        // Where other lines may come first, only the tail is compared. With 300 characters printed
        // and 100 expected the comparison starts at 200; with 40 printed the min makes it start at
        // 0, so substr stays in range and the comparison simply fails.
        if (c.mlt_started)
            EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), c.err.size())), c.err);
        else
            EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// Help that was asked for goes to standard output with status 0, unlike the usage text after a bad
// argument, which goes to standard error with status 255.
TEST(BrindelCommandLine, HelpListsTheNewerOptions)
{
    auto r = run_process({BRINDEL_BINARY, "--help"}, player_session::dummy_drivers());
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"-profile <name>", "-sandbox <folder>", "-sandbox-degraded", "--help | --version"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option << " in " << r.out;
}

TEST(BrindelCommandLine, UnreachableMeltedEndsWithStatus255)
{
    auto r = run_process({BRINDEL_BINARY, "-uri", "ws://127.0.0.1:1", "-proxy", "127.0.0.1", "-port", "1"},
                         player_session::dummy_drivers());
    EXPECT_EQ(r.status, 255);
    // The banner and its blank line are printed even when the connection fails, and nothing else
    // may appear on standard output. The error is searched for instead, so other lines may
    // surround it.
    EXPECT_EQ(r.out, "Melted Client Instance\n\n");
    EXPECT_NE(r.err.find("Unable to connect to a melted instance.\n"), std::string::npos) << r.err;
}

TEST_F(BrindelProgram, PushesPlayAndAreReported)
{
    // Play is asked for while the unit is still empty, and no play follows the push. The moving
    // positions checked further down therefore show that a pushed clip starts by itself.
    start({"-e", "play u0"});
    // The first report after the handshake: the (empty) playlist, then the status.
    ASSERT_TRUE(session.wait_packets([&](const auto&) { return session.notifications(3).size() >= 1; }));
    auto first = session.packets();
    // Guards the indexing below: handshake at 0, playlist at 1, status at 2.
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[1].kind, 1);
    EXPECT_EQ(first[1].dst, 3);
    EXPECT_EQ(first[1].body, (boost::json::value{{"m", 2}, {"a", {{"gen", 0}, {"playlist", boost::json::array()}}}}));
    EXPECT_EQ(first[2].body.as_object().at("m"), boost::json::value(3));
    // Boost.JSON objects iterate in the order their keys were inserted, so comparing the collected
    // names checks the order on the wire too, not just which keys are there.
    std::vector<std::string> keys;
    for (const auto& kv : first[2].body.as_object().at("a").as_object())
        keys.push_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"unit", "status", "name", "position", "speed", "fps", "off", "end", "len",
                                              "tname", "tposition", "toff", "tlen", "seekable", "gen", "idx"}));

    expect_answer(session, push("push u0", document("first")), 0, {{"response", "Push accepted"}});
    // The first playlist is the empty one sent at start, so the pushed one is the second. Four
    // status reports, the early one included, leave room for at least two after that playlist.
    ASSERT_TRUE(session.wait_packets([&](const auto&) {
        auto lists = session.notifications(2);
        return lists.size() == 2 && session.notifications(3).size() >= 4;
    }));
    auto list = session.notifications(2)[1];
    int gen = static_cast<int>(arg(list, "gen").as_int64());
    EXPECT_GT(gen, 0);
    // The end is inclusive: frames 0 to 99999 make a length of 100000.
    EXPECT_EQ(arg(list, "playlist"),
              (boost::json::array{
                  {{"idx", 0}, {"name", "first"}, {"off", 0}, {"end", 99999}, {"rlen", 100000}, {"len", 100000}}}));
    // The playlist comes first, then status reports whose position moves.
    std::vector<packet> after;
    // An answer carries its request's number, so one could equal the playlist's number and set the
    // flag early. The tests on kind and on a higher number still keep only notifications made
    // after the playlist.
    bool seen_list = false;
    for (const auto& p : session.packets()) {
        seen_list |= p.seq == list.seq;
        if (seen_list && p.kind == 1 && p.seq > list.seq)
            after.push_back(p);
    }
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(arg(after[0], "gen"), boost::json::value(gen));
    EXPECT_EQ(arg(after[0], "name"), boost::json::value("first"));
    // Status 5 is what a playing unit reports; the window test waits for the same number after
    // "play u0".
    EXPECT_EQ(arg(after[0], "status"), boost::json::value(5));
    EXPECT_EQ(arg(after[0], "unit"), boost::json::value(0));
    EXPECT_GT(arg(after.back(), "position").as_int64(), arg(after[0], "position").as_int64());

    // A second push replaces the first.
    expect_answer(session, push("PUSH U0", document("second")), 0, {{"response", "Push accepted"}});
    ASSERT_TRUE(session.wait_packets([&](const auto&) { return session.notifications(2).size() == 3; }));
    auto second = session.notifications(2)[2];
    EXPECT_GT(arg(second, "gen").as_int64(), gen);
    // One entry, not two: the push replaced the playlist instead of adding to it.
    EXPECT_EQ(arg(second, "playlist").as_array().size(), 1u);
    EXPECT_EQ(arg(second, "playlist").as_array()[0].as_object().at("name"), boost::json::value("second"));

    // Method 4 asks the player to quit. It is answered first, with an empty object, and then the
    // process ends with 0; a "bye" command ends it with no answer at all.
    expect_answer(session, session.request(R"({"m":4,"a":{}})"), 0, {});
    EXPECT_EQ(session.player().wait(), 0);
}

TEST_F(BrindelProgram, RequestAnswers)
{
    start();
    const std::string doc = document("doc");
    const boost::json::object malformed{{"reason", "Malformated request"}};
    const boost::json::object illegal_unit{{"reason", "Illegal unit"}};
    struct Case {
        std::string cmdline;
        int code;
        boost::json::object answer;
    };
    const Case cases[] = {
        {"push u0", -1, malformed},
        {"push u0\n", -1, malformed},
        {"push u 1\n" + doc, -1, illegal_unit},
        {"PUSH U1\n" + doc, -1, illegal_unit},
        {"push u\n" + doc, -1, illegal_unit},
        {"push u0\nthis is not MLT XML", -1, {{"reason", "Illegal xml"}}},
        // MLT's loader would free this producer twice (found by fuzzing).
        {"push u0\n<mlt><producer id=\"a\"><producer id=\"b\"/></producer></mlt>", -1, {{"reason", "Illegal xml"}}},
        // A playlist holding itself: MLT recursed until the stack overflowed (found by fuzzing).
        {"push u0\n<mlt><producer id=\"c\"/><playlist id=\"c\"><entry producer=\"c\"/></playlist></mlt>",
         -1,
         {{"reason", "Illegal xml"}}},
        {"push u0\r\n" + doc, 0, {{"response", "Push accepted"}}},
        {"push u 0\n" + doc, 0, {{"response", "Push accepted"}}},
        {"frob", 0, {{"response", "400 Unknown command\n"}}},
        {"bye ", 0, {{"response", "200 OK\n"}}}, // not "bye": the server's own BYE
        {"uls", 0, {{"response", "201 OK\nU0 00 sdl2 1\n"}}},
        {"usta u9", 0, {{"response", "403 Unit not found\n"}}},
        {std::string("uls\0 junk", 9), -1, malformed},
        {"push u0\n" + doc.substr(0, 20) + std::string(1, '\0') + doc.substr(20), -1, malformed},
    };
    for (const auto& c : cases)
        expect_answer(session, session.exec(c.cmdline), c.code, c.answer);

    packet done;
    ASSERT_TRUE(session.answer(session.exec("usta u0"), done));
    auto text = response_of(done);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_EQ(text.rfind("202 OK\n0 stopped \"doc\" ", 0), 0u) << text;
    ASSERT_TRUE(session.answer(session.exec("list u0"), done));
    text = response_of(done);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;

    const char* bad_bodies[] = {"1", "[]", R"({"m":5})", R"({"a":{}})", R"({"m":"5","a":{}})", R"({"m":5,"a":[]})",
                                R"({"m":5,"a":{}})", R"({"m":5,"a":{"cmdline":7}})", R"({"m":4.0,"a":{}})",
                                R"({"m":9,"a":3})",
                                // Not JSON at all: a media file's bytes pushed as a command line.
                                "{", "{\"m\":5,\"a\":{\"cmdline\":\"push u0\n\xff\xd8\xff\"}}"};
    for (const char* body : bad_bodies)
        expect_answer(session, session.request(body), -1, malformed);

    // Other methods get no answer: the next answer is the next request's.
    int ignored = session.request(R"({"m":7,"a":{}})");
    int next = session.exec("uls");
    ASSERT_TRUE(session.answer(next, done));
    for (const auto& p : session.packets())
        EXPECT_FALSE(p.kind == 4 && p.seq == ignored);
    EXPECT_EQ(session.player().wait(0ms), -1);
}

// Status requests may be answered before the main thread sees them, but
// never ahead of a request sent before them: sent without waiting, each
// status shows the change just asked for, and the answers come in order.
TEST_F(BrindelProgram, StatusRequestsSentAtOnceSeeTheRequestsBeforeThem)
{
    start();
    std::vector<std::pair<int, std::string>> asked; // status request, clip it must show
    std::vector<int> order;
    // Clips alternate, so a status answered too early would show the other colour. Passes 3, 7,
    // 11, 15 and 19 push a document and the rest load. Every third pass, from 0, spells the status
    // command with capitals and extra blanks; pass 3 combines such a spelling with a push.
    for (int i = 0; i < 20; ++i) {
        std::string clip = i % 2 ? "red" : "blue";
        int change = i % 4 == 3 ? push("push u0", document(clip)) : session.exec("load u0 color:" + clip);
        int status = session.exec(i % 3 ? "usta u0" : "  USTA  U0 ");
        // Both numbers are kept in sending order, 40 in all, for the comparison at the end.
        order.insert(order.end(), {change, status});
        asked.emplace_back(status, clip);
    }
    for (const auto& [seq, clip] : asked) {
        packet done;
        ASSERT_TRUE(session.answer(seq, done)) << seq;
        std::string text = response_of(done);
        EXPECT_EQ(text.rfind("202 OK\n0 ", 0), 0u) << text;
        EXPECT_NE(text.find(" \"" + clip + "\" "), std::string::npos) << "request " << seq << ": " << text;
    }
    // Comparing whole lists catches a swapped, a missing and a doubled answer alike. The lower
    // bound leaves out anything numbered before the first request here.
    std::vector<int> answered;
    for (const auto& p : session.packets())
        if (p.kind == 4 && p.seq >= order.front())
            answered.push_back(p.seq);
    EXPECT_EQ(answered, order);
}

TEST_F(BrindelProgram, ByeInAnyCaseEndsWithoutAnswer)
{
    // A player does not survive its bye, so each spelling needs a session of its own.
    for (const char* bye : {"bye", "BYE"}) {
        player_session s;
        s.start({});
        ASSERT_TRUE(s.wait_packets([](const auto& all) { return !all.empty(); }));
        int seq = s.exec(bye);
        // The exit is awaited before the packets are looked at, as after it no late answer can be
        // sent.
        EXPECT_EQ(s.player().wait(), 0) << bye;
        for (const auto& p : s.packets())
            EXPECT_FALSE(p.kind == 4 && p.seq == seq);
    }
}

TEST_F(BrindelProgram, ReconnectsWithANewHandshakeAndNoRepeatedReports)
{
    start();
    // The first reports must have arrived before the connection is dropped; otherwise the counts
    // of one further down could not tell a repeat from a late first report.
    ASSERT_TRUE(session.wait_packets([&](const auto&) { return session.notifications(3).size() == 1; }));
    session.restart_peer();
    // The count is a total, so 2 means the handshake from the start and one after the
    // reconnection.
    ASSERT_TRUE(session.wait_handshakes(2, 5s));
    // Two requests in turn: the second is taken in a later pass of the
    // player's loop than the handshake's answer, so whatever that pass
    // reported has arrived before the second answer.
    for (int i = 0; i < 2; ++i) {
        packet done;
        ASSERT_TRUE(session.answer(session.exec("uls"), done));
    }
    // The unit is stopped, so its status does not advance by itself and exact counts can be asked
    // for.
    EXPECT_EQ(session.notifications(2).size(), 1u);
    EXPECT_EQ(session.notifications(3).size(), 1u);

    expect_answer(session, session.exec("load u0 color:red"), 0, {{"response", "200 OK\n"}});
    // The playlist is sent ahead of its status, so once the second status is here the second
    // playlist needs no wait of its own.
    ASSERT_TRUE(session.wait_packets([&](const auto&) { return session.notifications(3).size() == 2; }));
    EXPECT_EQ(session.notifications(2).size(), 2u);
}

// With -profile auto the first clip gives the window its shape and rate (a
// portrait clip, a portrait window), and is counted at its own rate: 60
// frames for its 2 s (it was counted at the old profile's 25 fps, 50 frames,
// until it was loaded again); by default it is MLT's dv_pal.
TEST(BrindelProfile, AutoTakesTheFirstClipsShape)
{
    if (::access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    testsupport::TempDir dir;
    const std::string clip = dir.file("portrait.mp4");
    ASSERT_EQ(run_process({"/usr/bin/ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                           "testsrc=size=360x640:rate=30:duration=2", "-pix_fmt", "yuv420p", clip})
                  .status,
              0);
    struct Case {
        std::vector<std::string> args;
        bool pushed; // as a document, else with LOAD
        std::string width, height, fps, frames;
    };
    const Case cases[] = {{{}, false, "720", "576", "25.00", "50"},
                          {{"-profile", "auto"}, false, "360", "640", "30.00", "60"},
                          {{"-profile", "auto"}, true, "360", "640", "30.00", "60"}};
    for (const Case& c : cases) {
        player_session session;
        session.start(c.args);
        ASSERT_TRUE(session.wait_packets([](const auto& all) { return !all.empty(); }));
        auto response = [&session](const std::string& line) {
            packet done;
            EXPECT_TRUE(session.answer(session.exec(line), done)) << line;
            return response_of(done);
        };
        if (c.pushed)
            EXPECT_EQ(response("push u0\n<mlt><producer id='c'><property name='resource'>" + clip +
                               "</property></producer><playlist id='p'><entry producer='c'/></playlist></mlt>"),
                      "Push accepted");
        else
            EXPECT_EQ(response("load u0 " + clip), "200 OK\n");
        EXPECT_EQ(response("play u0"), "200 OK\n");
        EXPECT_EQ(response("uget u0 width"), "202 OK\n" + c.width + "\n");
        EXPECT_EQ(response("uget u0 height"), "202 OK\n" + c.height + "\n");
        const std::string status = response("usta u0");
        EXPECT_NE(status.find(" " + c.fps + " "), std::string::npos) << status;
        // Whole clip: in 0, out frames - 1, length frames.
        const std::string out = std::to_string(std::stoi(c.frames) - 1);
        EXPECT_NE(status.find(" 0 " + out + " " + c.frames + " "), std::string::npos) << status;
        // A second clip of another shape changes nothing.
        EXPECT_EQ(response("load u0 " + clip), "200 OK\n");
        EXPECT_EQ(response("uget u0 width"), "202 OK\n" + c.width + "\n");
    }
}

TEST_F(BrindelProgram, StartUpActionsRunInCommandLineOrder)
{
    testsupport::TempDir dir;
    const std::string script = dir.file("start.mvcp");
    // The temporary stream is destroyed at the end of this statement, so the script is flushed and
    // closed before the player opens it.
    std::ofstream(script) << "uadd null\nuls\n";
    // U0 exists from the start, so the first uadd makes U1 and the script's makes U2, which the
    // last command can then query only if the order was kept. The "-r" after the second -e is that
    // option's value, not an option: it is run as a command and answered with 400.
    start({"-e", "uadd null", "-r", script, "-e", "-r", "-e", "usta u2"});
    expect_answer(session, session.request(R"({"m":4,"a":{}})"), 0, {});
    EXPECT_EQ(session.player().wait(), 0) << session.player().error_output();
    std::string out, line;
    // The process has ended, so this drains what it left in the pipe until no line comes.
    while (session.player().read_line(line, 2s))
        out += line + "\n";
    // Line numbers restart at 0 for each action. A script is one action: its own 201 comes first,
    // then each of its lines is echoed ahead of that line's answer, which gives the numbers 0 to 8
    // here.
    EXPECT_EQ(out, "Melted Standalone Instance\n"
                   "   0: 201 OK\n   1: U0\n"
                   "   0: 201 OK\n   1: U1\n"
                   "   0: 201 OK\n   1: uadd null\n   2: 201 OK\n   3: U2\n   4: uls\n   5: 201 OK\n"
                   "   6: U0 00 sdl2 1\n   7: U1 00 null 1\n   8: U2 00 null 1\n"
                   "   0: 400 Unknown command\n"
                   "   0: 202 OK\n   1: 2 stopped \"\" 0 1000 25.00 0 0 0 \"\" 0 0 0 0 0 0 0\n"
                   "\n");
}

// A pushed document naming a FIFO or a device is loaded without blocking on
// them (MLT's stand-in takes their place), and the player answers at once.
TEST_F(BrindelProgram, PushesNamingFifosAndDevicesDoNotBlock)
{
    testsupport::TempDir dir;
    const std::string fifo = dir.file("clip.mp4");
    // No one ever opens this FIFO for writing, so a plain open for reading would wait for good.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    start();
    // /dev/zero opens at once but never ends, which is a different way to hang than the FIFO. The
    // prefixed form names the avformat producer explicitly, so it is tried as well.
    for (const std::string& resource : {fifo, std::string("/dev/zero"), "avformat:" + fifo}) {
        const std::string doc = "<mlt><producer id='x'><property name='resource'>" + resource +
                                "</property></producer><playlist id='p'><entry producer='x'/></playlist></mlt>";
        expect_answer(session, push("push u0", doc), 0, {{"response", "Push accepted"}});
        packet done;
        // The push being accepted is not enough: a further command shows that the player still
        // takes requests after loading.
        ASSERT_TRUE(session.answer(session.exec("uls"), done)) << resource;
        EXPECT_EQ(response_of(done), "201 OK\nU0 00 sdl2 1\n");
    }
}

// In sandbox mode a pushed document may only name files inside the folder.
TEST_F(BrindelProgram, SandboxedPushesStayInsideTheFolder)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.file("in"));
    std::filesystem::create_directories(dir.file("out"));
    std::ofstream(dir.file("in/inside.mlt")) << document("inside");
    // This is a valid document, so its refusal below comes from where it lies and not from what it
    // holds.
    std::ofstream(dir.file("out/outside.mlt")) << document("outside");
    auto naming = [](const std::string& path) {
        return "<mlt><producer id='x'><property name='resource'>" + path +
               "</property></producer><playlist id='p'><entry producer='x'/></playlist></mlt>";
    };
    start({"-sandbox", dir.file("in")});
    // A name outside the folder gets the same reason as broken XML.
    expect_answer(session, push("push u0", naming(dir.file("out/outside.mlt"))), -1, {{"reason", "Illegal xml"}});
    expect_answer(session, push("push u0", naming(dir.file("in/inside.mlt"))), 0, {{"response", "Push accepted"}});
    packet done;
    // The confinement covers more than pushes: a new unit may not write its output outside the
    // folder, and a script outside it is reported as one that cannot be found.
    ASSERT_TRUE(session.answer(session.exec("uadd avformat:" + dir.file("out/x.mp4")), done));
    EXPECT_EQ(response_of(done), "405 Argument value out of range\n");
    ASSERT_TRUE(session.answer(session.exec("run " + dir.file("out/outside.mlt")), done));
    EXPECT_EQ(response_of(done), "404 Failed to locate or open clip\n");
    expect_answer(session, session.request(R"({"m":4,"a":{}})"), 0, {});
    EXPECT_EQ(session.player().wait(), 0) << session.player().error_output();
    // Checked after the player has exited, so nothing can create the file later.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/x.mp4")));
}

// Confined by the kernel, the player may still connect to the controlling
// application's port, so a lost connection is made again.
TEST_F(BrindelProgram, SandboxedPlayerReconnects)
{
    testsupport::TempDir dir;
    start({"-sandbox", dir.file("")});
    ASSERT_TRUE(session.wait_handshakes(1, 10s)) << session.player().error_output();
    session.restart_peer();
    ASSERT_TRUE(session.wait_handshakes(2, 20s)) << session.player().error_output();
    // A handshake alone would not show that requests get through on the new connection, so one is
    // sent and answered.
    expect_answer(session, session.exec("uls"), 0, {{"response", "201 OK\nU0 00 sdl2 1\n"}});
    expect_answer(session, session.request(R"({"m":4,"a":{}})"), 0, {});
    EXPECT_EQ(session.player().wait(), 0) << session.player().error_output();
}

// A script that runs itself, from the command line or from the controlling
// application, is refused where it would recurse; the player goes on.
TEST_F(BrindelProgram, ScriptsThatRunThemselvesAreRefused)
{
    testsupport::TempDir dir;
    const std::string script = dir.file("self.mvcp");
    std::ofstream(script) << "run " << script << "\n";
    // The handshake that start waits for already shows that the self-running script did not keep
    // the player from connecting.
    start({"-r", script});
    packet done;
    ASSERT_TRUE(session.answer(session.exec("run " + script), done));
    // The outer run succeeds with 201 and echoes its only line; that line's inner run is the one
    // refused with 405, so the recursion stops at the second level.
    EXPECT_EQ(response_of(done), "201 OK\nrun " + script + "\n405 Argument value out of range\n");
    ASSERT_TRUE(session.answer(session.exec("uls"), done));
    EXPECT_EQ(response_of(done), "201 OK\nU0 00 sdl2 1\n");
    expect_answer(session, session.request(R"({"m":4,"a":{}})"), 0, {});
    EXPECT_EQ(session.player().wait(), 0) << session.player().error_output();
    std::string out, line;
    while (session.player().read_line(line, 2s))
        out += line + "\n";
    // The script given at start leaves the same three lines on standard output, numbered. They are
    // searched for because the banner comes before them.
    EXPECT_NE(out.find("   0: 201 OK\n   1: run " + script + "\n   2: 405 Argument value out of range\n"),
              std::string::npos)
        << out;
}

TEST(BrindelRemote, DrivesAnMvcpServer)
{
    // Port 0 lets the system pick a free port, so the server's first line has to be read to learn
    // which one it is.
    testsupport::child_process server({MVCP_SERVER_BINARY, "-port", "0"}, player_session::dummy_drivers());
    std::string line;
    ASSERT_TRUE(server.read_line(line));
    // Takes what follows the last colon: a line ending in ":40123" gives "40123".
    std::string port = line.substr(line.rfind(':') + 1);
    player_session s;
    s.start({"-proxy", "127.0.0.1", "-port", port});
    ASSERT_TRUE(s.player().read_line(line));
    EXPECT_EQ(line, "Melted Client Instance");
    // On a loaded machine the server's unit may first be seen before its
    // consumer has started (a second status follows).
    ASSERT_TRUE(s.wait_packets([&](const auto&) { return !s.notifications(3).empty(); }));
    expect_answer(s, s.exec("uls"), 0, {{"response", "201 OK\nU0 00 sdl2 1\n"}});
    // A push that a local player accepts is refused when the unit belongs to a server, while the
    // load below goes through.
    expect_answer(s, s.exec("push u0\n" + document("remote")), -1, {{"reason", "Illegal unit"}});
    expect_answer(s, s.exec("load u0 color:red"), 0, {{"response", "200 OK\n"}});
    packet done;
    ASSERT_TRUE(s.answer(s.exec("usta u0"), done));
    EXPECT_EQ(response_of(done).rfind("202 OK\n0 ", 0), 0u) << response_of(done);
    EXPECT_NE(response_of(done).find(" \"red\" "), std::string::npos) << response_of(done);
    // The remote notifier reports the new generation.
    ASSERT_TRUE(s.wait_packets([&](const auto&) { return s.notifications(2).size() == 2; }));
    EXPECT_EQ(arg(s.notifications(2)[1], "playlist").as_array()[0].as_object().at("name"), boost::json::value("red"));
    expect_answer(s, s.request(R"({"m":4,"a":{}})"), 0, {});
    EXPECT_EQ(s.player().wait(), 0);
}

} // namespace

namespace {

TEST(BrindelWindow, ClosingTheWindowEndsThePlayer)
{
    if (::access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    // The process id spreads test runs over displays 100 to 899, so runs side by side rarely meet:
    // id 12345 leaves 345 and gives ":445".
    const std::string display = ":" + std::to_string(100 + ::getpid() % 800);
    testsupport::child_process xvfb({"/usr/bin/Xvfb", display, "-screen", "0", "640x480x24", "-nolisten", "tcp"});
    const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
    // The server's socket appears when it is ready for clients. Up to 500 looks 10 ms apart allow
    // it about five seconds.
    for (int i = 0; i < 500 && ::access(socket.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(::access(socket.c_str(), F_OK), 0) << xvfb.error_output();

    // Played at once, and played again after a stop (which closes the
    // window, and lets the player look at window events less often).
    for (bool stopped_first : {false, true}) {
        player_session s;
        // These settings choose a real X11 window in place of the dummy video driver, as a dummy
        // has no window to close.
        s.start({"-e", "load u0 color:red", "-e", "play u0"}, {{"DISPLAY", display}, {"SDL_VIDEODRIVER", "x11"}});
        ASSERT_TRUE(s.wait_packets([&](const auto&) { return s.notifications(3).size() >= 1; }));
        if (stopped_first) {
            for (const char* request : {"stop u0", "play u0"}) {
                packet done;
                ASSERT_TRUE(s.answer(s.exec(request), done)) << request;
                // Told apart by the first letter: stop should lead to status 4, play to 5.
                const int status = request[0] == 's' ? 4 : 5;
                // Only the newest report counts, since an older one may hold the wanted status
                // already. Waiting for 4 before sending play makes sure the stop has taken effect.
                ASSERT_TRUE(s.wait_packets([&](const auto&) {
                    auto reports = s.notifications(3);
                    return !reports.empty() && arg(reports.back(), "status") == status;
                })) << request;
            }
        }
        // Ask the window to close as a window manager would, once it exists.
        bool asked = false;
        // The helper fails until it finds a window, so it is tried up to 100 times with 100 ms
        // between. The loop ends at the first success, so one player is asked to close just once.
        for (int i = 0; i < 100 && !asked; ++i) {
            asked = testsupport::run_process({X_CLOSE_WINDOW_BINARY}, {{"DISPLAY", display}}).status == 0;
            if (!asked)
                std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(asked) << stopped_first;
        EXPECT_EQ(s.player().wait(), 0) << stopped_first << "\n" << s.player().error_output();
    }
    xvfb.signal(SIGTERM);
}

} // namespace

namespace {

// brindel-console with its input on a FIFO this test writes to when the
// player is there and when it has answered, so nothing depends on timing
// (holding the FIFO open for reading as well keeps the console's open from
// blocking), and a player connected to it.
class console_session {
public:
    explicit console_session(const std::string& options = "")
    {
        input = dir.file("input");
        EXPECT_EQ(::mkfifo(input.c_str(), 0600), 0);
        to_console = ::open(input.c_str(), O_RDWR);
        EXPECT_GE(to_console, 0);
        console = std::make_unique<testsupport::child_process>(std::vector<std::string>{
            "/bin/bash", "-c",
            "exec '" + std::string(BRINDEL_CONSOLE_BINARY) + "' 0 " + options + " < '" + input + "'"});
        std::string line;
        EXPECT_TRUE(console->read_line(line));
        boost::json::value listening = boost::json::parse(line);
        port = std::to_string(listening.at("listening").as_int64());
        player = std::make_unique<testsupport::child_process>(
            std::vector<std::string>{BRINDEL_BINARY, "-uri", "ws://127.0.0.1:" + port},
            player_session::dummy_drivers());
    }
    ~console_session()
    {
        if (to_console >= 0)
            ::close(to_console);
    }
    void say(const std::string& text)
    {
        EXPECT_EQ(::write(to_console, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void end_input()
    {
        ::close(to_console);
        to_console = -1;
    }
    // Reads the console's lines until one is `wanted`; false at its end.
    bool read_until(const std::function<bool(const boost::json::value&)>& wanted)
    {
        std::string line;
        while (console->read_line(line, 20s)) {
            lines.push_back(boost::json::parse(line));
            if (wanted(lines.back()))
                return true;
        }
        return false;
    }
    static std::function<bool(const boost::json::value&)> kind(int k)
    {
        return [k](const boost::json::value& v) {
            return v.as_object().if_contains("kind") && v.at("kind") == boost::json::value(k);
        };
    }

    // Members are destroyed in reverse order, so the folder, declared first, goes last, after both
    // processes that use files in it.
    testsupport::TempDir dir;
    std::string input;
    int to_console = -1;
    std::string port;
    std::unique_ptr<testsupport::child_process> console;
    std::unique_ptr<testsupport::child_process> player;
    std::vector<boost::json::value> lines;
};

// A socket to the console's port that has sent a WebSocket handshake for
// `resource` and reads nothing unless asked; -1 when it cannot connect.
int raw_peer(const std::string& port, const std::string& resource, const std::string& origin_header,
             int receive_buffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = "GET " + resource +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Sec-WebSocket-Version: 13\r\n" +
                                origin_header + "\r\n";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        ::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads `fd` to its end: the bytes read, or -1 when nothing came for `patience`.
long long read_to_end(int fd, int patience_seconds)
{
    timeval patience{patience_seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    long long total = 0;
    std::vector<char> block(1 << 16);
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got == 0)
            return total;
        if (got < 0)
            return errno == ECONNRESET ? total : -1;
        total += got;
    }
}

// A second peer without an Origin (another brindel, a probe) that connects
// and leaves does not take the player's place: the player is still
// answered. The console marked the player gone, and answered every later
// line "not sent: Bad Connection".
TEST(BrindelConsole, ASecondPeerLeavesThePlayerInPlace)
{
    console_session c;
    ASSERT_TRUE(c.read_until(console_session::kind(2)));
    const int probe = raw_peer(c.port, "/", "");
    ASSERT_GE(probe, 0);
    // Refused after the handshake, and gone.
    EXPECT_GE(read_to_end(probe, 30), 0);
    ::close(probe);
    c.say("exec uls\n");
    ASSERT_TRUE(c.read_until(
        [](const boost::json::value& v) { return v.as_object().if_contains("error") || console_session::kind(4)(v); }));
    EXPECT_EQ(c.lines.back().at("body"),
              (boost::json::value{{"c", 0}, {"a", {{"response", "201 OK\nU0 00 sdl2 1\n"}}}}))
        << boost::json::serialize(c.lines.back());
    c.say("stop\n");
    c.end_input();
    c.read_until([](const boost::json::value&) { return false; });
    EXPECT_EQ(c.player->wait(), 0);
}

// A control page that reads nothing is closed once 16 MiB wait for it, as
// the player closes its peers: it held every playlist the player sent
// (170 MB in 12 s of appends) and went on growing.
TEST(BrindelConsole, APageThatDoesNotReadIsClosed)
{
    console_session c("--web");
    ASSERT_TRUE(c.read_until(console_session::kind(2)));
    const int page = raw_peer(c.port, "/page", "Origin: http://127.0.0.1:" + c.port + "\r\n", 4096);
    ASSERT_GE(page, 0);
    // Each append sends the whole playlist: 600 entries of a long name make
    // about 100 MB for the page.
    const std::string folder = c.dir.file(std::string(200, 'f'));
    std::filesystem::create_directories(folder);
    const std::string clip = folder + "/tone.wav";
    testsupport::write_wav16(clip, 1, 8000, std::vector<float>(8000, 0.25f));
    // The console prints all it relays: its output is read as it comes
    // (not parsed, to keep up), or its network thread would wait on it.
    std::atomic<bool> done{false};
    std::thread drain([&] {
        std::string line;
        while (!done)
            c.console->read_line(line, 1s);
    });
    constexpr int appends = 600;
    for (int i = 0; i < appends; ++i)
        c.say("exec apnd u0 " + clip + "\n");
    EXPECT_TRUE(testsupport::eventually(
        [&] {
            return c.console->error_output().find(
                       "brindel-console: a control page left more than 16 MiB unread: closing it\n") !=
                   std::string::npos;
        },
        120s));
    // What it can read is what was left waiting when it was closed.
    const long long read = read_to_end(page, 60);
    EXPECT_GE(read, 0) << "the page is still open";
    EXPECT_LT(read, 32ll << 20);
    ::close(page);
    c.end_input();
    done = true;
    drain.join();
    c.read_until([](const boost::json::value&) { return false; });
    EXPECT_EQ(c.console->wait(), 0);
    // The player may have closed the console's connection too, for the same
    // reason, while its output was slow to be read: it is then waiting to
    // connect again, and is ended here.
    c.player->signal(SIGTERM);
    EXPECT_NE(c.player->wait(60s), -1);
}

// Nobody reads the console's standard output: it fills, and the console
// goes on answering pages and relaying to the player. Its one network
// thread wrote each line there itself and waited, so it answered nothing.
TEST(BrindelConsole, AnOutputNobodyReadsHoldsNothingUp)
{
    console_session c("--web");
    ASSERT_TRUE(c.read_until(console_session::kind(2)));
    const int page = raw_peer(c.port, "/page", "Origin: http://127.0.0.1:" + c.port + "\r\n");
    ASSERT_GE(page, 0);
    // Each append sends the page, and prints, the whole playlist: about
    // 2.6 MB in all, far more than a pipe holds.
    const std::string folder = c.dir.file(std::string(200, 'f'));
    std::filesystem::create_directories(folder);
    const std::string clip = folder + "/tone.wav";
    testsupport::write_wav16(clip, 1, 8000, std::vector<float>(8000, 0.25f));
    for (int i = 0; i < 150; ++i)
        c.say("exec apnd u0 " + clip + "\n");
    // The page gets its playlists while the console's output waits.
    timeval patience{60, 0};
    ::setsockopt(page, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    long long received = 0;
    std::vector<char> block(1 << 16);
    while (received < (1 << 20)) {
        const ssize_t got = ::read(page, block.data(), block.size());
        if (got <= 0)
            break;
        received += got;
    }
    EXPECT_GE(received, 1 << 20) << "the page got " << received << " bytes";
    ::close(page);
    // Read at last, every line comes: the last playlist holds every clip.
    c.end_input();
    std::size_t most = 0;
    c.read_until([&](const boost::json::value& v) {
        const std::string text = boost::json::serialize(v);
        std::size_t clips = 0;
        for (std::size_t at = text.find("tone.wav"); at != std::string::npos; at = text.find("tone.wav", at + 1))
            ++clips;
        most = std::max(most, clips);
        return false;
    });
    EXPECT_EQ(most, 150u);
    EXPECT_EQ(c.console->wait(), 0);
    c.player->signal(SIGTERM);
    EXPECT_NE(c.player->wait(60s), -1);
}

TEST(BrindelConsole, DrivesThePlayerFromItsInput)
{
    console_session c;
    ASSERT_TRUE(c.read_until(console_session::kind(2))); // the player's handshake
    // The first line is passed on to the player; the second is no console command and should bring
    // an error line, not end the console.
    c.say("exec uls\nfrob\n");
    ASSERT_TRUE(c.read_until(console_session::kind(4))); // the answer to uls
    c.say("stop\n");
    c.end_input();
    // The condition is never met, so this reads on until the console's output ends and every line
    // is collected for the checks below.
    c.read_until([](const boost::json::value&) { return false; });
    EXPECT_EQ(c.player->wait(), 0);
    EXPECT_EQ(c.console->wait(), 0);
    const auto& lines = c.lines;
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(
        lines[0],
        (boost::json::value{
            {"src", 5}, {"dst", 1}, {"kind", 2}, {"seq", 1}, {"body", {{"m", 1}, {"a", boost::json::object()}}}}));
    // Two answers are expected: the one to uls, and the empty one that shows stop was sent as a
    // quit request and answered before the exit.
    std::vector<boost::json::value> answers;
    for (const auto& v : lines)
        if (v.as_object().if_contains("kind") && v.as_object().at("kind") == boost::json::value(4))
            answers.push_back(v.as_object().at("body"));
    EXPECT_EQ(answers, (std::vector<boost::json::value>{{{"c", 0}, {"a", {{"response", "201 OK\nU0 00 sdl2 1\n"}}}},
                                                        {{"c", 0}, {"a", boost::json::object()}}}));
    // The whole list is searched because the complaint's place among the player's packets is not
    // fixed.
    bool complained = false;
    for (const auto& v : lines)
        complained |= v == boost::json::value{{"error", "unknown input: frob"}};
    EXPECT_TRUE(complained);
}

// What a person pushes by mistake is answered, never a dropped connection:
// a file that is not text is refused by the console, naming it; load plays a
// media file; a document's relative names are its own folder's, not the
// player's working folder's.
TEST(BrindelConsole, PushesOfAnyFileAreAnsweredAndNamesAreTheDocuments)
{
    console_session c;
    const std::string folder = c.dir.file("takes");
    std::filesystem::create_directories(folder);
    // Two seconds of sound (50 frames at 25 per second), named relatively.
    testsupport::write_wav16(folder + "/tone.wav", 1, 8000, std::vector<float>(16000, 0.25f));
    std::ofstream(folder + "/doc.mlt") << "<mlt><producer id='t'><property name='resource'>tone.wav</property>"
                                          "</producer><playlist id='p'><entry producer='t'/></playlist></mlt>";
    std::string bytes(3000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    std::ofstream(folder + "/clip.bin", std::ios::binary) << bytes;
    ASSERT_TRUE(c.read_until(console_session::kind(2)));

    auto answer_to_next = [&](const std::string& input) {
        c.say(input + "\n");
        EXPECT_TRUE(c.read_until(console_session::kind(4))) << input;
        return c.lines.back().at("body");
    };
    auto playlist_length = [&] {
        EXPECT_TRUE(c.read_until([](const boost::json::value& v) {
            return v.as_object().if_contains("body") && v.at("body").at("m") == boost::json::value(2) &&
                   !v.at("body").at("a").at("playlist").as_array().empty();
        }));
        return c.lines.back().at("body").at("a").at("playlist").at(0).at("len");
    };
    const boost::json::value accepted{{"c", 0}, {"a", {{"response", "Push accepted"}}}};
    EXPECT_EQ(answer_to_next("push " + folder + "/doc.mlt"), accepted);
    EXPECT_EQ(playlist_length(), boost::json::value(50)); // tone.wav was found in the document's folder
    c.say("push " + folder + "/clip.bin\n");
    EXPECT_TRUE(c.read_until([](const boost::json::value& v) { return v.as_object().if_contains("error"); }));
    EXPECT_EQ(c.lines.back(), (boost::json::value{{"error", folder +
                                                                "/clip.bin is not a text document: push sends MLT "
                                                                "XML; to play a media file, load " +
                                                                folder + "/clip.bin"}}));
    EXPECT_EQ(answer_to_next("load " + folder + "/tone.wav"), accepted);
    EXPECT_EQ(playlist_length(), boost::json::value(50));
    EXPECT_EQ(answer_to_next("load " + folder + "/doc.mlt"), accepted);
    // One connection throughout: a single handshake.
    c.say("stop\n");
    c.end_input();
    c.read_until([](const boost::json::value&) { return false; });
    EXPECT_EQ(c.player->wait(), 0);
    int handshakes = 0;
    for (const auto& v : c.lines)
        handshakes += console_session::kind(2)(v) ? 1 : 0;
    EXPECT_EQ(handshakes, 1);
}

// A file that is no clip is refused by the console before anything is sent,
// naming why; the player played a ten-minute stand-in card for each, after
// "Push accepted". mvcp-server answers LOAD of each as before (404) and its
// log says why; a text file no longer loads as a clip, and a live playlist
// named like a camera file is refused at once instead of hanging both.
TEST(BrindelConsole, FilesThatAreNoClipAreRefusedWithTheReason)
{
    if (::access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    console_session c;
    const std::string whole = c.dir.file("whole.mp4"), cut = c.dir.file("cut.mp4"), notes = c.dir.file("notes.txt"),
                      empty = c.dir.file("empty.mov"), folder = c.dir.file("card"), missing = c.dir.file("gone.mp4"),
                      live = c.dir.file("live.mp4");
    // A live playlist posing as a camera file: FFmpeg would wait for its
    // next segment for ever.
    std::ofstream(live) << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:10,\nseg0.ts\n";
    const std::string playlist = "its content is a hls list, which names other files; only a clip held in one file is "
                                 "played";
    // ffmpeg writes the index (moov) last: the first half is a camera file
    // whose recording was cut off.
    ASSERT_EQ(run_process({"/usr/bin/ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                           "testsrc=size=320x240:rate=25:duration=4", "-f", "lavfi", "-i", "sine=duration=4", "-c:v",
                           "libx264", "-c:a", "aac", whole})
                  .status,
              0);
    const auto size = std::filesystem::file_size(whole);
    std::filesystem::copy_file(whole, cut);
    std::filesystem::resize_file(cut, size / 2);
    std::ofstream(notes) << "Camera B, take 3: the sound is on the recorder.\n";
    std::ofstream{empty};
    std::filesystem::create_directories(folder);
    struct Case {
        std::string input, error;
    };
    const std::string index_missing = "FFmpeg cannot read it: its index (moov atom) is missing: the recording was "
                                      "cut short or not finished (moov atom not found)";
    const Case cases[] = {
        {"load " + missing, "cannot load " + missing + ": no such file"},
        {"load " + folder, "cannot load " + folder + ": it is a folder"},
        {"load " + empty, "cannot load " + empty + ": it is empty"},
        {"load " + notes, "cannot load " + notes + ": no picture or sound in it: it is text"},
        {"load " + cut, "cannot load " + cut + ": " + index_missing},
        {"load " + live, "cannot load " + live + ": " + playlist},
        {"push " + missing, "cannot push " + missing + ": no such file"},
        {"push " + folder, "cannot push " + folder + ": it is a folder"},
        {"push " + empty, "cannot push " + empty + ": it is empty"},
        {"push /dev/zero", "cannot push /dev/zero: it holds more than 16 MiB, more than a pushed document may"},
    };
    ASSERT_TRUE(c.read_until(console_session::kind(2)));
    for (const Case& k : cases) {
        c.say(k.input + "\n");
        ASSERT_TRUE(c.read_until([](const boost::json::value& v) { return v.as_object().if_contains("error"); }))
            << k.input;
        EXPECT_EQ(c.lines.back(), (boost::json::value{{"error", k.error}})) << k.input;
    }
    // Nothing reached the player: the first answer is to the good file.
    c.say("load " + whole + "\n");
    ASSERT_TRUE(c.read_until(console_session::kind(4)));
    EXPECT_EQ(c.lines.back().at("body"), (boost::json::value{{"c", 0}, {"a", {{"response", "Push accepted"}}}}));
    int answers = 0;
    for (const auto& v : c.lines)
        answers += console_session::kind(4)(v) ? 1 : 0;
    EXPECT_EQ(answers, 1);
    c.say("stop\n");
    c.end_input();
    c.read_until([](const boost::json::value&) { return false; });
    EXPECT_EQ(c.player->wait(), 0);

    testsupport::child_process server({MVCP_SERVER_BINARY, "-port", "0"}, player_session::dummy_drivers());
    std::string line;
    ASSERT_TRUE(server.read_line(line, 60s));
    const std::string port = line.substr(line.rfind(':') + 1);
    std::string session = "uadd null\r\n";
    for (const std::string& file : {missing, folder, empty, notes, cut, live, whole})
        session += "load u0 " + file + "\r\n";
    auto r = run_process(
        {"/bin/bash", "-c", "exec 3<>/dev/tcp/127.0.0.1/" + port + "; printf '" + session + "bye\\r\\n' >&3; cat <&3"});
    std::string expected = "100 VTR Ready\r\n201 OK\r\nU0\r\n\r\n";
    for (int i = 0; i < 6; ++i)
        expected += "404 Failed to locate or open clip\r\n";
    EXPECT_EQ(r.out, expected + "200 OK\r\n");
    server.signal(SIGTERM);
    server.wait(20s);
    const std::string log = server.error_output();
    for (const std::string& named :
         {missing + ": no such file", folder + ": it is a folder", empty + ": it is empty",
          notes + ": no picture or sound in it: it is text", cut + ": " + index_missing, live + ": " + playlist})
        EXPECT_NE(log.find("cannot open the clip " + named + "\n"), std::string::npos) << named << "\n" << log;
}

} // namespace
