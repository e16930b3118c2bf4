// --timeline and --edl: what an editing application opens. The timeline is
// loaded into the project's own video server over MVCP and played.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <cmath>
#include <regex>
#include <sstream>

#include "child_process.h"
#include "client/mvcp_remote_parser.h"
#include "eventually.h"
#include "interchange_readers.h"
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
    // Written by hand: the base's sound with b.mkv's picture, then the
    // sounds of a.wav and b.mkv, which overlap the base's, in a second list;
    // other.wav does not match and is left out.
    EXPECT_EQ(testsupport::read_file(dir.file("t.edl")),
              "TITLE: base.wav\n"
              "FCM: NON-DROP FRAME\n"
              "\n"
              "001  BASE     A     C        00:00:00:00 00:00:30:00 00:00:00:00 00:00:30:00\n"
              "* FROM CLIP NAME: base.wav\n"
              "\n"
              "002  B        V     C        00:00:00:00 00:00:03:00 00:00:20:13 00:00:23:13\n"
              "* FROM CLIP NAME: b.mkv\n");
    EXPECT_EQ(testsupport::read_file(dir.file("t.2.edl")),
              "TITLE: base.wav\n"
              "FCM: NON-DROP FRAME\n"
              "\n"
              "001  A        A     C        00:00:00:00 00:00:04:00 00:00:06:00 00:00:10:00\n"
              "* FROM CLIP NAME: a.wav\n"
              "\n"
              "002  B        A     C        00:00:00:00 00:00:03:00 00:00:20:13 00:00:23:13\n"
              "* FROM CLIP NAME: b.mkv\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.3.edl")));
    const std::string document = testsupport::read_file(dir.file("t.mlt"));
    // Each clip's blank and entry, in frames at 25 per second: b.mkv's
    // picture and sound, and the base's stretch beside it, grouped.
    const std::string b_group = ">\n      <property name=\"shotcut:group\">1</property>\n    </entry>";
    for (const std::string& expected :
         {std::string("<entry producer=\"file0\" in=\"0\" out=\"749\"/>"),
          std::string("<blank length=\"150\"/>\n    <entry producer=\"file1\" in=\"0\" out=\"99\">\n"
                      "      <property name=\"shotcut:group\">0</property>"),
          "<blank length=\"513\"/>\n    <entry producer=\"file2\" in=\"0\" out=\"74\"" + b_group,
          "<blank length=\"513\"/>\n    <entry producer=\"file0\" in=\"513\" out=\"587\"" + b_group,
          std::string("frame_rate_num=\"25\" frame_rate_den=\"1\""), std::string("<property name=\"shotcut\">1</property>")})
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

