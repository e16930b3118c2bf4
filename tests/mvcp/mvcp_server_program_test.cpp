/*
 * Starts the real server binary as a child process and talks to it over loopback TCP, mostly
 * sending one command line and comparing the complete reply. The fixture tests share a setup with
 * one server, one connected parser and unit U0; the later tests start servers with their own
 * arguments for client limits, timeouts, addresses and the sandbox. The servers pick a free port,
 * so the first line they print has to be read before a client can connect. Many tests end by
 * checking that the process is still running, because a crash is what they look for.
 */
#include "child_process.h"
#include "eventually.h"
#include "protocol/line_channel.h"
#include "loopback_listener.h"
#include "client/mvcp_remote_parser.h"
#include "mvcp_test_support.h"
#include "run_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <thread>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

using testsupport::child_process;

// mvcp-server on a free port, with a remote parser connected to it and U0 added.
class MvcpServerProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port, so test runs side by side do not collide.
        server = std::make_unique<child_process>(std::vector<std::string>{MVCP_SERVER_BINARY, "-port", "0"});
        std::string line;
        ASSERT_TRUE(server->read_line(line)) << server->error_output();
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        ASSERT_EQ(line.rfind("mvcp-server listening on 127.0.0.1:", 0), 0u) << line;
        // The port follows the last colon of the line.
        port = std::stoi(line.substr(line.rfind(':') + 1));
        parser = std::make_unique<mvcp_remote_parser>("127.0.0.1", port);
        std::optional<mvcp_response> greeting = parser->connect();
        ASSERT_TRUE(greeting);
        EXPECT_EQ(greeting->lines(), std::vector<std::string>{"100 VTR Ready"});
        // The tests below count on U0 being there; a failed ASSERT in SetUp keeps the test body
        // from running.
        ASSERT_EQ(lines_of(*parser, "uadd null"), (std::vector<std::string>{"201 OK", "U0"}));
    }
    // A raw client connection, greeting already read.
    std::unique_ptr<line_channel> raw_client()
    {
        int fd = connect_tcp("127.0.0.1", port, 10);
        // EXPECT is used because the plain return inside ASSERT does not compile in a function
        // that returns a value.
        EXPECT_GE(fd, 0);
        auto channel = std::make_unique<line_channel>(fd);
        std::string greeting;
        // Taking the greeting here means the next line a test reads answers its own first command.
        EXPECT_EQ(channel->read_line(greeting), line_channel::result::line);
        EXPECT_EQ(greeting, "100 VTR Ready");
        return channel;
    }

    // Members are destroyed in reverse order, so the parser goes before the server process it is
    // connected to.
    std::unique_ptr<child_process> server;
    int port = 0;
    std::unique_ptr<mvcp_remote_parser> parser;
    // Each test gets its own fixture object and with it a fresh folder.
    testsupport::TempDir scratch;
};

TEST_F(MvcpServerProgram, CommandTableOverTcp)
{
    check_command_table(*parser, scratch.path().string());
}

TEST_F(MvcpServerProgram, TypedCallsThroughCommandLines)
{
    check_typed_calls(*parser, scratch.path().string());
    // MVCP carries no documents.
    EXPECT_EQ(parser->push(0, "<mlt/>"), push_result::no_such_unit);
}

TEST_F(MvcpServerProgram, ScriptsOverTcp)
{
    check_scripts(*parser, scratch.path().string());
}

