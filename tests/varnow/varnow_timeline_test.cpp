// --timeline and --edl: what an editing application opens. The timeline is
// loaded into the project's own video server over MVCP and played.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>

#include "child_process.h"
#include "client/mvcp_remote_parser.h"
#include "eventually.h"
#include "programme_signal.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

const int rate = 48000;

class VarnowTimeline : public ::testing::Test {
protected:
    void SetUp() override {
        base = testsupport::programme_signal(30 * rate, 11);
        testsupport::write_wav16(dir.file("base.wav"), 1, rate, base);
        // 4 s from 6 s; 3 s from 20.5 s (frame 512.5 at 25 per second, which
        // rounds up) as a video file; a sound from elsewhere.
        testsupport::write_wav16(dir.file("a.wav"), 1, rate,
                                 std::vector<float>(base.begin() + 6 * rate, base.begin() + 10 * rate));
        testsupport::write_wav16(dir.file("b-sound.wav"), 1, rate,
                                 std::vector<float>(base.begin() + 20 * rate + rate / 2, base.begin() + 23 * rate + rate / 2));
        testsupport::write_wav16(dir.file("other.wav"), 1, rate, testsupport::programme_signal(5 * rate, 99));
    }
    // The video file, made when ffmpeg is there.
    bool make_video() {
        if (::access("/usr/bin/ffmpeg", X_OK) != 0) return false;
        auto r = testsupport::run_process({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-i", dir.file("b-sound.wav"),
                                           "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-map", "1:v", "-map",
                                           "0:a", "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-shortest", dir.file("b.mkv")});
        return r.status == 0;
    }
    // The project's video server with unit 0, its client connected.
    void start_server() {
        server = std::make_unique<testsupport::child_process>(
            std::vector<std::string>{MVCP_SERVER_BINARY, "-port", "0"},
            std::map<std::string, std::string>{{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}});
        std::string line;
        ASSERT_TRUE(server->read_line(line)) << server->error_output();
        parser = std::make_unique<mvcp_remote_parser>("127.0.0.1", std::stoi(line.substr(line.rfind(':') + 1)));
        ASSERT_TRUE(parser->connect());
        ASSERT_EQ(parser->execute("uadd null")->code(), 201);
    }
    // The length of the one clip unit 0 lists, or -1.
    int listed_length() {
        std::optional<mvcp_list> list = parser->list(0);
        return list && list->entries.size() == 1 ? static_cast<int>(list->entries[0].size) : -1;
    }
    std::unique_ptr<testsupport::child_process> server;
    std::unique_ptr<mvcp_remote_parser> parser;
    std::vector<float> base;
    testsupport::TempDir dir;
};

TEST_F(VarnowTimeline, EdlAndTimelineOfTheMatchingTracks) {
    if (!make_video()) GTEST_SKIP() << "ffmpeg is not installed";
    auto r = testsupport::run_process({VARNOW_BINARY, "-b", dir.file("base.wav"), "-n", "3", "-i", dir.file("a.wav"),
                                       dir.file("b.mkv"), dir.file("other.wav"), "--timeline", dir.file("t.mlt"),
                                       "--edl", dir.file("t.edl"), "--fps", "25"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Written by hand: the base, then a.wav (sound only) and b.mkv (picture
    // and sound); other.wav does not match and is left out.
    EXPECT_EQ(testsupport::read_file(dir.file("t.edl")),
              "TITLE: base.wav\n"
              "FCM: NON-DROP FRAME\n"
              "\n"
              "001  AX       A     C        00:00:00:00 00:00:30:00 00:00:00:00 00:00:30:00\n"
              "* FROM CLIP NAME: base.wav\n"
              "\n"
              "002  AX       A     C        00:00:00:00 00:00:04:00 00:00:06:00 00:00:10:00\n"
              "* FROM CLIP NAME: a.wav\n"
              "\n"
              "003  AX       B     C        00:00:00:00 00:00:03:00 00:00:20:13 00:00:23:13\n"
              "* FROM CLIP NAME: b.mkv\n");
    const std::string document = testsupport::read_file(dir.file("t.mlt"));
    // Each clip's blank and entry, in frames at 25 per second.
    for (const char* expected : {"<entry producer=\"file0\" in=\"0\" out=\"749\"/>",
                                 "<blank length=\"150\"/>\n    <entry producer=\"file1\" in=\"0\" out=\"99\"/>",
                                 "<blank length=\"513\"/>\n    <entry producer=\"file2\" in=\"0\" out=\"74\"/>"})
        EXPECT_NE(document.find(expected), std::string::npos) << expected << "\n" << document;
    EXPECT_EQ(document.find("other.wav"), std::string::npos);

    // The project's server opens it as one clip as long as the base, and plays it.
    ASSERT_NO_FATAL_FAILURE(start_server());
    ASSERT_EQ(parser->execute("load u0 " + dir.file("t.mlt"))->lines(), std::vector<std::string>{"200 OK"});
    EXPECT_EQ(listed_length(), 750);
    ASSERT_EQ(parser->execute("play u0")->code(), 200);
    EXPECT_TRUE(testsupport::eventually([&] {
        auto s = parser->status(0);
        return s && s->status == unit_playing && s->position > 5;
    }));
    parser->execute("stop u0");
}

// A name from an old archive (Latin-1) or holding a control character
// cannot stand in XML: the timeline leaves that track out, says so, and
// stays one the server loads with the base and the other tracks.
TEST_F(VarnowTimeline, NamesXmlCannotCarryAreLeftOutWithAWarning) {
    const std::string latin1 = dir.file("caf\xe9.wav"), control = dir.file("take\x01.wav");
    std::filesystem::copy_file(dir.file("a.wav"), latin1);
    std::filesystem::copy_file(dir.file("b-sound.wav"), control);
    auto r = testsupport::run_process({VARNOW_BINARY, "-b", dir.file("base.wav"), "-n", "3", "-i", latin1, control,
                                       dir.file("a.wav"), "--timeline", dir.file("t.mlt"), "--edl", dir.file("t.edl")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("WARNING: The timeline leaves out \"" + dir.file("caf\\ufffd.wav") +
                         "\": its name is not UTF-8 or holds a control character, which XML cannot carry.\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("WARNING: The timeline leaves out \"" + dir.file("take\\u0001.wav") + "\""),
              std::string::npos)
        << r.err;
    const std::string document = testsupport::read_file(dir.file("t.mlt"));
    EXPECT_EQ(document.find("caf"), std::string::npos) << document;
    EXPECT_EQ(document.find("take"), std::string::npos) << document;
    EXPECT_NE(document.find("<blank length=\"150\"/>\n    <entry producer=\"file1\" in=\"0\" out=\"99\"/>"),
              std::string::npos)
        << document;
    ASSERT_NO_FATAL_FAILURE(start_server());
    EXPECT_EQ(parser->execute("load u0 " + dir.file("t.mlt"))->lines(), std::vector<std::string>{"200 OK"});
    EXPECT_EQ(listed_length(), 750);
    // The EDL keeps every track, its comment lines free of control characters.
    const std::string edl = testsupport::read_file(dir.file("t.edl"));
    EXPECT_NE(edl.find("* FROM CLIP NAME: take .wav\n"), std::string::npos) << edl;
    EXPECT_NE(edl.find("* FROM CLIP NAME: caf\xe9.wav\n"), std::string::npos) << edl;
}

}  // namespace