// A strict reader of what varnow writes: the two header lines, then events
// in record order, each with its clip name, timecodes of the rate's kind
// whose source and record lengths agree, no two events overlapping on one
// channel. Returns the record-in frame of each event, by clip name.
std::multimap<std::string, long long> read_edl_strictly(const std::string& text, const std::string& rate_name,
                                                       bool drop_frame, int nominal) {
    std::multimap<std::string, long long> record_in;
    std::istringstream in(text);
    std::string line;
    EXPECT_TRUE(std::getline(in, line) && line.rfind("TITLE: ", 0) == 0) << text;
    EXPECT_TRUE(std::getline(in, line) && line == std::string("FCM: ") + (drop_frame ? "DROP FRAME" : "NON-DROP FRAME"))
        << rate_name << ": " << line;
    const std::string tc = drop_frame ? "(\\d\\d):(\\d\\d):(\\d\\d);(\\d\\d)" : "(\\d\\d):(\\d\\d):(\\d\\d):(\\d\\d)";
    const std::regex event("(\\d{3})  ([A-Z0-9_]{1,8}) *(V|A|AA|B|AA/V) +C {8}" + tc + " " + tc + " " + tc + " " + tc);
    auto frames = [&](const std::smatch& m, int first) {
        const long long h = std::stoll(m[first]), mi = std::stoll(m[first + 1]), s = std::stoll(m[first + 2]),
                        f = std::stoll(m[first + 3]);
        EXPECT_LT(f, nominal) << rate_name;
        EXPECT_LT(mi, 60);
        EXPECT_LT(s, 60);
        long long n = ((h * 60 + mi) * 60 + s) * nominal + f;
        if (drop_frame) {
            const long long dropped = nominal / 15, minutes = h * 60 + mi;
            // Numbers that drop-frame timecode never shows.
            EXPECT_FALSE(s == 0 && f < dropped && mi % 10 != 0) << rate_name << ": " << m[0];
            n -= dropped * (minutes - minutes / 10);
        }
        return n;
    };
    struct Placed {
        long long from, to;
        bool picture, sound;
    };
    std::vector<Placed> placed;
    int expected_number = 0;
    long long last_in = -1;
    while (std::getline(in, line)) {
        EXPECT_EQ(line, "") << rate_name;
        if (!std::getline(in, line)) break;
        std::smatch m;
        if (!std::regex_match(line, m, event)) {
            ADD_FAILURE() << rate_name << ": not an event line: \"" << line << "\"";
            break;
        }
        EXPECT_EQ(std::stoi(m[1]), ++expected_number) << rate_name;
        const long long src_in = frames(m, 4), src_out = frames(m, 8), rec_in = frames(m, 12), rec_out = frames(m, 16);
        EXPECT_EQ(src_out - src_in, rec_out - rec_in) << rate_name << ": " << line;
        EXPECT_GT(rec_out, rec_in) << line;
        EXPECT_GE(rec_in, last_in) << rate_name << ": events out of record order";
        last_in = rec_in;
        const std::string channels = m[3];
        const Placed p{rec_in, rec_out, channels.find('V') != std::string::npos || channels == "B",
                       channels.find('A') != std::string::npos || channels == "B"};
        for (const Placed& o : placed)
            EXPECT_FALSE(((p.picture && o.picture) || (p.sound && o.sound)) && p.from < o.to && o.from < p.to)
                << rate_name << ": overlapping events on one channel: " << line;
        placed.push_back(p);
        std::string comment;
        EXPECT_TRUE(std::getline(in, comment) && comment.rfind("* FROM CLIP NAME: ", 0) == 0) << line;
        record_in.emplace(comment.substr(18), rec_in);
    }
    return record_in;
}