// Resources that would block an open, read without end, reach the network
// or decode into gigabytes are refused at once; other clients are answered
// meanwhile.
TEST_F(MvcpServerProgram, ResourcesThatWouldFreezeTheServerAreRefused)
{
    const std::string dir = scratch.path().string();
    // Opening a FIFO for reading blocks until something opens it for writing, and nothing here
    // does. Two extensions are used so that the name alone leads to different loaders.
    for (const char* fifo : {"/fifo.mlt", "/fifo.mp4"})
        ASSERT_EQ(::mkfifo((dir + fifo).c_str(), 0600), 0);
    std::string zeros = "<mlt>";
    // Fifty producers make the cost add up if each is read even briefly. Only z0 is in the
    // playlist, but the others are part of the document as well.
    for (int i = 0; i < 50; ++i)
        zeros += "<producer id='z" + std::to_string(i) + "'><property name='resource'>/dev/zero</property></producer>";
    std::ofstream(dir + "/zeros.mlt") << zeros << "<playlist id='p'><entry producer='z0'/></playlist></mlt>";
    // A PNG header declaring 20000 x 20000 pixels, no image data.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x4e\x20\0\0\x4e\x20\x08\x02\0\0\0\0\0\0\0", 33);
    // The length 33 is given with the bytes because the first zero byte would otherwise end the
    // string. At three bytes a pixel, 20000 x 20000 would need 1.2 billion bytes.
    std::ofstream(dir + "/bomb.png", std::ios::binary) << png;
    testsupport::loopback_listener silent; // accepts, never answers
    // A connection to this address succeeds and then brings no data, so a loader that tried it
    // would sit waiting for a reply.
    const std::string silent_url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/clip.mp4";
    const std::vector<std::string> refused{"404 Failed to locate or open clip"};
    // Most names come both bare and with a service prefix, since a prefix must not carry a name
    // past the check.
    for (const std::string& clip :
         {dir + "/fifo.mlt", dir + "/fifo.mp4", "xml:" + dir + "/fifo.mlt", "avformat:" + dir + "/fifo.mp4",
          std::string("/dev/zero"), std::string("avformat:/dev/zero"), silent_url, "avformat:" + silent_url,
          std::string("pipe:0"), std::string("avformat:pipe:0"), dir + "/bomb.png", "pixbuf:" + dir + "/bomb.png",
          "qimage:" + dir + "/bomb.png"})
        EXPECT_EQ(lines_of(*parser, "load u0 " + clip), refused) << clip;
    // The document loads, each /dev/zero in it refused without being read.
    EXPECT_EQ(lines_of(*parser, "load u0 " + dir + "/zeros.mlt"), std::vector<std::string>{"200 OK"});

    // Another client is served throughout.
    mvcp_remote_parser other("127.0.0.1", port);
    ASSERT_TRUE(other.connect());
    EXPECT_EQ(lines_of(other, "usta u0").at(0), "202 OK");
}

TEST_F(MvcpServerProgram, WireFormatAndBadInput)
{
    auto client = raw_client();
    std::string line;
    // Each call reads one line and fails the test if the connection has ended. The variable
    // outside is reused, and the caller gets a copy.
    auto read = [&] {
        EXPECT_EQ(client->read_line(line), line_channel::result::line);
        return line;
    };
    // Replies end in CR LF; a 201 body ends with an empty line.
    client->write_all("uls\r\n");
    EXPECT_EQ(read(), "201 OK");
    EXPECT_EQ(read(), "U0 00 null 1");
    // The closing empty line has to be read too, or the reads below would be one line behind.
    EXPECT_EQ(read(), "");
    // An over-long line is refused and the connection goes on.
    client->write_all(std::string(max_line_length + 10, 'x') + "\nusta u0\n");
    // Both lines were sent in one write. The rest of the long line up to its line feed has to be
    // dropped, so that there is one 405 and usta is then read as a command of its own. It also
    // shows that a bare line feed ends a command.
    EXPECT_EQ(read(), "405 Argument value out of range");
    EXPECT_EQ(read(), "202 OK");
    // Twelve characters cover the unit, the status and the empty clip name; the fields after them
    // are left open.
    EXPECT_EQ(read().substr(0, 12), "0 stopped \"\"");

    // A client that leaves in the middle of a command harms nobody.
    int fd = connect_tcp("127.0.0.1", port, 10);
    // The command sent next has no line end, and the connection closes right after it.
    // MSG_NOSIGNAL keeps a broken connection from ending the test program with SIGPIPE.
    ASSERT_GE(fd, 0);
    ::send(fd, "load u0 col", 11, MSG_NOSIGNAL);
    ::close(fd);
    EXPECT_EQ(lines_of(*parser, "load u0 color:red"), std::vector<std::string>{"200 OK"});

    client->write_all("BYE\n");
    // BYE gets no reply line: the next thing the client sees is the end of the connection.
    EXPECT_EQ(client->read_line(line), line_channel::result::closed);
}

