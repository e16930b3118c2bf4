/*
 * Runs MVCP commands through any mvcp_parser and compares the replies line by line, so that
 * different servers can be held to the same answers. lines_of turns a command into its reply
 * lines, and the three checks build on it with files they write into a scratch folder, which the
 * server must be able to read by the same path. Server state builds up from one command to the
 * next, so order matters. check_command_table and check_scripts both expect their first uadd to
 * create U1, so each needs a server that has only U0.
 */
#include "mvcp_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <thread>

std::vector<std::string> lines_of(mvcp_parser& parser, const std::string& command)
{
    std::optional<mvcp_response> r = parser.execute(command);
    if (!r)
        return {"<none>"};
    return r->lines();
}

// Needs at least one frame. MLT's out points are inclusive, so 50 frames run from 0 to 49, while
// the length property holds the full 50. The title is written as it is, so it must contain no
// characters that XML reserves.
void write_colour_clip(const std::string& path, const std::string& title, int frames)
{
    std::ofstream out(path);
    out << "<?xml version=\"1.0\"?>\n<mlt title=\"" << title << "\">\n"
        << "  <producer id=\"colour\" in=\"0\" out=\"" << frames - 1 << "\">\n"
        << "    <property name=\"length\">" << frames << "</property>\n"
        << "    <property name=\"mlt_service\">color</property>\n"
        << "    <property name=\"resource\">#ff336699</property>\n"
        << "  </producer>\n"
        << "  <playlist id=\"main\">\n    <entry producer=\"colour\" in=\"0\" out=\"" << frames - 1 << "\"/>\n"
        << "  </playlist>\n</mlt>\n";
}