// At every rate editors use, each list reads back strictly and puts the
// clips where the run placed them.
TEST_F(VarnowTimeline, EdlAtEveryRateReadsBackStrictly) {
    if (!make_video()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Rate {
        const char* name;
        double per_second;
        bool drop;
        int nominal;
    };
    const Rate rates[] = {{"23.976", 24000.0 / 1001, false, 24}, {"24", 24, false, 24},
                          {"25", 25, false, 25},                 {"29.97", 30000.0 / 1001, false, 30},
                          {"29.97DF", 30000.0 / 1001, true, 30}, {"30", 30, false, 30},
                          {"50", 50, false, 50},                 {"59.94", 60000.0 / 1001, false, 60},
                          {"59.94DF", 60000.0 / 1001, true, 60}};
    for (const Rate& rate : rates) {
        const std::string edl = dir.file(std::string("r") + rate.name + ".edl");
        auto r = testsupport::run_process({VARNOW_BINARY, "-b", dir.file("base.wav"), "-n", "2", "-i", dir.file("a.wav"),
                                           dir.file("b.mkv"), "--edl", edl, "--fps", rate.name});
        ASSERT_EQ(r.status, 0) << r.err;
        std::multimap<std::string, long long> at;
        for (const std::string& list : {edl, dir.file(std::string("r") + rate.name + ".2.edl")})
            for (const auto& placed : read_edl_strictly(testsupport::read_file(list), rate.name, rate.drop, rate.nominal))
                at.insert(placed);
        ASSERT_EQ(at.count("base.wav"), 1u) << rate.name;
        ASSERT_EQ(at.count("b.mkv"), 2u) << rate.name;  // picture and sound
        EXPECT_EQ(at.find("a.wav")->second, std::llround(6 * rate.per_second)) << rate.name;
        for (auto it = at.equal_range("b.mkv").first; it != at.equal_range("b.mkv").second; ++it)
            EXPECT_EQ(it->second, std::llround(20.5 * rate.per_second)) << rate.name;
    }
}

// A camera's own timecode (a MOV's tmcd track) and a recorder's (a BWF's
// time reference, samples since midnight) start their source timecode.
TEST_F(VarnowTimeline, EdlSourceTimecodeIsTheFilesOwn) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed";
    // 13:00:00 at 48 kHz.
    ASSERT_EQ(testsupport::run_process({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-i", dir.file("base.wav"),
                                        "-c:a", "pcm_s16le", "-write_bext", "1", "-metadata",
                                        "time_reference=2246400000", dir.file("recorder.wav")})
                  .status,
              0);
    ASSERT_EQ(testsupport::run_process({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-i", dir.file("b-sound.wav"),
                                        "-f", "lavfi", "-i", "testsrc=size=160x120:rate=30000/1001", "-map", "1:v",
                                        "-map", "0:a", "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-shortest", "-timecode",
                                        "10:00:00;00", dir.file("cam.mov")})
                  .status,
              0);
    auto r = testsupport::run_process({VARNOW_BINARY, "-b", dir.file("recorder.wav"), "-n", "1", "-i",
                                       dir.file("cam.mov"), "--edl", dir.file("t.edl"), "--fps", "29.97DF"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The recorder from 13:00:00 by the clock, which drop-frame timecode
    // (1.4 frames off the clock after 13 hours) reads as 13:00:00;01.
    EXPECT_NE(testsupport::read_file(dir.file("t.edl"))
                  .find("001  RECORDER A     C        13:00:00;01 13:00:30;00 00:00:00;00 00:00:29;29\n"),
              std::string::npos)
        << testsupport::read_file(dir.file("t.edl"));
    // Its picture, from the camera's 10:00:00;00, at 20.5 s of the base (frame 614.4).
    EXPECT_NE(testsupport::read_file(dir.file("t.edl"))
                  .find("002  CAM      V     C        10:00:00;00 10:00:03;00 00:00:20;14 00:00:23;14\n"),
              std::string::npos)
        << testsupport::read_file(dir.file("t.edl"));
}

// A camera that runs on after the recording stops: the recorder's stretch
// beside it ends with the recording, in the timeline and the Kdenlive
// project alike (an entry past its file's end is one Kdenlive repairs).
TEST_F(VarnowTimeline, TheRecordersStretchEndsWithTheRecording) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed";
    std::vector<float> sound(base.begin() + 26 * rate, base.end());
    const std::vector<float> after = testsupport::programme_signal(2 * rate, 31);
    sound.insert(sound.end(), after.begin(), after.end());
    testsupport::write_wav16(dir.file("late-sound.wav"), 1, rate, sound);
    ASSERT_EQ(testsupport::run_process({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-i", dir.file("late-sound.wav"),
                                        "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-map", "1:v", "-map",
                                        "0:a", "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-shortest", dir.file("late.mkv")})
                  .status,
              0);
    auto r = testsupport::run_process({VARNOW_BINARY, "-b", dir.file("base.wav"), "-i", dir.file("late.mkv"), "--timeline",
                                       dir.file("t.mlt"), "--kdenlive", dir.file("t.kdenlive")});
    ASSERT_EQ(r.status, 0) << r.err;
    // From 26 s (frame 650) for 6 s: its own file whole, the base's to frame 749.
    const std::string timeline = testsupport::read_file(dir.file("t.mlt"));
    EXPECT_NE(timeline.find("<blank length=\"650\"/>\n    <entry producer=\"file1\" in=\"0\" out=\"149\">"),
              std::string::npos)
        << timeline;
    EXPECT_NE(timeline.find("<blank length=\"650\"/>\n    <entry producer=\"file0\" in=\"650\" out=\"749\">"),
              std::string::npos)
        << timeline;
    const std::string project = testsupport::read_file(dir.file("t.kdenlive"));
    EXPECT_NE(project.find("<entry producer=\"producer0\" in=\"650\" out=\"749\">"), std::string::npos) << project;
    EXPECT_EQ(project.find("<entry producer=\"producer0\" in=\"650\" out=\"799\""), std::string::npos) << project;
}

// The interchange files for Premiere Pro, Resolve and Final Cut Pro, read
// back strictly: each track where the run placed it (within half a frame),
// the recorder's stretch beside the camera there but disabled, each file
// named by a URL that leads to it, whatever its name holds.
TEST_F(VarnowTimeline, InterchangeFilesPutEachTrackWhereTheRunPlacedIt) {
    if (!make_video()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string odd = dir.file("a & #%\xc3\xa9.wav");
    std::filesystem::copy_file(dir.file("a.wav"), odd);
    const std::string xmeml = dir.file("t.xml"), fcpxml = dir.file("t.fcpxml"), otio = dir.file("t.otio");
    auto r = testsupport::run_process({VARNOW_BINARY, "-b", dir.file("base.wav"), "-n", "2", "-i", odd, dir.file("b.mkv"),
                                       "--xmeml", xmeml, "--fcpxml", fcpxml, "--otio", otio, "--fps", "29.97"});
    ASSERT_EQ(r.status, 0) << r.err;
    const double frame = 1001.0 / 30000;
    const std::map<std::string, double> at{{dir.file("base.wav"), 0}, {odd, 6}, {dir.file("b.mkv"), 20.5}};
    // Each stretch where its file's start lies, except the recorder's beside
    // the camera, which starts at the camera's place.
    auto check = [&](const std::vector<testsupport::Stretch>& stretches, const char* what, std::size_t expected) {
        SCOPED_TRACE(what);
        EXPECT_EQ(stretches.size(), expected);
        for (const testsupport::Stretch& s : stretches) {
            ASSERT_TRUE(at.count(s.file)) << s.file;
            EXPECT_TRUE(std::filesystem::exists(s.file)) << s.file;
            const bool beside = s.file == dir.file("base.wav") && s.in > 0;
            EXPECT_EQ(s.enabled, !beside) << s.file;
            EXPECT_NEAR(s.at, beside ? 20.5 : at.at(s.file), frame / 2) << s.file;
            EXPECT_NEAR(s.at - s.in, at.at(s.file), frame / 2) << s.file;
        }
    };
    const testsupport::XmemlRead x = testsupport::read_xmeml_strictly(xmeml);
    check(x.video, "xmeml pictures", 1);
    check(x.audio, "xmeml sound", 4);  // base, a, b and the base beside b, mono each
    const testsupport::FcpxmlRead f = testsupport::read_fcpxml_strictly(fcpxml);
    check(f.project, "FCPXML project", 4);
    check(f.angles, "FCPXML multicam", 3);
    const testsupport::OtioRead o = testsupport::read_otio_strictly(otio);
    check(o.video, "OTIO pictures", 1);
    check(o.audio, "OTIO sound", 4);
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
    EXPECT_NE(document.find("<blank length=\"150\"/>\n    <entry producer=\"file1\" in=\"0\" out=\"99\">"),
              std::string::npos)
        << document;
    ASSERT_NO_FATAL_FAILURE(start_server());
    EXPECT_EQ(parser->execute("load u0 " + dir.file("t.mlt"))->lines(), std::vector<std::string>{"200 OK"});
    EXPECT_EQ(listed_length(), 750);
    // The EDL keeps every track, its comment lines free of control characters.
    const std::string edl = testsupport::read_file(dir.file("t.2.edl"));
    EXPECT_NE(edl.find("* FROM CLIP NAME: take .wav\n"), std::string::npos) << edl;
    EXPECT_NE(edl.find("* FROM CLIP NAME: caf\xe9.wav\n"), std::string::npos) << edl;
}

}  // namespace