// Each of these settings, followed by PLAY, used to crash the server or leave
// STOP unanswered; now the setting is refused and the unit plays and stops.
TEST_F(MvcpServerProgram, ConsumerSettingsThatBreakMltAreRefused)
{
    const std::vector<std::string> refused = {
        "real_time=-2147483648", "real_time=100000",  "width=-1",  "height=2147483647",
        "channels=2147483647",   "buffer=2147483647", "_profile=x"};
    ASSERT_EQ(lines_of(*parser, "load u0 color:red"), std::vector<std::string>{"200 OK"});
    // An ordinary setting is accepted first, so the refusals below are not simply uset failing.
    ASSERT_EQ(lines_of(*parser, "uset u0 frequency=48000"), std::vector<std::string>{"200 OK"});
    // Play, status and stop follow each setting, so one that slips through shows up under its own
    // name.
    for (const auto& setting : refused) {
        EXPECT_EQ(lines_of(*parser, "uset u0 " + setting), std::vector<std::string>{"405 Argument value out of range"})
            << setting;
        EXPECT_EQ(lines_of(*parser, "play u0"), std::vector<std::string>{"200 OK"}) << setting;
        EXPECT_EQ(lines_of(*parser, "usta u0").at(0), "202 OK") << setting;
        EXPECT_EQ(lines_of(*parser, "stop u0"), std::vector<std::string>{"200 OK"}) << setting;
    }
    // With no time to wait, -1 means that the process has not ended.
    EXPECT_EQ(server->wait(0ms), -1) << server->error_output();
}

// Once a consumer has played with real_time 0, MLT crashes it when it later
// plays with worker threads (|real_time| > 1), within a few runs: such a
// setting is refused once real_time has been 0. A unit whose real_time was
// never 0 keeps them.
TEST_F(MvcpServerProgram, WorkerThreadsRefusedAfterANonRealTimeRun)
{
    const std::vector<std::string> ok{"200 OK"}, range{"405 Argument value out of range"};
    ASSERT_EQ(lines_of(*parser, "uadd null"), (std::vector<std::string>{"201 OK", "U1"}));
    for (const char* unit : {"u0", "u1"})
        ASSERT_EQ(lines_of(*parser, std::string("load ") + unit + " color:red 0 99"), ok);
    // One full run with the given value: the setting must be accepted, and the unit must play and
    // stop.
    auto cycle = [&](const std::string& unit, const std::string& real_time) {
        EXPECT_EQ(lines_of(*parser, "uset " + unit + " real_time=" + real_time), ok) << real_time;
        EXPECT_EQ(lines_of(*parser, "play " + unit), ok);
        EXPECT_EQ(lines_of(*parser, "stop " + unit), ok);
    };
    // Several rounds are needed because the crash does not come on the first run each time. In
    // each round u0 goes through 0, -1 and 1, while u1 plays with worker threads, -3 in even
    // rounds and 2 in odd ones.
    for (int n = 0; n < 20; ++n) {
        cycle("u0", "0");
        // The sign does not matter: 2 and -3 both have a size above 1.
        EXPECT_EQ(lines_of(*parser, "uset u0 real_time=2"), range);
        EXPECT_EQ(lines_of(*parser, "uset u0 real_time=-3"), range);
        cycle("u0", "-1");
        cycle("u0", "1");
        cycle("u1", n % 2 ? "2" : "-3");
        cycle("u1", "1");
    }
    // The value is that of the last accepted setting, from the final cycle with 1.
    EXPECT_EQ(lines_of(*parser, "uget u0 real_time"), (std::vector<std::string>{"202 OK", "1"}));
    // Set to 0 (as MLT reads text) without playing: refused as well.
    ASSERT_EQ(lines_of(*parser, "uadd null"), (std::vector<std::string>{"201 OK", "U2"}));
    EXPECT_EQ(lines_of(*parser, "uset u2 real_time=none"), ok);
    EXPECT_EQ(lines_of(*parser, "uset u2 real_time=1"), ok);
    // The value was 1 just before, so the refusal must rest on the unit remembering that it was
    // once 0, not on its present value.
    EXPECT_EQ(lines_of(*parser, "uset u2 real_time=4"), range);
    EXPECT_EQ(server->wait(0ms), -1) << server->error_output();
}