void check_command_table(mvcp_parser& parser, const std::string& scratch)
{
    ::mkdir((scratch + "/sub").c_str(), 0755);
    // The temporary stream closes at the end of the statement, so the bytes are on disk before cls
    // lists them. The sizes 5 and 0 come back in the expected listing.
    std::ofstream(scratch + "/b.txt") << "hello";
    std::ofstream(scratch + "/a.txt") << "";
    // Line ends and a quote in a name: the reply's lines must stay whole.
    std::ofstream(scratch + "/c\r\n\"d.txt") << "";
    using L = std::vector<std::string>;
    const L ok{"200 OK"};
    const L unknown{"400 Unknown command"};
    const L missing{"402 Argument missing"};
    const L no_unit{"403 Unit not found"};
    const L no_clip{"404 Failed to locate or open clip"};
    const L range{"405 Argument value out of range"};
    struct Case {
        std::string command;
        L response;
    };
    // Rows run in order on one server, and each relies on the state left by those before it. The
    // number after 201 OK in a list reply follows the edits: load and apnd leave 3, move and sout
    // make it 5, remove and insert 7, and xfer with clear 8. Adding or moving a row that edits U0
    // therefore changes the later numbers. Clip lengths are out - in + 1: sout at 49 cuts red to
    // 50 frames, and green from 10 to 19 has 10.
    const Case cases[] = {
        {"uls", {"201 OK", "U0 00 null 1"}},
        {"uadd null", {"201 OK", "U1"}},
        {"ULS", {"201 OK", "U0 00 null 1", "U1 00 null 1"}},
        {"uadd no_such_consumer", range},
        {"frob u0", unknown},
        {"", unknown},
        {"   ", unknown},
        {"load u0 color:red\nclear u0", unknown},
        {std::string(70 * 1024, 'a'), range},
        {"load", missing},
        {"load u0", missing},
        {"uadd", missing},
        {"usta", missing},
        {"move u0 1", missing},
        {"usta u7", no_unit},
        {"usta x0", no_unit},
        {"usta u", no_unit},
        {"usta u-1", no_unit},
        {"xfer u0 u9", no_unit},
        {"load u0 /no/such/clip.mp4", no_clip},
        {"run /no/such/script", no_clip},
        {"cls /no/such/folder", no_clip},
        {"load u0 \"color:red", range},
        {"load u0 color:red 0", range},
        {"load u0 color:red zero 9", range},
        {"LoAd U0 color:red 0 99", ok},
        {"apnd u0 color:blue", ok},
        {"list u0", {"201 OK", "3", R"(0 "red" 0 99 15000 100 25.00)", R"(1 "blue" 0 14999 15000 15000 25.00)"}},
        {"usta u0", {"202 OK", R"(0 stopped "red" 0 1000 25.00 0 99 15000 "blue" 0 0 14999 15000 1 3 0)"}},
        {"goto u0 ten", range},
        {"goto u0 5 7", range},
        {"step u0 1.5", range},
        {"play u0 fast", range},
        {"remove u0 5", range},
        {"move u0 0 3", range},
        {"sin u0 x", range},
        {"move u0 0 1", ok},
        {"sout u0 49 1", ok},
        {"list u0", {"201 OK", "5", R"(0 "blue" 0 14999 15000 15000 25.00)", R"(1 "red" 0 49 15000 50 25.00)"}},
        {"remove u0 0", ok},
        {"insert u0 color:green 0 10 19", ok},
        {"list u0", {"201 OK", "7", R"(0 "green" 10 19 15000 10 25.00)", R"(1 "red" 0 49 15000 50 25.00)"}},
        // The insertion before the playing clip keeps "red" playing.
        {"usta u0", {"202 OK", R"(0 stopped "red" 0 1000 25.00 0 49 15000 "red" 0 0 49 15000 1 7 1)"}},
        {"xfer u0 u1", ok},
        {"list u1", {"201 OK", "1", R"(0 "red" 0 49 15000 50 25.00)"}},
        {"clear u0", ok},
        {"list u0", {"201 OK", "8"}},
        {"usta u0", {"202 OK", R"(0 stopped "" 0 1000 25.00 0 0 0 "" 0 0 0 0 0 8 0)"}},
        {"set color=red", range},
        {"get color", range},
        {"set root=" + scratch + "/", ok},
        {"get root", {"202 OK", scratch}},
        {"cls", {"201 OK", R"("sub/")", R"("a.txt" 0)", R"("b.txt" 5)", R"("c  'd.txt" 0)"}},
        {"cls " + scratch, {"201 OK", R"("sub/")", R"("a.txt" 0)", R"("b.txt" 5)", R"("c  'd.txt" 0)"}},
        {"cls sub", {"201 OK"}},
        {"uset u0 volume=0.5", ok},
        {"uget u0 volume", {"202 OK", "0.5"}},
        {"uget u0 never_set", {"202 OK", ""}},
        {"uset u0 novalue", range},
        // Values MLT would crash or freeze on; the previous value stays.
        {"uset u1 width=720", ok},
        {"uset u1 width=-1", range},
        {"uset u1 width=0x7fffffff", range},
        {"uget u1 width", {"202 OK", "720"}},
        {"uset u1 height=16385", range},
        {"uset u1 real_time=-2147483648", range},
        {"uset u1 real_time=1e9", range},
        {"uset u1 buffer=2147483647", range},
        {"uset u1 channels=2147483647", range},
        {"uset u1 frequency=2147483647", range},
        {"uset u1 height=16384", ok},
        {"uset u1 real_time=-64", ok},
        {"uset u1 buffer=0", ok},
        {"uset u1 channels=64", ok},
        {"uset u1 frequency=384000", ok},
        // Megabytes of decoded pictures: a size in bytes would overflow.
        {"uset u1 frame_cache=2147483647", range},
        {"uset u1 frame_cache=-1", range},
        {"uset u1 frame_cache=256", ok},
        // MLT's own keys: the profile, the event table, ...
        {"uset u1 _profile=x", range},
        {"uset u1 _events=", range},
        {"uset u1 _unique_id=7", range},
    };
    // EXPECT lets the remaining rows run after a mismatch, though one failed edit can make later
    // rows fail with it. The cut to 80 characters keeps the 71680-character command out of the
    // message.
    for (const auto& c : cases)
        EXPECT_EQ(lines_of(parser, c.command), c.response) << c.command.substr(0, 80);
    auto help = lines_of(parser, "help");
    // The help text is free to change; only its size and first line are checked. The assertion
    // stops the function before an index into a reply that is too short.
    ASSERT_GT(help.size(), 30u);
    EXPECT_EQ(help[0], "201 OK");
}

void check_scripts(mvcp_parser& parser, const std::string& scratch)
{
    const std::string script = scratch + "/script.mvcp";
    // Covers a comment, a blank line and a CR line end. None of these shows in the expected reply:
    // the first two are skipped without an echo, and uadd null comes back without its CR. The last
    // usta must not run, because frob ends the script.
    std::ofstream(script) << "# set up a second unit\n\nuadd null\r\nload u1 color:red\nfrob u1\nusta u1\n";
    // The server does not repeat a line that is no command: that would show
    // the first line of any file it can read.
    const std::vector<std::string> expected{"201 OK", "uadd null",          "201 OK", "U1", "load u1 color:red",
                                            "200 OK", "400 Unknown command"};
    // Creates U1 and loads a clip into it. The later expectations in this function count on that
    // unit, so this run has to come first.
    EXPECT_EQ(lines_of(parser, "run " + script), expected);
    lines_of(parser, "clear u1");

    // A script that runs itself, directly or through another, and nesting
    // beyond eight levels, are refused where they would recurse; the server
    // goes on.
    const std::string self = scratch + "/self.mvcp", ping = scratch + "/ping.mvcp", pong = scratch + "/pong.mvcp";
    std::ofstream(self) << "uls\nrun " << self << "\n";
    std::ofstream(ping) << "run " << pong << "\n";
    std::ofstream(pong) << "run " << ping << "\n";
    // The inner run is echoed and then refused with no 201 OK of its own, so the file is not
    // entered a second time. The uls reply before it shows that the lines ahead of the refusal
    // took effect.
    EXPECT_EQ(lines_of(parser, "run " + self),
              (std::vector<std::string>{"201 OK", "uls", "201 OK", "U0 00 null 1", "U1 00 null 1", "run " + self,
                                        "405 Argument value out of range"}));
    // Here pong does start, hence the second 201 OK; the refusal comes when pong asks for ping,
    // which is still running.
    EXPECT_EQ(lines_of(parser, "run " + ping),
              (std::vector<std::string>{"201 OK", "run " + pong, "201 OK", "run " + ping,
                                        "405 Argument value out of range"}));
    // Levels 1 to 8 each run the next file, and level 9 holds a plain uls that should never be
    // reached.
    for (int level = 1; level <= 9; ++level)
        std::ofstream(scratch + "/level" + std::to_string(level) + ".mvcp")
            << (level < 9 ? "run " + scratch + "/level" + std::to_string(level + 1) + ".mvcp\n" : "uls\n");
    std::vector<std::string> nested = lines_of(parser, "run " + scratch + "/level1.mvcp");
    EXPECT_EQ(nested.back(), "405 Argument value out of range");
    // One 201 OK for each of the eight levels that started. Had level 9 been entered, its own
    // start and its uls would make ten, and the last line would be a unit record instead of the
    // 405.
    EXPECT_EQ(std::count(nested.begin(), nested.end(), "201 OK"), 8);
    EXPECT_EQ(lines_of(parser, "usta u1").at(0), "202 OK");

    // Client side: the file is read here and each line sent as a command.
    EXPECT_EQ(parser.run(script).lines(), (std::vector<std::string>{"201 OK", "uadd null", "201 OK", "U2", "load u1 color:red", "200 OK",
                                               "frob u1", "400 Unknown command"}));
    // A file the client cannot open gives the same 404 line that the server's RUN gives.
    EXPECT_EQ(parser.run(scratch + "/missing.mvcp").lines(),
              std::vector<std::string>{"404 Failed to locate or open clip"});
}

// Needs a U0 that is not playing, because the typed call and the text command are made one after
// the other and must see the same state. Unit 7 must not exist.
void check_typed_calls(mvcp_parser& parser, const std::string& scratch)
{
    write_colour_clip(scratch + "/typed.mlt", "typed", 50);
    ASSERT_EQ(lines_of(parser, "load u0 " + scratch + "/typed.mlt"), std::vector<std::string>{"200 OK"});
    ASSERT_EQ(lines_of(parser, "apnd u0 color:red 0 9"), std::vector<std::string>{"200 OK"});

    // The same records as the command lines give.
    std::optional<mvcp_list> list = parser.list(0);
    // Asserted before use, as an empty optional must not be dereferenced below.
    ASSERT_TRUE(list);
    std::optional<mvcp_response> listed = parser.execute("list u0");
    ASSERT_TRUE(listed);
    mvcp_list from_text = mvcp_list_parse(*listed);
    EXPECT_EQ(list->generation, from_text.generation);
    ASSERT_EQ(list->entries.size(), 2u);
    ASSERT_EQ(from_text.entries.size(), 2u);
    // Both records are formatted back to protocol text, so the fields that LIST carries are
    // compared in one step. The size assertions above keep the indexes valid.
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(mvcp_list_entry_format(list->entries[i]), mvcp_list_entry_format(from_text.entries[i]));
    // The name is the title inside the XML, which here equals the file's stem. The second clip was
    // appended with 0 9, and its out point stays the inclusive 9, not a length of 10.
    EXPECT_EQ(list->entries[0].full, "typed");
    EXPECT_EQ(list->entries[1].out, 9);

    std::optional<mvcp_status_t> status = parser.status(0);
    ASSERT_TRUE(status);
    std::vector<std::string> usta = lines_of(parser, "usta u0");
    ASSERT_EQ(usta.size(), 2u);
    // Index 1 is the status record that follows the 202 OK line, which is why exactly two lines
    // were required first.
    EXPECT_EQ(mvcp_status_format(*status), usta[1]);
    EXPECT_EQ(status->clip, "typed");

    // No such unit: no record.
    EXPECT_FALSE(parser.list(7));
    EXPECT_FALSE(parser.status(7));
    // A push has no record to leave out, so it reports the missing unit through its result value.
    EXPECT_EQ(parser.push(7, "<mlt/>"), push_result::no_such_unit);
    lines_of(parser, "clear u0");
}