// With worker threads (|real_time| > 1) MLT reads a frame it has just queued
// after letting go of the queue: dropping the frames read ahead on a seek
// freed it under the consumer. Seeks and steps while playing, for every kind
// of read-ahead, leave the server up.
TEST_F(MvcpServerProgram, SeeksWhilePlayingWithEveryReadAhead)
{
    const std::vector<std::string> ok{"200 OK"};
    // Frames 0 to 999, so the seek targets below all lie within the clip.
    ASSERT_EQ(lines_of(*parser, "load u0 color:red 0 999"), ok);
    // 3, -3 and 2 use worker threads; 1 and -1 cover the plain read-ahead.
    for (const char* real_time : {"3", "-3", "2", "1", "-1"}) {
        ASSERT_EQ(lines_of(*parser, std::string("uset u0 real_time=") + real_time), ok);
        ASSERT_EQ(lines_of(*parser, "play u0"), ok) << real_time;
        for (int n = 0; n < 200; ++n) {
            // The targets jump about: 0, 37, 74 and so on, until n = 28 gives 1036 % 1000 = 36.
            // None comes twice in the 200 rounds, because 37 and 1000 share no factor.
            EXPECT_EQ(lines_of(*parser, "goto u0 " + std::to_string(n * 37 % 1000)), ok) << real_time;
            // Odd rounds step by one frame; even rounds play again, so seeks keep meeting a
            // running consumer.
            EXPECT_EQ(lines_of(*parser, n % 2 ? "step u0 1" : "play u0"), ok) << real_time;
        }
        EXPECT_EQ(lines_of(*parser, "stop u0"), ok) << real_time;
        // Asked once per value, so that a crash is reported with the setting that caused it.
        ASSERT_EQ(server->wait(0ms), -1) << real_time << "\n" << server->error_output();
    }
}

TEST_F(MvcpServerProgram, StatusStreamsOneLinePerChange)
{
    auto client = raw_client();
    client->write_all("STATUS\n");
    std::string line;
    // The first line comes without any change: it gives the state of the unit at the time of the
    // command.
    ASSERT_EQ(client->read_line(line), line_channel::result::line);
    mvcp_status_t s;
    ASSERT_TRUE(mvcp_status_parse(s, line)) << line;
    EXPECT_EQ(s.unit, 0);
    EXPECT_EQ(s.status, unit_stopped);

    EXPECT_EQ(lines_of(*parser, "load u0 color:red"), std::vector<std::string>{"200 OK"});
    ASSERT_EQ(client->read_line(line), line_channel::result::line);
    ASSERT_TRUE(mvcp_status_parse(s, line)) << line;
    // A load may cause more than one change, and each is a line of its own. Lines are read until
    // the generation reaches 2, and a connection that ends early fails the test instead of
    // looping.
    while (s.generation < 2) {
        ASSERT_EQ(client->read_line(line), line_channel::result::line);
        ASSERT_TRUE(mvcp_status_parse(s, line)) << line;
    }
    // The clip is reported by its resource, without the service prefix used to load it.
    EXPECT_EQ(s.clip, "red");

    // The remote parser's notifier is fed by its own STATUS connection.
    EXPECT_TRUE(eventually([&] {
        // One copy is taken so that both fields come from the same status; two calls to get could
        // fall on either side of a change. Polling is needed because this connection may lag
        // behind the client above.
        mvcp_status_t latest = parser->notifier().get(0);
        return latest.generation == 2 && latest.clip == "red";
    }));
}

TEST_F(MvcpServerProgram, ServerKilledUnderTheParser)
{
    server->signal(SIGKILL);
    // Death by a signal is reported as 128 plus its number, so SIGKILL, number 9, gives 137.
    EXPECT_EQ(server->wait(), 128 + SIGKILL);
    EXPECT_TRUE(eventually([&] { return parser->notifier().get(0).status == unit_disconnected; }));
    // Asked twice: the first call may be the one that finds the connection broken, and the second
    // must fail as well.
    EXPECT_FALSE(parser->execute("usta u0"));
    EXPECT_FALSE(parser->execute("usta u0"));
    EXPECT_FALSE(parser->status(0));
    EXPECT_FALSE(parser->list(0));
}

TEST_F(MvcpServerProgram, EndsOnShutdownAndOnSignals)
{
    EXPECT_EQ(lines_of(*parser, "shutdown"), std::vector<std::string>{"200 OK"});
    // The reply comes before the server ends, and the exit code 0 marks an orderly end.
    EXPECT_EQ(server->wait(3s), 0);

    child_process second({MVCP_SERVER_BINARY, "-port", "0"});
    std::string line;
    // Waiting for the listening line makes sure the server is up. A signal sent earlier could
    // arrive before the program handles it and kill it with a code other than 0.
    ASSERT_TRUE(second.read_line(line));
    second.signal(SIGTERM);
    EXPECT_EQ(second.wait(3s), 0);
}

// A server started with the given arguments, and its port.
struct started_server {
    std::unique_ptr<child_process> process;
    std::string listening;
    // Stays 0 if no listening line arrives in time, which the tests take as a failed start.
    int port = 0;
    // Takes the arguments by value because the path of the binary is put in front of them.
    explicit started_server(std::vector<std::string> args)
    {
        args.insert(args.begin(), MVCP_SERVER_BINARY);
        process = std::make_unique<child_process>(args);
        if (process->read_line(listening, 20s))
            port = std::stoi(listening.substr(listening.rfind(':') + 1));
    }
};

// Reads the connection until the server closes it (descriptors made with a
// receive timeout end there instead, marked); what it said.
std::string read_to_end(int fd)
{
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    // Zero means the server closed the connection in an orderly way. An error, such as a timeout,
    // adds the mark, so a comparison with the plain text fails.
    return n == 0 ? text : text + "<not closed>";
}

TEST(MvcpServerLimits, ClientsBeyondTheCapAreRefusedWhileOthersAreServed)
{
    started_server server({"-port", "0", "-max-clients", "8"});
    ASSERT_GT(server.port, 0) << server.process->error_output();
    auto parser = std::make_unique<mvcp_remote_parser>("127.0.0.1", server.port); // two sessions: commands, status
    ASSERT_TRUE(parser->connect());
    std::vector<int> idle;
    // Six idle connections and the two of the parser fill the cap of 8. Reading each greeting
    // makes sure that its session has its slot before the next one is opened.
    for (int i = 0; i < 6; ++i) {
        idle.push_back(connect_tcp("127.0.0.1", server.port, 10));
        line_channel channel(idle.back());
        std::string greeting;
        ASSERT_EQ(channel.read_line(greeting), line_channel::result::line);
        EXPECT_EQ(greeting, "100 VTR Ready");
    }
    // Far more refusals than there are slots: if a refused connection kept one, or went unclosed,
    // it would show here.
    for (int i = 0; i < 200; ++i) {
        int fd = connect_tcp("127.0.0.1", server.port, 10);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(read_to_end(fd), "500 Server Error\r\n") << i;
        ::close(fd);
    }
    // The parser came before the cap was reached and is still answered. No unit was added, so the
    // list has no entries.
    EXPECT_EQ(lines_of(*parser, "uls"), (std::vector<std::string>{"201 OK"}));
    // A slot set free is taken again.
    ::close(idle.back());
    idle.pop_back();
    // Retried because the server notices the closed connection in its own time, and until then
    // newcomers are still refused.
    EXPECT_TRUE(testsupport::eventually(
        [&] {
            int fd = connect_tcp("127.0.0.1", server.port, 10);
            line_channel channel(fd);
            std::string greeting;
            // A refused connection also delivers a line, so only the greeting itself counts as
            // being served.
            bool served = channel.read_line(greeting) == line_channel::result::line && greeting == "100 VTR Ready";
            ::close(fd);
            return served;
        },
        20s));
    for (int fd : idle)
        ::close(fd);
}

TEST(MvcpServerLimits, AnUnfinishedLineEndsItsSessionButIdleOnesStay)
{
    started_server server({"-port", "0", "-line-timeout", "1"});
    ASSERT_GT(server.port, 0) << server.process->error_output();
    // The idle client connects before the slow one, so its session is the older of the two when
    // the slow one is closed.
    int idle = connect_tcp("127.0.0.1", server.port, 20);
    int slow = connect_tcp("127.0.0.1", server.port, 20);
    // Two characters without a line end start a command that is never finished.
    ASSERT_EQ(::send(slow, "us", 2, MSG_NOSIGNAL), 2);
    EXPECT_EQ(read_to_end(slow), "100 VTR Ready\r\n"); // then closed by the server
    ::close(slow);
    // The idle session, which started no line, is still served.
    line_channel channel(idle);
    std::string line;
    // This is the greeting, still waiting unread since the connection was made.
    ASSERT_EQ(channel.read_line(line), line_channel::result::line);
    ASSERT_TRUE(channel.write_all("uls\r\n"));
    ASSERT_EQ(channel.read_line(line), line_channel::result::line);
    EXPECT_EQ(line, "201 OK");
    ::close(idle);
}

TEST(MvcpServerLimits, HostNamesAndAddresses)
{
    started_server local({"-port", "0", "-host", "localhost"});
    EXPECT_EQ(local.listening.rfind("mvcp-server listening on 127.0.0.1:", 0), 0u) << local.listening;
    started_server v6({"-port", "0", "-host", "::1"});
    // On a machine without IPv6 the server cannot listen there and the port stays 0, so this part
    // is skipped.
    if (v6.port > 0) {
        // An IPv6 address is put in brackets, which keeps its own colons apart from the one before
        // the port.
        EXPECT_EQ(v6.listening.rfind("mvcp-server listening on [::1]:", 0), 0u) << v6.listening;
        mvcp_remote_parser parser("::1", v6.port);
        EXPECT_TRUE(parser.connect());
    }
    started_server open({"-port", "0", "-host", "0.0.0.0"});
    ASSERT_GT(open.port, 0);
    // The process is ended and waited for before its error output is searched, so the text is
    // complete by then.
    open.process->signal(SIGTERM);
    EXPECT_EQ(open.process->wait(20s), 0);
    EXPECT_NE(open.process->error_output().find("warning: 0.0.0.0:" + std::to_string(open.port) +
                                                " can be reached from other machines"),
              std::string::npos)
        << open.process->error_output();
    // A server on the loopback address gives no such warning.
    EXPECT_EQ(local.process->error_output().find("warning"), std::string::npos);
}

// Every file of a folder and its bytes.
std::map<std::string, std::string> files_in(const std::string& folder)
{
    // Comparing two such maps shows files added, removed or changed. Links to regular files are
    // followed and count with the bytes of their target.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().string()] = testsupport::read_file(entry.path().string());
    return files;
}

TEST(MvcpServerSandbox, NothingOutsideTheFolderIsReadOrWritten)
{
    testsupport::TempDir scratch;
    const std::string in = scratch.file("in"), out = scratch.file("out");
    std::filesystem::create_directories(in + "/sub");
    std::filesystem::create_directories(out);
    write_colour_clip(in + "/fine.mlt", "fine", 10);
    write_colour_clip(out + "/outside.mlt", "outside", 10);
    std::ofstream(out + "/script.mvcp") << "uls\n";
    // The name lies inside the folder while the content lies outside, so looking at the path alone
    // would let it through.
    std::filesystem::create_symlink(out + "/outside.mlt", in + "/link.mlt");
    auto document = [&](const std::string& name, const std::string& body) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before its path is returned.
        std::ofstream(in + "/" + name) << "<mlt>" << body << "</mlt>";
        return in + "/" + name;
    };
    const std::string colour = "<producer id='c'><property name='resource'>red</property>"
                               "<property name='mlt_service'>color</property></producer>";
    // The clip itself is harmless; its filter names a file outside the folder to print to.
    const std::string metadata =
        document("metadata.mlt", colour +
                                     "<filter id='f'><property name='mlt_service'>avfilter.metadata</property>"
                                     "<property name='av.mode'>print</property><property name='av.file'>" +
                                     out +
                                     "/meta.txt</property><property name='track'>0</property></filter>"
                                     "<playlist id='p'><entry producer='c'/></playlist>");
    // The same idea with another filter and another property, so a check of just one property name
    // would not be enough.
    const std::string stabilise = document(
        "vidstab.mlt", colour +
                           "<filter id='f'><property name='mlt_service'>vidstab</property>"
                           "<property name='filename'>" +
                           out + "/vidstab.trf</property></filter><playlist id='p'><entry producer='c'/></playlist>");
    // Here the document lies inside, but its producer points to a clip outside.
    const std::string nested = document("nested.mlt", "<producer id='x'><property name='resource'>" + out +
                                                          "/outside.mlt</property></producer>"
                                                          "<playlist id='p'><entry producer='x'/></playlist>");

    started_server server({"-port", "0", "-sandbox", in});
    ASSERT_GT(server.port, 0) << server.process->error_output();
    auto parser = std::make_unique<mvcp_remote_parser>("127.0.0.1", server.port);
    ASSERT_TRUE(parser->connect());
    ASSERT_EQ(lines_of(*parser, "uadd null"), (std::vector<std::string>{"201 OK", "U0"}));
    // Taken after the test has written its own files outside, so any difference later comes from
    // the server.
    const auto before = files_in(out);
    const std::string not_found = "404 Failed to locate or open clip", out_of_range = "405 Argument value out of range";
    // Outputs and settings that point outside get 405. Clips, scripts, folder listings and a new
    // root get 404, the same answer as for a name that does not exist.
    const std::pair<std::string, std::string> refused[] = {
        {"uadd xml:" + out + "/written.mlt", out_of_range},
        {"uadd avformat:" + out + "/written.mp4", out_of_range},
        {"uset u0 target=" + out + "/x.mp4", out_of_range},
        {"uset u0 av.file=" + out + "/x.txt", out_of_range},
        {"load u0 " + metadata, not_found},
        {"load u0 " + stabilise, not_found},
        {"load u0 " + nested, not_found},
        {"load u0 " + out + "/outside.mlt", not_found},
        {"load u0 ../out/outside.mlt", not_found},
        {"load u0 " + in + "/link.mlt", not_found},
        {"load u0 xml:" + out + "/outside.mlt", not_found},
        {"load u0 avformat:/etc/hostname", not_found},
        {"load u0 \"xml-string:<mlt><producer id='x'><property name='resource'>" + out +
             "/outside.mlt</property></producer></mlt>\"",
         not_found},
        {"run /etc/hostname", not_found},
        {"run " + out + "/script.mvcp", not_found},
        {"cls /", not_found},
        {"cls " + out, not_found},
        {"set root=/", not_found},
        {"set root=" + out, not_found},
    };
    for (const auto& [command, answer] : refused)
        EXPECT_EQ(lines_of(*parser, command), std::vector<std::string>{answer}) << command;
    EXPECT_EQ(files_in(out), before);

    // What lies inside plays as usual; relative names are read inside.
    EXPECT_EQ(lines_of(*parser, "cls"),
              (std::vector<std::string>{"201 OK", "\"sub/\"",
                                        "\"fine.mlt\" " + std::to_string(files_in(in)[in + "/fine.mlt"].size()),
                                        "\"link.mlt\" " + std::to_string(files_in(out)[out + "/outside.mlt"].size()),
                                        "\"metadata.mlt\" " + std::to_string(files_in(in)[metadata].size()),
                                        "\"nested.mlt\" " + std::to_string(files_in(in)[nested].size()),
                                        "\"vidstab.mlt\" " + std::to_string(files_in(in)[stabilise].size())}));
    // The name has no folder, so it is looked up in the sandbox folder and not where the test
    // runs.
    EXPECT_EQ(lines_of(*parser, "load u0 fine.mlt"), std::vector<std::string>{"200 OK"});
    EXPECT_EQ(lines_of(*parser, "apnd u0 color:blue"), std::vector<std::string>{"200 OK"});
    // The root may move to a folder further inside; the clips already loaded stay and still play.
    EXPECT_EQ(lines_of(*parser, "set root=" + in + "/sub"), std::vector<std::string>{"200 OK"});
    EXPECT_EQ(lines_of(*parser, "play u0"), std::vector<std::string>{"200 OK"});
    EXPECT_EQ(lines_of(*parser, "list u0").at(2), R"(0 "fine" 0 9 10 10 25.00)");
}

// Names that a check of names cannot judge: the kernel confines what MLT,
// FFmpeg and SDL open and connect to.
TEST(MvcpServerSandbox, TheKernelHoldsWhereNamesMislead)
{
    testsupport::TempDir scratch;
    const std::string in = scratch.file("in"), out = scratch.file("out");
    std::filesystem::create_directories(in);
    std::filesystem::create_directories(out);
    // The content does not matter, since the test is about which files get opened and not about
    // decoding.
    std::ofstream(in + "/real.wav") << "not really sound";
    const std::string fifo = out + "/fifo.wav";
    // A server that opened this for reading would block, as no writer is there.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // An X display on this machine's loopback, where SDL would connect.
    int display = -1;
    std::unique_ptr<testsupport::loopback_listener> x_server;
    // Display n is served on TCP port 6000 + n, so display 40 means port 6040. Numbers are tried
    // until a port is free.
    for (int n = 40; n < 100 && display < 0; ++n) {
        x_server = std::make_unique<testsupport::loopback_listener>(static_cast<uint16_t>(6000 + n));
        if (x_server->listening())
            display = n;
    }
    ASSERT_GE(display, 0);

    started_server server({"-port", "0", "-sandbox", in});
    ASSERT_GT(server.port, 0) << server.process->error_output();
    auto parser = std::make_unique<mvcp_remote_parser>("127.0.0.1", server.port);
    ASSERT_TRUE(parser->connect());
    // Both files are made after the server has started, so the limits must also hold for files
    // that appear later.
    std::ofstream(out + "/secret.mlt") << "<mlt/>";
    std::ofstream(in + "/a.wav") << "not really sound";
    const std::string not_found = "404 Failed to locate or open clip", out_of_range = "405 Argument value out of range";
    // The last two names lie inside the folder but match no file there; they are refused like the
    // ones that lead out.
    const std::pair<std::string, std::string> refused[] = {
        // SDL would connect to any display, or write its sound to a file.
        {"uset u0 video_driver=x11", out_of_range},
        {"uset u0 output_display=127.0.0.1:" + std::to_string(display), out_of_range},
        {"uset u0 audio_driver=disk", out_of_range},
        {"uset u0 window_id=1", out_of_range},
        // MLT URL-decodes, FFmpeg keeps what follows a colon or joins names.
        {"load u0 ..%2Fout%2Fsecret.mlt", not_found},
        {"load u0 " + in + "/:secret.wav", not_found},
        {"load u0 avformat:concat:" + in + "/a.wav|../out/secret.mlt", not_found},
        {"load u0 " + in + "/a.wav?x=1", not_found},
        {"load u0 " + in + "/missing.wav", not_found},
    };
    ASSERT_EQ(lines_of(*parser, "uadd sdl2"), (std::vector<std::string>{"201 OK", "U0"}));
    for (const auto& [command, answer] : refused)
        EXPECT_EQ(lines_of(*parser, command), std::vector<std::string>{answer}) << command;
    // An ordinary setting still passes, so the refusals do not come from blocking uset altogether.
    EXPECT_EQ(lines_of(*parser, "uset u0 volume=0.5"), std::vector<std::string>{"200 OK"});
    EXPECT_EQ(lines_of(*parser, "load u0 color:red"), std::vector<std::string>{"200 OK"});
    // SDL opens its display while the consumer starts, before the answer.
    lines_of(*parser, "play u0");
    lines_of(*parser, "stop u0");
    // The answers to play and stop are not compared. What counts is whether a connection is
    // waiting at the listener.
    EXPECT_FALSE(x_server->connection_waiting()) << "the server connected to the X display";

    // A link inside swapped between a file inside and a FIFO outside, while
    // clips are loaded through it: whatever the check saw, the open that
    // follows must never reach the FIFO (it would block there for ever).
    std::atomic<bool> swapping{true};
    // The new link is made under another name and then renamed over the old one. Rename replaces
    // it in one step, so after the first round swap.wav exists at each moment, pointing to the
    // real file for even k and to the FIFO for odd k.
    std::thread swapper([&] {
        for (int k = 0; swapping; ++k) {
            const std::string next = in + "/next.wav";
            std::filesystem::remove(next);
            std::filesystem::create_symlink(k % 2 ? fifo : in + "/real.wav", next);
            std::filesystem::rename(next, in + "/swap.wav");
        }
    });
    const auto until = std::chrono::steady_clock::now() + 3s;
    int loads = 0;
    while (std::chrono::steady_clock::now() < until) {
        const std::vector<std::string> answer = lines_of(*parser, "load u0 swap.wav");
        // The load may succeed or be refused, depending on where the link pointed; either way one
        // line must come back.
        ASSERT_EQ(answer.size(), 1u);
        ++loads;
    }
    // Cleared before join, since the thread runs until it sees the flag.
    swapping = false;
    swapper.join();
    // More than ten answers in three seconds show that no load got stuck.
    EXPECT_GT(loads, 10);
    // Opening a FIFO for writing without blocking fails with ENXIO when no reader has it open, so
    // success here would mean that a reader is still there.
    EXPECT_LT(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK), 0) << "the server holds the FIFO open";
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(lines_of(*parser, "uls").at(0), "201 OK");
}

TEST(MvcpServerCommandLine, UnreachableServerAndBadArguments)
{
    // Nothing is expected to listen on port 1, so the connection fails, and a command without a
    // connection gives no response.
    mvcp_remote_parser parser("127.0.0.1", 1);
    EXPECT_FALSE(parser.connect());
    EXPECT_FALSE(parser.execute("uls"));

    // In turn: a missing value, a port that is no number, one above 65535, an unknown option, an
    // unusable host, and two profiles that do not exist.
    for (std::vector<std::string> args : {std::vector<std::string>{"-port"},
                                          {"-port", "x"},
                                          {"-port", "70000"},
                                          {"-frob", "1"},
                                          {"-host", "not an address", "-port", "0"},
                                          {"-profile", "no_such_profile", "-port", "0"},
                                          {"-profile", "/nowhere"}}) {
        args.insert(args.begin(), MVCP_SERVER_BINARY);
        child_process p(args);
        // The server must end by itself with code 1. After the insert above, args[1] is the first
        // option, which names the failing case.
        EXPECT_EQ(p.wait(), 1) << args[1];
        EXPECT_FALSE(p.error_output().empty());
    }
}

} // namespace
